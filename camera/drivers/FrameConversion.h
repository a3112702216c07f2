#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/drivers/CameraResults.h"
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

// Copies the 3648 image pixels from raw samples (little-endian for Mightex,
// big-endian for Alphalas) and takes their sum and saturated count in the
// same pass, so a frame is read only once. Built per vector instruction set.
void ConvertLittleEndianPixels(const std::uint8_t* samples, FrameRecord& record);
void ConvertBigEndianPixels(const std::uint8_t* samples, FrameRecord& record);

// Transfers count frames of frameBytes each into a buffer of the call's own
// with read(buffer, count), and converts them with convert(raw, record) only
// when every frame arrived, so a failure leaves every record as it was. The
// buffer starts zeroed, so a short read can feed nothing undefined.
template <class Read, class Convert>
int TransferFrames(FrameRecord* records, int count, std::size_t frameBytes, Read read, Convert convert) {
    if (count < 1) return CameraResults::kNoFrames;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) * frameBytes);
    const int result = read(buffer.data(), count);
    if (result != 0) return result;
    for (int k = 0; k < count; ++k) {
        convert(buffer.data() + static_cast<std::size_t>(k) * frameBytes, records[k]);
    }
    return 0;
}

}  // namespace FrameConversion
