#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "camera/RegionStatistics.h"
#include "camera/drivers/FrameRecord.h"

// One pass over a frame whose image samples the driver handed over
// (FrameRecord::samples): each sample is read and converted into the line
// once, and wide regions are summarised in the same step; narrow ones are
// summarised from the line, converted ahead of them in runs. Regions may
// come in any order and overlap; pixels already converted are summarised
// from the line. Inline, so that the channel's pass, built per vector
// instruction set, reaches its regions without a call per region.
namespace FramePass {

constexpr int kLanes = kNarrowRegion;
using Words = std::uint16_t __attribute__((vector_size(kLanes * sizeof(std::uint16_t))));
using Lanes = PixelLanes;

// What the driver leaves to the pass: the sum and saturated count of the line.
struct Totals {
    std::int32_t sum = 0;
    std::int32_t saturated = 0;
};

template <bool BigEndian>
[[gnu::always_inline]] inline std::int32_t Sample(const std::uint8_t* samples, int index) {
    std::uint16_t word;
    std::memcpy(&word, samples + 2 * index, sizeof word);
    if constexpr (BigEndian) word = __builtin_bswap16(word);
    return word;
}

template <bool BigEndian>
[[gnu::always_inline]] inline void ConvertPlain(const std::uint8_t* __restrict samples, std::int32_t* __restrict pixels,
                                                int from, int to, Totals& totals) {
    std::int32_t sum = 0, saturated = 0;
    for (int i = from; i < to; ++i) {
        const std::int32_t v = Sample<BigEndian>(samples, i);
        pixels[i] = v;
        sum += v;
        saturated += v >= 65535 ? 1 : 0;
    }
    totals.sum += sum;
    totals.saturated += saturated;
}

// Pixels from to from + width converted, stored and summarised, positions
// counted from from.
template <bool BigEndian>
[[gnu::always_inline]] inline PixelSummary ConvertAndSummarise(const std::uint8_t* __restrict samples,
                                                               std::int32_t* __restrict pixels, int from, int width,
                                                               Totals& totals) {
    PixelSummary summary;
    int n = 0;
    const Lanes zero = {};
    Lanes lowest = zero + summary.lowestKey, highest = zero, sums = zero, full = zero;
    Lanes position = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto step = [&](int at) {
        Words w;
        std::memcpy(&w, samples + 2 * (from + at), sizeof w);
        if constexpr (BigEndian) w = static_cast<Words>(w << 8 | w >> 8);
        const Lanes v = __builtin_convertvector(w, Lanes);
        std::memcpy(pixels + from + at, &v, sizeof v);
        full -= v >= 65535;  // a true lane is -1
        FoldPixelLanes(v, position, lowest, highest, sums);
    };
    // Two steps a turn and a last single one: a loop of one step that the
    // linker happens to start on a 64-byte boundary runs a fifth slower on
    // some cores.
    for (; n + 2 * kLanes <= width; n += 2 * kLanes) {
        step(n);
        step(n + kLanes);
    }
    if (n + kLanes <= width) {
        step(n);
        n += kLanes;
    }
    std::int32_t saturated = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
        summary.lowestKey = std::min(summary.lowestKey, lowest[lane]);
        summary.highestKey = std::max(summary.highestKey, highest[lane]);
        summary.sum += sums[lane];
        saturated += full[lane];
    }
    for (int i = from + n; i < from + width; ++i) {
        pixels[i] = Sample<BigEndian>(samples, i);
        saturated += pixels[i] >= 65535 ? 1 : 0;
    }
    summary = SummariseOneByOne(pixels + from, n, width, summary);
    totals.sum += summary.sum;
    totals.saturated += saturated;
    return summary;
}

// Regions at least this wide are converted and summarised in one step;
// narrower ones are summarised from the line, converted ahead of them in
// runs of at least kConvertAhead pixels.
constexpr int kFusedWidth = 64;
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
