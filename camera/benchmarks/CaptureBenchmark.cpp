// The capture path against the least work it has to do, built as fast as
// this machine allows: one frame copied and one minimum/maximum/sum pass over
// its 3648 pixels, loaded as 16-bit words, in clones for the same vector
// instruction sets as the path. Also what the facade's lock costs a call.
// Prints the ratios of the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/benchmarks/BenchInstrument.h"
#include "camera/drivers/VectorClones.h"

namespace {

constexpr int kRegions = 16;
// The facade calls of one capture path: the capture and three statistics per region.
constexpr int kCallsPerCapture = 1 + 3 * kRegions;
constexpr int kPixelFirstByte = 64;

struct FloorSummary {
    int minimum;
    int maximum;
    int sum;
};

VEXLO_VECTOR_CLONES
[[gnu::noinline]] FloorSummary FloorPass(const std::uint8_t* raw, std::uint8_t* copy) {
    std::memcpy(copy, raw, vexlo::models::MightexModel::kFrameBytes);
    const std::uint8_t* words = copy + kPixelFirstByte;
    std::uint16_t minimum = 0xFFFF;
    std::uint16_t maximum = 0;
    int sum = 0;
    for (int i = 0; i < bench::kLine; ++i) {
        std::uint16_t v;
        std::memcpy(&v, words + 2 * i, sizeof v);
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        sum += v;
    }
    return {minimum, maximum, sum};
}

void BM_Floor(benchmark::State& state) {
    const std::vector<std::uint8_t> raw = bench::RawFrame();
    std::vector<std::uint8_t> copy(raw.size());
    for (auto _ : state) {
        const FloorSummary summary = FloorPass(raw.data(), copy.data());
        benchmark::DoNotOptimize(summary);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor);

void BM_CaptureAndRegions(benchmark::State& state) {
    const auto instrument = bench::StartInstrument(state, bench::TilingRegions(kRegions));
    if (!instrument) return;
    for (auto _ : state) {
        bench::CaptureAndMeasure(state, *instrument, kRegions);
        if (state.error_occurred()) break;
    }
}
BENCHMARK(BM_CaptureAndRegions);

// An uncontended lock and unlock, as every facade call takes one, in a
// process that has started a thread.
void BM_FacadeLock(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        const std::lock_guard<std::mutex> lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FacadeLock);

// Keeps the times of the runs to compare them at the end: the medians where
// the runs were repeated, since a busy machine slows single runs unevenly.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    double Time(const std::string& name) const {
        for (const std::string& key : {name + "_median", name}) {
            if (auto it = times_.find(key); it != times_.end()) return it->second;
        }
        return 0.0;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // A host with a capture thread and a GUI thread is a process with threads.
    std::thread([] {}).join();

    // Repeated runs, interleaved, unless the caller says otherwise.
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
    const double floor = reporter.Time("BM_Floor");
    const double capture = reporter.Time("BM_CaptureAndRegions");
    const double lock = reporter.Time("BM_FacadeLock");
    if (floor > 0.0 && capture > 0.0 && lock > 0.0) {
        const double locks = kCallsPerCapture * lock;
        std::printf("capture path / floor (medians): %.2f\n", capture / floor);
        std::printf("facade lock: %.1f ns a call, %.0f ns for the %d calls of the path\n", lock, locks,
                    kCallsPerCapture);
        std::printf("work itself (path without the lock) / floor: %.2f (aim: 3 or less)\n", (capture - locks) / floor);
    }
    benchmark::Shutdown();
    return 0;
}
