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
#include "platform/DeviceModels/MightexModel.h"
#include "platform/testing/ScriptedTransport.h"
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
    std::vector<std::uint8_t> raw(vexlo::models::MightexModel::kFrameBytes);
    for (int i = 0; i < vexlo::models::MightexModel::kFrameWords; ++i) {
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

    vexlo::models::MightexModel camera("BENCH-1");
    camera.SetRecording(false);
    camera.SetFramesWaiting(1);
    const std::vector<std::uint8_t> raw = RawFrame();
    camera.SetFrame(std::span<const std::uint8_t, vexlo::models::MightexModel::kFrameBytes>(raw.data(), raw.size()));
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

// Keeps the times of the runs to compare them at the end: the medians where
// the runs were repeated, since a busy machine slows single runs unevenly.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    double Ratio() const {
        const double floor = Time("BM_Floor");
        const double capture = Time("BM_CaptureAndRegions");
        return floor > 0.0 && capture > 0.0 ? capture / floor : 0.0;
    }

private:
    double Time(const std::string& name) const {
        for (const std::string& key : {name + "_median", name}) {
            if (auto it = times_.find(key); it != times_.end()) return it->second;
        }
        return 0.0;
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Repeated runs of the two, interleaved, unless the caller says otherwise.
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!repetitionsGiven) {
        arguments.push_back(repetitions.data());
        arguments.push_back(aggregates.data());
        arguments.push_back(interleave.data());
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.Ratio(); ratio > 0.0) {
        std::printf("capture path / floor (medians): %.2f (aim: 3 or less)\n", ratio);
    }
    benchmark::Shutdown();
    return 0;
}
