#pragma once

#include <cstdint>

#include "camera/drivers/FrameRecord.h"

// How the drivers turn the 16-bit samples of a raw frame into a FrameRecord.
// A sample reader takes the raw bytes and a sample index.
namespace FrameConversion {

inline std::int32_t LittleEndianSample(const std::uint8_t* raw, int index) {
    return raw[2 * index] | raw[2 * index + 1] << 8;
}

inline std::int32_t BigEndianSample(const std::uint8_t* raw, int index) {
    return raw[2 * index] << 8 | raw[2 * index + 1];
}

// Integer average of count samples from first; the sum cannot overflow for
// the few samples a frame designates.
template <class SampleReader>
std::int32_t Average(const std::uint8_t* raw, int first, int count, SampleReader sample) {
    std::int32_t sum = 0;
    for (int i = first; i < first + count; ++i) {
        sum += sample(raw, i);
    }
    return sum / count;
}

// Copies the image pixels, which start at sample first, and takes their sum
// and saturated count in the same pass, so a frame is read only once.
template <class SampleReader>
void ConvertPixels(const std::uint8_t* raw, int first, FrameRecord& record, SampleReader sample) {
    std::int32_t* pixels = record.Pixels();
    std::int32_t sum = 0;
    std::int32_t saturated = 0;
    for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
        const std::int32_t value = sample(raw, first + i);
        pixels[i] = value;
        sum += value;
        saturated += value >= 65535 ? 1 : 0;
    }
    record.values[FrameRecord::kSaturated] = saturated;
    record.values[FrameRecord::kPixelCountPos] = FrameRecord::kPixelCount;
    record.values[FrameRecord::kPixelMean] = sum / FrameRecord::kPixelCount;
}

}  // namespace FrameConversion
