#pragma once

#include <cstdint>

// Minimum, maximum and sum of a region's pixels in one pass.
struct PixelSummary {
    std::int32_t minimum;
    int minimumPosition;
    std::int32_t maximum;
    int maximumPosition;
    std::int32_t sum;  // at most 3648 pixels of 65535: an int holds it
};

// From a maximum of 0 and a minimum of 65536, both at position 0, only a
// strictly greater or smaller pixel replaces an extreme, so among equal
// values the lowest position wins. Pixels are 16-bit samples (0 to 65535)
// and at most one line of them (3648) is summarised.
PixelSummary SummarisePixels(const std::int32_t* pixels, int width);

// Regions narrower than one vector step of SummarisePixels.
constexpr int kNarrowRegion = 8;

// Pixels from to width - 1 folded into summary one by one. Conditional
// moves, not branches: which pixel is an extreme cannot be predicted. The
// summary goes in and out by value, so that it stays in registers.
[[nodiscard]] inline PixelSummary SummariseOneByOne(const std::int32_t* pixels, int from, int width,
                                                    PixelSummary summary) {
    std::int32_t minimum = summary.minimum, maximum = summary.maximum, sum = summary.sum;
    int minimumPosition = summary.minimumPosition, maximumPosition = summary.maximumPosition;
    for (int n = from; n < width; ++n) {
        const std::int32_t v = pixels[n];
        const bool higher = v > maximum;
        const bool lower = v < minimum;
        maximum = higher ? v : maximum;
        maximumPosition = higher ? n : maximumPosition;
        minimum = lower ? v : minimum;
        minimumPosition = lower ? n : minimumPosition;
        sum += v;
    }
    return {minimum, minimumPosition, maximum, maximumPosition, sum};
}

// SummarisePixels, with narrow regions done in place: where a line holds
// hundreds of regions, the call would cost more than their few pixels.
inline PixelSummary SummariseRegion(const std::int32_t* pixels, int width) {
    if (width >= kNarrowRegion) return SummarisePixels(pixels, width);
    return SummariseOneByOne(pixels, 0, width, {65536, 0, 0, 0, 0});
}
