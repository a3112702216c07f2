#pragma once

#include <cstdint>
#include <vector>

namespace vexlo::models {

// The light that falls on a line sensor of 3648 pixels: a lamp whose
// brightness falls off smoothly towards both ends of the line, sample cells
// that absorb part of it over their pixel ranges, a dark offset and noise.
// Counts grow in proportion to the exposure time and clip at 65535.
struct LineScene {
    static constexpr int kPixels = 3648;
    static constexpr int kMaxCount = 65535;

    struct Cell {
        int first;            // first pixel of the dip
        int last;             // last pixel of the dip
        double transmission;  // 0 (opaque) to 1 (clear)
    };

    double countsPerMs = 900.0;  // at the middle of the line, without cells
    double edgeFalloff = 0.15;   // the lamp at either end is this much darker than at the middle
    double darkOffset = 180.0;   // counts without light
    int noiseAmplitude = 0;      // each pixel deviates by at most this many counts
    std::uint32_t noiseSeed = 1;
    std::vector<Cell> cells;

    // The lamp at a pixel, 1 at the middle of the line.
    double Lamp(int pixel) const;
    // The transmission of the cells at a pixel.
    double Transmission(int pixel) const;
    // The count a pixel would have without noise and clipping.
    double Expected(int pixel, double exposureMs) const;

    // Counts of one frame; frameNumber picks the noise, so the same frame
    // number and seed give the same frame.
    void Render(double exposureMs, std::uint32_t frameNumber, std::uint16_t* pixels) const;
    // The dark samples that a camera sends ahead of the image.
    std::uint16_t Dark(std::uint32_t frameNumber, int sample) const;

private:
    int Noise(std::uint32_t frameNumber, int index) const;
};

}  // namespace vexlo::models
