// What the Python benchmark compares with: a C++ host that loads the camera
// plug-in with dlopen on the simulated instrument, captures on channel 1,
// reads the line (a Python capture answers it) and asks minimum, maximum and
// average of each of its 16 cells. The argument is the exposure time: 10 ms
// lets frames come at the camera's pace, 6000 ms lets none come while it runs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tools/hostsupport/PluginLibrary.h"
#include "tools/hostsupport/PluginMessageReading.h"
#include "vexlo/CameraApi.h"

namespace {

constexpr int kChannel = 1;
constexpr int kCells = 16;

void CaptureAndStatistics(benchmark::State& state) {
    PluginLibrary library(CAMERA_PLUGIN);
    std::unique_ptr<CameraApi> camera(library.Factory<GetCameraApiFunction>("GetCameraApi")());
    camera->SetConfigPath(CAPTURE_CONFIG);
    int started = 1;
    ReadPluginMessages([&] { started = camera->Start(); });
    if (started != 0) {
        state.SkipWithError("the camera plug-in did not start");
        return;
    }
    // Whatever frame waits is taken first, so that the new exposure starts
    // afresh, as the Python side starts it.
    camera->CaptureFrame(kChannel);
    camera->SetExposureTime(kChannel, static_cast<double>(state.range(0)));
    std::vector<int> line(3648);
    for (auto _ : state) {
        camera->CaptureFrame(kChannel);
        camera->GetFramePixels(kChannel, line.data());
        benchmark::DoNotOptimize(line.data());
        for (int cell = 1; cell <= kCells; ++cell) {
            int minimum = 0, minimumAt = 0, maximum = 0, maximumAt = 0, average = 0;
            camera->GetRegionMinimum(cell, &minimum, &minimumAt);
            camera->GetRegionMaximum(cell, &maximum, &maximumAt);
            camera->GetRegionAverage(cell, &average);
            benchmark::DoNotOptimize(minimum + minimumAt + maximum + maximumAt + average);
        }
    }
}
BENCHMARK(CaptureAndStatistics)
    ->Name("host_capture_16_cells")
    ->ArgName("exposure_ms")
    ->Arg(10)
    ->Arg(6000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Before the plug-in loads: the device-access library reads it once.
    ::setenv("VEXLO_SIMULATION", BUNDLED_INSTRUMENT, 1);  // NOLINT(concurrency-mt-unsafe): one thread yet
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
