#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "camera/FramePass.h"

namespace {

constexpr int kLine = FrameRecord::kPixelCount;

// A line of samples with full-scale pixels, ties and zeros, and its values.
struct Samples {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(2 * kLine);
    std::vector<std::int32_t> values = std::vector<std::int32_t>(kLine);

    explicit Samples(bool bigEndian) {
        for (int i = 0; i < kLine; ++i) {
            int v = (i * 7919 + 13) % 65536;
            if (i % 97 == 0) v = 65535;
            if (i % 89 == 0) v = 0;
            if (i % 50 == 1) v = 4242;
            values[static_cast<std::size_t>(i)] = v;
            const auto high = static_cast<std::uint8_t>(v >> 8), low = static_cast<std::uint8_t>(v & 0xFF);
            bytes[static_cast<std::size_t>(2 * i)] = bigEndian ? high : low;
            bytes[static_cast<std::size_t>(2 * i + 1)] = bigEndian ? low : high;
        }
    }
};

// Every region's summary as the one-by-one pass over the converted line
// gives it, every pixel converted once, and the line's sum and saturated
// count, whatever the order, overlap and width of the regions.
TEST(FramePassTest, OnePassGivesWhatConvertingThenSummarisingGives) {
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> ranges;  // start, width
    } cases[] = {
        {"wide regions tiling the line in order", {{0, 1000}, {1000, 1000}, {2000, 1648}}},
        {"wide regions out of order and overlapping", {{2000, 300}, {100, 900}, {500, 2000}, {3500, 148}}},
        {"narrow and wide mixed, gaps between", {{3, 1}, {10, 7}, {17, 64}, {81, 5}, {400, 63}, {3641, 7}}},
        {"a narrow region behind the converted part", {{1000, 200}, {50, 3}, {60, 70}, {3000, 2}}},
        {"the whole line, and regions without pixels", {{0, 3648}, {5, 0}, {7, -3}, {3647, 1}}},
        // Their one zero (979) and one full-scale pixel (1940) come among
        // the last few, after the last whole step.
        {"wide regions whose extremes are their last pixels", {{910, 70}, {1875, 66}}},
        {"no regions", {}},
    };
    for (const bool bigEndian : {false, true}) {
        const Samples samples(bigEndian);
        long long sum = 0;
        int saturated = 0;
        for (const int v : samples.values) sum += v, saturated += v >= 65535 ? 1 : 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", big-endian" : ", little-endian"));
            std::vector<std::int32_t> pixels(kLine, -7);
            std::vector<PixelSummary> delivered(c.ranges.size());
            std::vector<int> deliveries(c.ranges.size(), 0);
            const auto range = [&](int r) { return c.ranges[static_cast<std::size_t>(r)]; };
            const auto deliver = [&](int r, PixelSummary summary) {
                delivered[static_cast<std::size_t>(r)] = summary;
                ++deliveries[static_cast<std::size_t>(r)];
            };
            const int count = static_cast<int>(c.ranges.size());
            const FramePass::Totals totals =
                bigEndian ? FramePass::Pass<true>(samples.bytes.data(), pixels.data(), count, range, deliver)
                          : FramePass::Pass<false>(samples.bytes.data(), pixels.data(), count, range, deliver);
            EXPECT_EQ(pixels, samples.values);
            EXPECT_EQ(totals.sum, sum);
            EXPECT_EQ(totals.saturated, saturated);
            for (std::size_t r = 0; r < c.ranges.size(); ++r) {
                const auto [start, width] = c.ranges[r];
                SCOPED_TRACE(start);
                if (width <= 0) {
                    EXPECT_EQ(deliveries[r], 0);
                    continue;
                }
                ASSERT_EQ(deliveries[r], 1);
                const PixelSummary expected = SummariseOneByOne(samples.values.data() + start, 0, width, {});
                EXPECT_EQ(delivered[r].lowestKey, expected.lowestKey);
                EXPECT_EQ(delivered[r].highestKey, expected.highestKey);
                EXPECT_EQ(delivered[r].sum, expected.sum);
            }
        }
    }
}

}  // namespace
