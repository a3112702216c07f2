#include "camera/RegionStatistics.h"

#include <algorithm>
#include <cstring>

#include "camera/drivers/VectorClones.h"

namespace {

// Eight lanes, as wide as the widest vectors the clones use; two groups of
// them take alternate steps, so no step waits on the one before.
constexpr int kLanes = 8;
constexpr int kGroups = 2;
constexpr int kStep = kLanes * kGroups;
using Lanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));

// Per lane the extremes so far and where the lane first reached them.
// Selections are written as masks, which every instruction set does in
// vector registers.
struct LaneGroup {
    Lanes minimum, maximum, minimumAt, maximumAt, sum;

    [[gnu::always_inline]] void Take(Lanes v, Lanes at) {
        const Lanes lower = v < minimum;
        minimum = (v & lower) | (minimum & ~lower);
        minimumAt = (at & lower) | (minimumAt & ~lower);
        const Lanes higher = v > maximum;
        maximum = (v & higher) | (maximum & ~higher);
        maximumAt = (at & higher) | (maximumAt & ~higher);
        sum += v;
    }
};

}  // namespace

// Each lane keeps its own extremes and the position where it first reached
// them; the lanes are then merged, the lowest position among those holding
// the extreme winning, and the pixels past the last full step follow one by
// one. 16-bit samples keep each lane's sum far from overflow.
VEXLO_VECTOR_CLONES
PixelSummary SummarisePixels(const std::int32_t* pixels, int width) {
    PixelSummary summary{65536, 0, 0, 0, 0};
    int n = 0;
    if (width >= kStep) {
        const Lanes zero = {};
        LaneGroup even{zero + 65536, zero, zero, zero, zero};
        LaneGroup odd = even;
        Lanes at = {0, 1, 2, 3, 4, 5, 6, 7};
        for (; n + kStep <= width; n += kStep) {
            Lanes first, second;
            std::memcpy(&first, pixels + n, sizeof first);
            std::memcpy(&second, pixels + n + kLanes, sizeof second);
            even.Take(first, at);
            odd.Take(second, at + kLanes);
            at += kStep;
        }
        const LaneGroup groups[kGroups] = {even, odd};
        summary.minimum = groups[0].minimum[0];
        summary.maximum = groups[0].maximum[0];
        for (const LaneGroup& group : groups) {
            for (int lane = 0; lane < kLanes; ++lane) {
                summary.minimum = std::min(summary.minimum, group.minimum[lane]);
                summary.maximum = std::max(summary.maximum, group.maximum[lane]);
            }
        }
        summary.minimumPosition = width;
        summary.maximumPosition = width;
        for (const LaneGroup& group : groups) {
            for (int lane = 0; lane < kLanes; ++lane) {
                if (group.minimum[lane] == summary.minimum) {
                    summary.minimumPosition = std::min(summary.minimumPosition, group.minimumAt[lane]);
                }
                if (group.maximum[lane] == summary.maximum) {
                    summary.maximumPosition = std::min(summary.maximumPosition, group.maximumAt[lane]);
                }
                summary.sum += group.sum[lane];
            }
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
