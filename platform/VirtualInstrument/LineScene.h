#pragma once

#include <cstdint>
#include <vector>

namespace vexlo::instrument {

// The light that falls on a line sensor: a bright background with a row of
// sample cells, each absorbing part of it. Counts grow with the exposure time
// and clip at the 16-bit ceiling, as a real sensor saturates.
class LineScene {
public:
    static constexpr int kPixels = 3648;

    struct Cell {
        int start;           // first line index of the cell
        int stop;            // one past its last line index
        double transmission; // 0 (opaque) to 1 (clear) at the cell's centre
    };

    LineScene();

    void SetCells(std::vector<Cell> cells) { cells_ = std::move(cells); }
    const std::vector<Cell>& Cells() const { return cells_; }

    // Counts per pixel for an exposure in milliseconds; frameNumber adds a
    // small deterministic flicker so consecutive frames differ.
    void Render(double exposureMs, std::uint32_t frameNumber, std::vector<std::uint16_t>& pixels) const;

    // The dark level of the masked samples ahead of the image.
    static constexpr std::uint16_t kDarkLevel = 180;

private:
    std::vector<Cell> cells_;
};

}  // namespace vexlo::instrument
