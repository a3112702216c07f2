// The capture path against a floor that does the same work: the raw frame's
// 3648 pixels converted and stored, and every region's minimum and maximum
// with their positions and its average, in one pass built for the same
// vector instruction sets as the path. The figure of a bare copy and one
// minimum/maximum/sum pass stays beside it as the limit of reading the raw
// frame. Also what a lock costs a facade call: the facade's own against
// std::mutex and a test-and-set spin lock. Prints the ratios of the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/FacadeLock.h"
#include "camera/benchmarks/BenchInstrument.h"
#include "camera/benchmarks/MedianRatios.h"
#include "camera/drivers/VectorClones.h"

namespace {

constexpr int kRegionCounts[] = {1, 16, 256, 1024};
constexpr int kPixelFirstByte = 64;

// The facade calls of one capture path that take the lock: the capture; the
// three statistics per region read without it.
constexpr int kLockedCallsPerCapture = 1;

struct RawSummary {
    int minimum;
    int maximum;
    int sum;
};

VEXLO_VECTOR_CLONES
[[gnu::noinline]] RawSummary RawReadPass(const std::uint8_t* raw, std::uint8_t* copy) {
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

void BM_RawReadLimit(benchmark::State& state) {
    const std::vector<std::uint8_t> raw = bench::RawFrame();
    std::vector<std::uint8_t> copy(raw.size());
    for (auto _ : state) {
        const RawSummary summary = RawReadPass(raw.data(), copy.data());
        benchmark::DoNotOptimize(summary);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RawReadLimit);

struct RegionResult {
    int minimum;
    int minimumPosition;
    int maximum;
    int maximumPosition;
    int average;
};

constexpr int kLanes = 8;
using Words = std::uint16_t __attribute__((vector_size(kLanes * sizeof(std::uint16_t))));
using Lanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
constexpr int kPositionBits = 12;
constexpr std::int32_t kTopPosition = (1 << kPositionBits) - 1;

// Regions that tile the line in order, each walked once: eight pixels at a
// time widened, stored and folded into keys of the value above the position
// (value plus position for the minimum, value minus position for the
// maximum, so one comparison finds the extreme at its lowest position), the
// rest one by one.
// Steps is 1 or 2 eight-pixel steps a turn of the vector loop (with two, a
// last single step): how fast the one-step loop runs depends on where the
// linker places it (starting on a 64-byte boundary it runs a fifth slower on
// some cores), and the two-step loop pays a little more on narrow regions,
// so the floor is the faster of the two.
template <int Steps>
[[gnu::always_inline]] inline void FloorPass(const std::uint8_t* raw, std::int32_t* __restrict pixels,
                                             const bench::RegionRange* ranges, int count,
                                             RegionResult* __restrict results) {
    const std::uint8_t* words = raw + kPixelFirstByte;
    for (int r = 0; r < count; ++r) {
        const int start = ranges[r].start;
        const int width = ranges[r].stop - start;
        RegionResult result{65536, 0, 0, 0, 0};
        int sum = 0;  // a line of 16-bit pixels fits
        int n = 0;
        if (width >= kLanes) {
            const Lanes zero = {};
            Lanes lowest = zero + (65536 << kPositionBits), highest = zero, sums = zero;
            Lanes position = {0, 1, 2, 3, 4, 5, 6, 7};
            const auto step = [&](int at) {
                Words w;
                std::memcpy(&w, words + 2 * (start + at), sizeof w);
                const Lanes v = __builtin_convertvector(w, Lanes);
                std::memcpy(pixels + start + at, &v, sizeof v);
                const Lanes shifted = v << kPositionBits;
                const Lanes lowKey = shifted | position;
                const Lanes highKey = shifted - position;
                lowest = lowKey < lowest ? lowKey : lowest;
                highest = highKey > highest ? highKey : highest;
                sums += v;
                position += kLanes;
            };
            if constexpr (Steps == 2) {
                for (; n + 2 * kLanes <= width; n += 2 * kLanes) {
                    step(n);
                    step(n + kLanes);
                }
            }
            for (; n + kLanes <= width; n += kLanes) step(n);
            std::int32_t lowestKey = lowest[0], highestKey = highest[0];
            for (int lane = 0; lane < kLanes; ++lane) {
                lowestKey = std::min(lowestKey, lowest[lane]);
                highestKey = std::max(highestKey, highest[lane]);
                sum += sums[lane];
            }
            highestKey += kTopPosition;
            result = {lowestKey >> kPositionBits, lowestKey & kTopPosition, highestKey >> kPositionBits,
                      kTopPosition - (highestKey & kTopPosition), 0};
        }
        for (; n < width; ++n) {
            std::uint16_t word;
            std::memcpy(&word, words + 2 * (start + n), sizeof word);
            const std::int32_t v = word;
            pixels[start + n] = v;
            if (v > result.maximum) {
                result.maximum = v;
                result.maximumPosition = n;
            }
            if (v < result.minimum) {
                result.minimum = v;
                result.minimumPosition = n;
            }
            sum += v;
        }
        result.average = width > 0 ? sum / width : -1;
        results[r] = result;
    }
}

using FloorFunction = void (*)(const std::uint8_t*, std::int32_t*, const bench::RegionRange*, int, RegionResult*);

VEXLO_VECTOR_CLONES
[[gnu::noinline]] void FloorOneStep(const std::uint8_t* raw, std::int32_t* __restrict pixels,
                                    const bench::RegionRange* ranges, int count, RegionResult* __restrict results) {
    FloorPass<1>(raw, pixels, ranges, count, results);
}

VEXLO_VECTOR_CLONES
[[gnu::noinline]] void FloorTwoSteps(const std::uint8_t* raw, std::int32_t* __restrict pixels,
                                     const bench::RegionRange* ranges, int count, RegionResult* __restrict results) {
    FloorPass<2>(raw, pixels, ranges, count, results);
}

// What the statistics of each range of the raw frame must be, worked out
// pixel by pixel as the plain definition says.
std::vector<RegionResult> ExpectedResults(const std::vector<bench::RegionRange>& ranges) {
    const std::vector<std::uint8_t> raw = bench::RawFrame();
    std::vector<RegionResult> expected;
    for (const bench::RegionRange& range : ranges) {
        RegionResult result{65536, 0, 0, 0, -1};
        long long sum = 0;
        for (int n = 0; n < range.stop - range.start; ++n) {
            const int at = kPixelFirstByte + 2 * (range.start + n);
            const int v = raw[static_cast<std::size_t>(at)] | raw[static_cast<std::size_t>(at + 1)] << 8;
            if (v > result.maximum) {
                result.maximum = v;
                result.maximumPosition = n;
            }
            if (v < result.minimum) {
                result.minimum = v;
                result.minimumPosition = n;
            }
            sum += v;
        }
        if (range.stop > range.start) result.average = static_cast<int>(sum / (range.stop - range.start));
        expected.push_back(result);
    }
    return expected;
}

bool Same(const RegionResult& a, const RegionResult& b) {
    return a.minimum == b.minimum && a.minimumPosition == b.minimumPosition && a.maximum == b.maximum &&
           a.maximumPosition == b.maximumPosition && a.average == b.average;
}

bool FloorHeld(const std::vector<std::int32_t>& pixels, const std::vector<RegionResult>& results,
               const std::vector<RegionResult>& expected, const std::vector<std::uint8_t>& raw) {
    for (std::size_t r = 0; r < expected.size(); ++r) {
        if (!Same(results[r], expected[r])) return false;
    }
    for (int i = 0; i < bench::kLine; ++i) {
        const int at = kPixelFirstByte + 2 * i;
        if (pixels[static_cast<std::size_t>(i)] !=
            (raw[static_cast<std::size_t>(at)] | raw[static_cast<std::size_t>(at + 1)] << 8)) {
            return false;
        }
    }
    return true;
}

// Stores and answers no less than the path: the last pass is checked
// against the plain definition (every pass does the same work).
template <FloorFunction Pass>
void BM_Floor(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> raw = bench::RawFrame();
    const std::vector<bench::RegionRange> ranges = bench::TilingRegions(regions);
    std::vector<std::int32_t> pixels(bench::kLine);
    std::vector<RegionResult> results(ranges.size());
    for (auto _ : state) {
        Pass(raw.data(), pixels.data(), ranges.data(), regions, results.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    if (!FloorHeld(pixels, results, ExpectedResults(ranges), raw)) state.SkipWithError("the floor answered wrongly");
}

// Before timing: a frame with one pixel changed changes the answers, so the
// answers come from each capture and not from an earlier one.
bool CapturesRenewAnswers(bench::Instrument& instrument, const RegionResult& expected) {
    CameraApi& facade = instrument.Facade();
    constexpr int kPixelWord = kPixelFirstByte / 2;
    const std::uint16_t kept = instrument.Camera().Word(kPixelWord);
    int maximum = 0, position = -1;
    instrument.Camera().SetWord(kPixelWord, 65535);
    facade.CaptureFrame(1);
    facade.GetRegionMaximum(1, &maximum, &position);
    const bool renewed = maximum == 65535 && position == 0;
    instrument.Camera().SetWord(kPixelWord, kept);
    facade.CaptureFrame(1);
    facade.GetRegionMaximum(1, &maximum, &position);
    return renewed && maximum == expected.maximum && position == expected.maximumPosition;
}

// One capture on channel 1, then minimum, maximum and average of every
// region: the path of a host that measures every cell of every frame. Each
// iteration must take a frame from the camera and every region must answer
// exactly its statistics, or the benchmark stops with an error: a capture
// that does nothing must not pass for a fast one.
void BM_CaptureAndRegions(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const std::vector<bench::RegionRange> ranges = bench::TilingRegions(regions);
    const std::vector<RegionResult> expected = ExpectedResults(ranges);
    const auto instrument = bench::StartInstrument(state, ranges);
    if (!instrument) return;
    if (!CapturesRenewAnswers(*instrument, expected.front())) {
        return state.SkipWithError("a changed frame did not change the answers");
    }
    CameraApi& facade = instrument->Facade();
    for (auto _ : state) {
        const long long framesBefore = instrument->FramesSent();
        int failed = facade.CaptureFrame(1);
        if (instrument->FramesSent() != framesBefore + 1) {
            state.SkipWithError("a capture took no frame from the camera");
            break;
        }
        for (int region = 1; region <= regions; ++region) {
            RegionResult result{};
            failed |= facade.GetRegionMinimum(region, &result.minimum, &result.minimumPosition);
            failed |= facade.GetRegionMaximum(region, &result.maximum, &result.maximumPosition);
            failed |= facade.GetRegionAverage(region, &result.average);
            failed |= Same(result, expected[static_cast<std::size_t>(region - 1)]) ? 0 : 1;
        }
        if (failed != 0) {
            state.SkipWithError("a region answered a failure or statistics other than its own");
            break;
        }
    }
}

// A lock that takes with one exchange and lets go with a plain store; it
// cannot wake a sleeping thread, so a waiter would have to spin or poll.
class SpinLock {
public:
    void lock() {
        while (taken_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { taken_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> taken_{false};
};

// An uncontended lock and unlock, as every facade call takes one, in a
// process that has started a thread.
template <class Lock>
void BM_Lock(benchmark::State& state) {
    Lock lock;
    for (auto _ : state) {
        const std::lock_guard<Lock> guard(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Lock<FacadeLock>)->Name("BM_FacadeLock");
BENCHMARK(BM_Lock<std::mutex>)->Name("BM_StdMutex");
BENCHMARK(BM_Lock<SpinLock>)->Name("BM_SpinLock");

}  // namespace

int main(int argc, char** argv) {
    // A host with a capture thread and a GUI thread is a process with threads.
    std::thread([] {}).join();

    for (const int regions : kRegionCounts) {
        benchmark::RegisterBenchmark("BM_FloorOneStep", BM_Floor<FloorOneStep>)->Arg(regions);
        benchmark::RegisterBenchmark("BM_FloorTwoSteps", BM_Floor<FloorTwoSteps>)->Arg(regions);
        benchmark::RegisterBenchmark("BM_CaptureAndRegions", BM_CaptureAndRegions)->Arg(regions);
    }

    bench::RatioReporter reporter;
    bench::RunRepeated(argc, argv, reporter);

    const double lock = reporter.Time("BM_FacadeLock");
    const double mutex = reporter.Time("BM_StdMutex");
    const double spin = reporter.Time("BM_SpinLock");
    if (lock > 0.0 && mutex > 0.0 && spin > 0.0) {
        std::printf("lock and unlock (medians): facade lock %.1f ns, std::mutex %.1f ns, spin lock %.1f ns\n", lock,
                    mutex, spin);
    }
    const double rawRead = reporter.Time("BM_RawReadLimit");
    for (const int regions : kRegionCounts) {
        const std::string arg = "/" + std::to_string(regions);
        const double floor = std::min(reporter.Time("BM_FloorOneStep" + arg), reporter.Time("BM_FloorTwoSteps" + arg));
        const double path = reporter.Time("BM_CaptureAndRegions" + arg);
        if (floor <= 0.0 || path <= 0.0 || lock <= 0.0) continue;
        const double locks = kLockedCallsPerCapture * lock;
        std::printf("%4d regions: path %.2f us, floor %.2f us; path / floor %.2f, %.2f without the capture's lock\n",
                    regions, path / 1000.0, floor / 1000.0, path / floor, (path - locks) / floor);
    }
    if (rawRead > 0.0) std::printf("raw-read limit (copy, minimum, maximum, sum): %.2f us\n", rawRead / 1000.0);
    std::printf("aims: 16 regions 2 or less; 1024 regions 3 or less\n");
    benchmark::Shutdown();
    return 0;
}
