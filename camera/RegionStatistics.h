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
