#include "camera/drivers/FrameConversion.h"

#include <bit>
#include <cstring>

#include "camera/drivers/VectorClones.h"

namespace {

// Each sample is loaded as one 16-bit word, which the compiler turns into
// vector loads and widenings; swapping the bytes of a big-endian one stays a
// vector shuffle.
template <bool BigEndian>
[[gnu::always_inline]] inline void ConvertSamples(const std::uint8_t* __restrict samples, FrameRecord& record) {
    if (record.handOverSamples) {
        record.samples = samples;
        record.bigEndian = BigEndian;
        return;
    }
    // The record never overlaps the raw frame; saying so spares the
    // compiler a run-time overlap check, which it would not vectorise past.
    std::int32_t* __restrict pixels = record.Pixels();
    std::int32_t sum = 0;
    std::int32_t saturated = 0;
    for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
        std::uint16_t word;
        std::memcpy(&word, samples + 2 * i, sizeof word);
        if constexpr (BigEndian != (std::endian::native == std::endian::big)) word = __builtin_bswap16(word);
        const std::int32_t value = word;
        pixels[i] = value;
        sum += value;
        saturated += value >= 65535 ? 1 : 0;
    }
    record.SetLineTotals(sum, saturated);
}

}  // namespace

namespace FrameConversion {

VEXLO_VECTOR_CLONES
void ConvertLittleEndianPixels(const std::uint8_t* samples, FrameRecord& record) {
    ConvertSamples<false>(samples, record);
}

VEXLO_VECTOR_CLONES
void ConvertBigEndianPixels(const std::uint8_t* samples, FrameRecord& record) { ConvertSamples<true>(samples, record); }

void ConvertHandedOver(FrameRecord& record) {
    const std::uint8_t* samples = record.samples;
    record.handOverSamples = false;
    record.samples = nullptr;
    if (record.bigEndian) {
        ConvertBigEndianPixels(samples, record);
    } else {
        ConvertLittleEndianPixels(samples, record);
    }
}

}  // namespace FrameConversion
