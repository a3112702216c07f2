#include "platform/VirtualInstrument/LineScene.h"

#include <algorithm>
#include <cmath>

namespace vexlo::instrument {

namespace {
// Counts per millisecond of exposure on the clear background.
constexpr double kBackgroundRate = 900.0;
}  // namespace

LineScene::LineScene() {
    // Eight cells spread over the line, each a little denser than the last.
    for (int i = 0; i < 8; ++i) {
        const int start = 120 + i * 430;
        cells_.push_back({start, start + 300, 0.85 - 0.09 * i});
    }
}

void LineScene::Render(double exposureMs, std::uint32_t frameNumber, std::vector<std::uint16_t>& pixels) const {
    pixels.resize(kPixels);
    const double flicker = 1.0 + 0.002 * static_cast<double>(frameNumber % 5);
    for (int x = 0; x < kPixels; ++x) {
        // Vignetting: the line is a little darker towards both ends.
        const double centre = (x - kPixels / 2.0) / (kPixels / 2.0);
        double light = kBackgroundRate * (1.0 - 0.15 * centre * centre);
        for (const Cell& cell : cells_) {
            if (x < cell.start || x >= cell.stop) continue;
            const double half = (cell.stop - cell.start) / 2.0;
            const double depth = 1.0 - std::abs(x - cell.start - half) / half;  // 1 at the centre
            light *= 1.0 - (1.0 - cell.transmission) * std::sqrt(depth);
        }
        const double counts = kDarkLevel + light * exposureMs * flicker;
        pixels[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(std::clamp(counts, 0.0, 65535.0));
    }
}

}  // namespace vexlo::instrument
