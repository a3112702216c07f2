#include "camera/drivers/FrameConversion.h"

#include "camera/drivers/SampleSteps.h"
#include "camera/drivers/VectorClones.h"

namespace {

template <bool BigEndian>
[[gnu::always_inline]] inline void ConvertSamples(const std::uint8_t* __restrict samples, FrameRecord& record) {
    if (record.handOverSamples) {
        record.samples = samples;
        record.bigEndian = BigEndian;
        return;
    }
    std::int32_t sum = 0;
    std::int32_t saturated = 0;
    SampleSteps::ConvertRun<BigEndian>(samples, record.Pixels(), 0, FrameRecord::kPixelCount, sum, saturated);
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
