#pragma once

#include <algorithm>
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
// same pass, so a frame is read only once; or, when the record asks for them
// (FrameRecord::handOverSamples), hands the samples over instead. Built per
// vector instruction set.
void ConvertLittleEndianPixels(const std::uint8_t* samples, FrameRecord& record);
void ConvertBigEndianPixels(const std::uint8_t* samples, FrameRecord& record);
// Converts the samples that a driver handed over into the record, as the
// driver would have, and forgets them.
void ConvertHandedOver(FrameRecord& record);

// Transfers count frames of frameBytes each with read(buffer, count) into
// the driver's own buffer, which lasts from call to call, so a transfer
// allocates nothing once the buffer has its size, and converts them with
// convert(raw, record) only when every frame arrived, so a failure leaves
// every record as it was. A read that succeeds has filled every byte, so the
// buffer is not zeroed for it; a failed or short one leaves it zeroed, so no
// later transfer can come upon its bytes or undefined ones.
template <class Read, class Convert>
int TransferFrames(FrameRecord* records, int count, std::size_t frameBytes, std::vector<std::uint8_t>& buffer,
                   Read read, Convert convert) {
    if (count < 1) return CameraResults::kNoFrames;
    const std::size_t bytes = static_cast<std::size_t>(count) * frameBytes;
    if (buffer.size() < bytes) buffer.resize(bytes);
    const int result = read(buffer.data(), count);
    if (result != 0) {
        std::fill_n(buffer.begin(), bytes, std::uint8_t{0});
        return result;
    }
    for (int k = 0; k < count; ++k) {
        convert(buffer.data() + static_cast<std::size_t>(k) * frameBytes, records[k]);
    }
    return 0;
}

}  // namespace FrameConversion
