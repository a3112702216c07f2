#include "camera/RegionStatistics.h"

#include <algorithm>
#include <cstring>

#include "camera/drivers/VectorClones.h"

namespace {

// Eight lanes, as wide as the widest vectors the clones use. One group of
// them keeps all its state in registers.
constexpr int kLanes = 8;
using Lanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));

}  // namespace

// Each lane keeps its own extremes and the position where it first reached
// them; the lanes are then merged, the lowest position among those holding
// the extreme winning, and the pixels past the last full step follow one by
// one. 16-bit samples keep each lane's sum far from overflow.
VEXLO_VECTOR_CLONES
PixelSummary SummarisePixels(const std::int32_t* pixels, int width) {
    PixelSummary summary{65536, 0, 0, 0, 0};
    int n = 0;
    if (width >= kLanes) {
        const Lanes zero = {};
        Lanes minimum = zero + 65536, maximum = zero, minimumAt = zero, maximumAt = zero, sum = zero;
        Lanes at = {0, 1, 2, 3, 4, 5, 6, 7};
        for (; n + kLanes <= width; n += kLanes) {
            Lanes v;
            std::memcpy(&v, pixels + n, sizeof v);
            const Lanes lower = v < minimum;
            minimum = lower ? v : minimum;
            minimumAt = lower ? at : minimumAt;
            const Lanes higher = v > maximum;
            maximum = higher ? v : maximum;
            maximumAt = higher ? at : maximumAt;
            sum += v;
            at += kLanes;
        }
        summary.minimum = minimum[0];
        summary.maximum = maximum[0];
        for (int lane = 1; lane < kLanes; ++lane) {
            summary.minimum = std::min(summary.minimum, minimum[lane]);
            summary.maximum = std::max(summary.maximum, maximum[lane]);
        }
        summary.minimumPosition = width;
        summary.maximumPosition = width;
        for (int lane = 0; lane < kLanes; ++lane) {
            if (minimum[lane] == summary.minimum) {
                summary.minimumPosition = std::min(summary.minimumPosition, minimumAt[lane]);
            }
            if (maximum[lane] == summary.maximum) {
                summary.maximumPosition = std::min(summary.maximumPosition, maximumAt[lane]);
            }
            summary.sum += sum[lane];
        }
    }
    for (; n < width; ++n) {
        const std::int32_t v = pixels[n];
        if (v > summary.maximum) {
            summary.maximum = v;
            summary.maximumPosition = n;
        }
        if (v < summary.minimum) {
            summary.minimum = v;
            summary.minimumPosition = n;
        }
        summary.sum += v;
    }
    return summary;
}
