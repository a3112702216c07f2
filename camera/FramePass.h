#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "camera/RegionStatistics.h"
#include "camera/drivers/FrameRecord.h"
#include "camera/drivers/SampleSteps.h"

// One pass over a frame whose image samples the driver handed over
// (FrameRecord::samples): each sample is read and converted into the line
// once, and wide regions are summarised in the same step; narrow ones are
// summarised from the line, converted ahead of them in runs. Regions may
// come in any order and overlap; pixels already converted are summarised
// from the line. Inline, so that the channel's pass, built per vector
// instruction set, reaches its regions without a call per region.
namespace FramePass {

constexpr int kLanes = kNarrowRegion;
using Lanes = PixelLanes;
using SampleSteps::kStep;
static_assert(SampleSteps::kLanes == kLanes);

// What the driver leaves to the pass: the sum and saturated count of the line.
struct Totals {
    std::int32_t sum = 0;
    std::int32_t saturated = 0;
};

template <bool BigEndian>
[[gnu::always_inline]] inline void ConvertPlain(const std::uint8_t* __restrict samples, std::int32_t* __restrict pixels,
                                                int from, int to, Totals& totals) {
    SampleSteps::ConvertRun<BigEndian>(samples, pixels, from, to, totals.sum, totals.saturated);
}

// From kTakenAgain[kStep - k] on, the sixteen lanes of a step whose pixels
// were folded already, the first k, are -1.
alignas(64) inline constexpr std::int32_t kTakenAgain[2 * kStep] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Pixels from to from + width (at least one step) converted, stored and
// summarised, positions counted from from.
template <bool BigEndian>
[[gnu::always_inline]] inline PixelSummary ConvertAndSummarise(const std::uint8_t* __restrict samples,
                                                               std::int32_t* __restrict pixels, int from, int width,
                                                               Totals& totals) {
    PixelSummary summary;
    const Lanes zero = {};
    Lanes lowest = zero + summary.lowestKey, highest = zero, sums = zero;
    Lanes position = {0, 1, 2, 3, 4, 5, 6, 7};
    Lanes first, second;
    const auto step = [&](int at) {
        SampleSteps::Widen<BigEndian>(samples, pixels, from + at, first, second);
        FoldPixelLanes(first, position, lowest, highest, sums);
        FoldPixelLanes(second, position, lowest, highest, sums);
    };
    int n = 0;
    for (; n + kStep <= width; n += kStep) step(n);
    if (n < width) {
        // The last step ends at the region's end and takes up again pixels
        // folded already: at their own positions they give the same keys,
        // so only their sum is taken back out.
        const int again = n + kStep - width;
        const int at = width - kStep;
        position = Lanes{0, 1, 2, 3, 4, 5, 6, 7} + at;
        step(at);
        Lanes taken;
        std::memcpy(&taken, kTakenAgain + kStep - again, sizeof taken);
        sums -= first & taken;
        std::memcpy(&taken, kTakenAgain + kStep + kLanes - again, sizeof taken);
        sums -= second & taken;
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        summary.lowestKey = std::min(summary.lowestKey, lowest[lane]);
        summary.highestKey = std::max(summary.highestKey, highest[lane]);
        summary.sum += sums[lane];
    }
    totals.sum += summary.sum;
    // Only a region that reaches full scale has its saturated pixels
    // counted, so that the steps need not count every pixel.
    if (summary.Maximum() >= 65535) totals.saturated += SampleSteps::FullScaleCount(samples, from, from + width);
    return summary;
}

// Regions at least this wide are converted and summarised in one walk;
// narrower ones are summarised from the line, converted ahead of them in
// runs of at least kConvertAhead pixels.
constexpr int kFusedWidth = 64;
static_assert(kFusedWidth >= kStep, "a fused region's last step ends inside it");
constexpr int kConvertAhead = 256;

// range(r) gives region r's start and width (0 or less: none to summarise);
// deliver(r, summary) takes its summary. Converts all 3648 pixels.
template <bool BigEndian, class Range, class Deliver>
[[gnu::always_inline]] inline Totals Pass(const std::uint8_t* __restrict samples, std::int32_t* __restrict pixels,
                                          int count, Range range, Deliver deliver) {
    Totals totals;
    int converted = 0;  // pixels 0 to converted - 1 are in the line
    for (int r = 0; r < count; ++r) {
        const auto [start, width] = range(r);
        if (width <= 0) continue;
        const int stop = start + width;
        if (start >= converted && width >= kFusedWidth) {
            ConvertPlain<BigEndian>(samples, pixels, converted, start, totals);
            deliver(r, ConvertAndSummarise<BigEndian>(samples, pixels, start, width, totals));
            converted = stop;
            continue;
        }
        if (stop > converted) {
            const int ahead = std::min(FrameRecord::kPixelCount, std::max(stop, converted + kConvertAhead));
            ConvertPlain<BigEndian>(samples, pixels, converted, ahead, totals);
            converted = ahead;
        }
        deliver(r, SummariseRegion(pixels + start, width));
    }
    ConvertPlain<BigEndian>(samples, pixels, converted, FrameRecord::kPixelCount, totals);
    return totals;
}

}  // namespace FramePass
