// The capture path against the least work it has to do: one frame copied and
// one minimum/maximum/sum pass over the line. Prints the ratio of the two.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/CameraDrivers.h"
#include "camera/CameraImpl.h"
#include "camera/drivers/testing/ScriptedMightex.h"
#include "common/ConfigUtils.h"
#include "common/testing/TemporaryFolder.h"

namespace {

constexpr int kRegions = 16;
constexpr int kPixels = 3648;
constexpr int kRegionWidth = kPixels / kRegions;

// Sixteen regions side by side over the line, each short of its neighbour by
// one pixel so that its last default key point stays on the line.
std::string Configuration() {
    std::string regions;
    for (int i = 0; i < kRegions; ++i) {
        regions += "<Region><CellId>" + std::to_string(i + 1) + "</CellId><RegionType>Line</RegionType><StartIndex>" +
                   std::to_string(i * kRegionWidth) + "</StartIndex><StopIndex>" +
                   std::to_string((i + 1) * kRegionWidth - 1) + "</StopIndex></Region>";
    }
    return "<Config><Controllers><Controller><Module>Mightex</Module><Connection>BENCH-1</Connection><Sensors><Sensor>"
           "<SensorId>0</SensorId><SensorType>Line</SensorType><ChannelId>1</ChannelId><Regions>" +
           regions + "</Regions></Sensor></Sensors></Controller></Controllers></Config>";
}

std::vector<std::uint8_t> RawFrame() {
    std::vector<std::uint8_t> raw(ScriptedMightex::kFrameBytes);
    for (int i = 0; i < ScriptedMightex::kFrameWords; ++i) {
        const auto word = static_cast<std::uint16_t>((i * 7919) % 60000);
        raw[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(word & 0xFF);
        raw[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(word >> 8);
    }
    return raw;
}

void BM_Floor(benchmark::State& state) {
    const std::vector<std::uint8_t> raw = RawFrame();
    std::vector<std::uint8_t> copy(raw.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), raw.data(), raw.size());
        benchmark::DoNotOptimize(copy.data());
        const auto* words = copy.data() + 64;
        int minimum = 65536;
        int maximum = 0;
        int sum = 0;
        for (int i = 0; i < kPixels; ++i) {
            const int v = words[2 * i] | words[2 * i + 1] << 8;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
            sum += v;
        }
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maximum);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Floor);

void BM_CaptureAndRegions(benchmark::State& state) {
    std::optional<vexlo::test::TemporaryFolder> folder;
    std::string path;
    try {
        folder.emplace("vexlo-bench");
        path = folder->Write("camera.cfg", Configuration());
    } catch (const std::runtime_error& error) {
        state.SkipWithError(error.what());
        return;
    }

    ScriptedMightex camera("BENCH-1");
    camera.Transport().SetRecording(false);
    const std::vector<std::uint8_t> raw = RawFrame();
    camera.SetFrame(std::span<const std::uint8_t, ScriptedMightex::kFrameBytes>(raw.data(), raw.size()));
    vexlo::platform::ScopedTransportProvider provider(camera.Provider());
    std::fflush(stdout);
    {
        CameraImpl facade(GetConfigUtils(), CameraDrivers::Vendor());
        facade.SetConfigPath(path);
        if (facade.Start() != 0) {
            state.SkipWithError("start failed");
        }
        int value = 0;
        int position = 0;
        for (auto _ : state) {
            facade.CaptureFrame(1);
            for (int region = 1; region <= kRegions; ++region) {
                facade.GetRegionMinimum(region, &value, &position);
                facade.GetRegionMaximum(region, &value, &position);
                facade.GetRegionAverage(region, &value);
            }
            benchmark::DoNotOptimize(value);
        }
    }
}
BENCHMARK(BM_CaptureAndRegions);

// Keeps the times of the runs to compare them at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    double Ratio() const {
        auto floor = times_.find("BM_Floor");
        auto capture = times_.find("BM_CaptureAndRegions");
        if (floor == times_.end() || capture == times_.end() || floor->second <= 0.0) return 0.0;
        return capture->second / floor->second;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.Ratio(); ratio > 0.0) {
        std::printf("capture path / floor: %.2f (aim: 3 or less)\n", ratio);
    }
    benchmark::Shutdown();
    return 0;
}
