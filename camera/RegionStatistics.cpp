#include "camera/RegionStatistics.h"

#include <algorithm>
#include <cstring>

#include "camera/drivers/VectorClones.h"

namespace {

// Eight lanes, as wide as the widest vectors the clones use.
constexpr int kLanes = kNarrowRegion;
using Lanes = PixelLanes;

// Folds each lane onto the lane that the indices pair it with; inlined into
// every clone of the pass.
template <int... Pair>
[[gnu::always_inline]] inline void Fold(Lanes& lowest, Lanes& highest, Lanes& sum) {
    const Lanes otherLowest = __builtin_shufflevector(lowest, lowest, Pair...);
    const Lanes otherHighest = __builtin_shufflevector(highest, highest, Pair...);
    lowest = otherLowest < lowest ? otherLowest : lowest;
    highest = otherHighest > highest ? otherHighest : highest;
    sum += __builtin_shufflevector(sum, sum, Pair...);
}

}  // namespace

// The extremes and their positions come from one vector pass over keys, as
// cheap as the minima and maxima alone; the pixels past the last full step
// follow one by one.
VEXLO_VECTOR_CLONES
PixelSummary SummarisePixels(const std::int32_t* pixels, int width) {
    PixelSummary summary;
    int n = 0;
    if (width >= kLanes) {
        const Lanes zero = {};
        Lanes lowest = zero + summary.lowestKey, highest = zero, sum = zero;
        Lanes position = {0, 1, 2, 3, 4, 5, 6, 7};
        for (; n + kLanes <= width; n += kLanes) {
            Lanes v;
            std::memcpy(&v, pixels + n, sizeof v);
            FoldPixelLanes(v, position, lowest, highest, sum);
        }
        // Lanes fold onto each other in halves, staying in vector registers.
        Fold<4, 5, 6, 7, 0, 1, 2, 3>(lowest, highest, sum);
        Fold<2, 3, 0, 1, 6, 7, 4, 5>(lowest, highest, sum);
        Fold<1, 0, 3, 2, 5, 4, 7, 6>(lowest, highest, sum);
        summary = {lowest[0], highest[0], sum[0]};
    }
    return SummariseOneByOne(pixels, n, width, summary);
}
