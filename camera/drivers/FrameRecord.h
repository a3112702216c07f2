#pragma once

#include <array>
#include <cstdint>

// One converted line frame, as every camera driver delivers it.
struct FrameRecord {
    static constexpr int kSize = 3656;
    static constexpr int kPixelCount = 3648;

    // Positions in values.
    static constexpr int kExposure = 0;          // driver-specific exposure information
    static constexpr int kSecondWord = 1;        // driver-specific frame word
    static constexpr int kSaturated = 2;         // pixels at 65535 or more
    static constexpr int kSampleAverage = 3;     // average of the 13 designated non-image samples
    static constexpr int kLeadIn = 4;            // lead-in value from the samples ahead of the image
    static constexpr int kOne = 5;               // always 1
    static constexpr int kPixels = 6;            // first of the 3648 image pixels
    static constexpr int kPixelCountPos = 3654;  // number of image pixels, 3648
    static constexpr int kPixelMean = 3655;      // sum of the pixels / 3648

    std::array<std::int32_t, kSize> values{};

    // A consumer that converts the pixels in one pass with its own work on
    // them sets handOverSamples before a transfer: the driver then leaves the
    // pixels, kSaturated, kPixelCountPos and kPixelMean alone and points
    // samples at the frame's 3648 image samples as they came, 16 bits each,
    // in its own buffer (valid until its next transfer). samples stays null
    // when no frame was converted.
    bool handOverSamples = false;
    const std::uint8_t* samples = nullptr;
    bool bigEndian = false;

    std::int32_t* Pixels() { return values.data() + kPixels; }
    const std::int32_t* Pixels() const { return values.data() + kPixels; }

    // The line's totals, from whichever pass converted its pixels.
    void SetLineTotals(std::int32_t sum, std::int32_t saturated) {
        values[kSaturated] = saturated;
        values[kPixelCountPos] = kPixelCount;
        values[kPixelMean] = sum / kPixelCount;
    }
};
