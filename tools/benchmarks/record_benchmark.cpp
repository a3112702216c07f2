// What recording costs the capture: the bench's capture loop on every
// channel of the simulated instrument at 1 ms exposure, for 3 s with its
// frames only counted, then 3 s with them recorded to an HDF5 file, three
// times in turn.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/bench/record/ChannelCapture.h"
#include "tools/bench/record/RecordedLayout.h"
#include "tools/bench/record/Recorder.h"
#include "tools/bench/record/RecordingFile.h"
#include "tools/hostsupport/CameraLayout.h"
#include "tools/hostsupport/PluginLibrary.h"
#include "tools/hostsupport/PluginMessageReading.h"
#include "vexlo/CameraApi.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWindow = std::chrono::seconds(3);
constexpr int kRounds = 3;

// Frames captured on every channel in one window, handed to take.
std::uint64_t CaptureWindow(CameraApi& camera, const std::vector<ChannelLayout>& layout,
                            const std::function<bool(RecordedFrame&&)>& take) {
    // Nothing sets this flag, which leaves the deadline beside it to end the run. Both belong to
    // this call, so each window starts its own three seconds.
    const std::atomic<bool> never{false};
    CaptureRun run(Clock::now() + kWindow, never);
    std::atomic<std::uint64_t> frames{0};
    std::vector<std::thread> threads;
    for (const ChannelLayout& channel : layout) {
        // The threads share camera, run, take and the sum by reference, which holds because they
        // are joined before the function returns. The same take goes to each thread, so it must
        // bear calls from several at once. Each thread adds its total when its channel is
        // finished.
        threads.emplace_back([&, channel] { frames += CaptureChannel(camera, channel, run, take); });
    }
    for (std::thread& thread : threads) thread.join();
    return frames;
}

void RecordingCost(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("vexlo-record-benchmark-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(EXAMPLES) / "camera.cfg", folder / "camera.cfg", fs::copy_options::overwrite_existing);
    PluginLibrary library(CAMERA_PLUGIN);
    // Declared after the library, so the camera is destroyed before it.
    std::unique_ptr<CameraApi> camera(library.Factory<GetCameraApiFunction>("GetCameraApi")());
    camera->SetConfigPath((folder / "camera.cfg").string());
    // 0 means success, so beginning with 1 counts a start that never happened as a failure.
    int started = 1;
    ReadPluginMessages([&] { started = camera->Start(); });
    if (started != 0) {
        state.SkipWithError("the camera plug-in did not start");
        return;
    }
    const std::vector<ChannelLayout> layout = ReadLayout(*camera);
    RecordingHeader header;
    for (const ChannelLayout& channel : layout) {
        camera->SetExposureTime(channel.channel, 1.0);
        header.channels.push_back(RecordedChannelOf(channel));
    }
    for (auto _ : state) {
        double plain = 0;
        double recorded = 0;
        std::uintmax_t bytes = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Plain and recorded windows alternate, so a slow drift of the machine's load touches
            // both sums alike. Here the frames are dropped at once and true is returned.
            plain += static_cast<double>(CaptureWindow(*camera, layout, [](RecordedFrame&&) { return true; }));
            const fs::path out = folder / "run.h5";
            // Each round gets a new recorder and writes to the same path, so the byte counts are
            // added up per round.
            Recorder recorder(header.channels, std::make_unique<RecordingFile>(out.string(), header, true),
                              Clock::now());
            recorded += static_cast<double>(
                CaptureWindow(*camera, layout, [&](RecordedFrame&& frame) { return recorder.Add(std::move(frame)); }));
            // Called when the capture threads are joined, so no Add can still come, and before the
            // byte count is read.
            recorder.Finish();
            bytes += recorder.State().bytes;
        }
        // The nominal time, 3 s x 3 rounds = 9 s for each kind: 27000 plain frames would be 3000
        // per second. Time spent in Finish is not part of it.
        const double seconds = std::chrono::duration<double>(kWindow).count() * kRounds;
        state.counters["plain frames/s"] = plain / seconds;
        state.counters["recorded frames/s"] = recorded / seconds;
        state.counters["recorded/plain"] = recorded / plain;
        state.counters["MB/s written"] = static_cast<double>(bytes) / 1e6 / seconds;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The time the library prints covers both kinds of window, so the counters carry the result.
BENCHMARK(RecordingCost)->Name("record_3_channels_1ms")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the variable can be set first. The 1 replaces a
// value the environment already has.
int main(int argc, char** argv) {
    // Before the plug-in loads: the device-access library reads it once.
    ::setenv("VEXLO_SIMULATION", EXAMPLES "/instrument.json", 1);  // NOLINT(concurrency-mt-unsafe): one thread yet
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
