// The cost of one region request pair against the number of registered
// regions, and of one statistics getter through the host interface beside a
// plain virtual call that reads two ints. (Capture and statistics against
// the number of regions are measured beside their floor in
// CaptureBenchmark.cpp.)

#include <benchmark/benchmark.h>

#include "camera/benchmarks/BenchInstrument.h"

namespace {

// GetRegionWidth and GetRegionMinimum after one capture, on one region over
// and over: what grows with the number of registered regions is the cost of
// resolving the identifier alone.
void BM_RequestPairOneRegion(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const auto instrument = bench::StartInstrument(state, bench::SpreadRegions(regions));
    if (!instrument) return;
    CameraImpl& facade = instrument->Facade();
    facade.CaptureFrame(1);
    if (instrument->FramesSent() != 1) return state.SkipWithError("the capture took no frame from the camera");
    int failed = 0;
    const int region = regions / 2 + 1;
    int width = 0, value = 0, position = 0;
    for (auto _ : state) {
        failed |= facade.GetRegionWidth(region, &width);
        failed |= facade.GetRegionMinimum(region, &value, &position);
        failed |= width != 16 ? 1 : 0;
        benchmark::DoNotOptimize(value);
    }
    if (failed != 0) state.SkipWithError("a request failed or answered another width than 16");
}
BENCHMARK(BM_RequestPairOneRegion)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// The same pair on every region in turn, in a scattered order: the
// statistics are computed on the first visit and answered from then on, and
// the regions no longer fit the processor's caches once there are thousands.
void BM_RequestPairEveryRegion(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const auto instrument = bench::StartInstrument(state, bench::SpreadRegions(regions));
    if (!instrument) return;
    CameraImpl& facade = instrument->Facade();
    facade.CaptureFrame(1);
    if (instrument->FramesSent() != 1) return state.SkipWithError("the capture took no frame from the camera");
    int failed = 0;
    int step = 0;
    int width = 0, value = 0, position = 0;
    for (auto _ : state) {
        const int region = static_cast<int>((static_cast<long long>(step) * 7919) % regions) + 1;
        step = step + 1 == regions ? 0 : step + 1;
        failed |= facade.GetRegionWidth(region, &width);
        failed |= facade.GetRegionMinimum(region, &value, &position);
        failed |= width != 16 ? 1 : 0;
        benchmark::DoNotOptimize(value);
    }
    if (failed != 0) state.SkipWithError("a request failed or answered another width than 16");
}
BENCHMARK(BM_RequestPairEveryRegion)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// One GetRegionMinimum as a host makes it, through a CameraApi pointer the
// compiler cannot see through, after one capture, 16 regions registered.
void BM_OneGetter(benchmark::State& state) {
    const auto instrument = bench::StartInstrument(state, bench::SpreadRegions(16));
    if (!instrument) return;
    CameraApi* api = &instrument->Facade();
    benchmark::DoNotOptimize(api);
    api->CaptureFrame(1);
    if (instrument->FramesSent() != 1) return state.SkipWithError("the capture took no frame from the camera");
    int failed = 0;
    int value = 0, position = 0;
    for (auto _ : state) {
        failed |= api->GetRegionMinimum(9, &value, &position);
        benchmark::DoNotOptimize(value);
    }
    if (failed != 0) state.SkipWithError("a request failed");
}
BENCHMARK(BM_OneGetter);

// Its floor: a virtual call that hands out two ints of the object.
class PlainGetter {
public:
    virtual ~PlainGetter() = default;
    virtual int Get(int region, int* value, int* position) {
        *value = value_ + region;
        *position = position_;
        return 0;
    }

private:
    int value_ = 7;
    int position_ = 3;
};

void BM_PlainVirtualCall(benchmark::State& state) {
    PlainGetter getter;
    PlainGetter* call = &getter;
    benchmark::DoNotOptimize(call);
    int failed = 0;
    int value = 0, position = 0;
    for (auto _ : state) {
        failed |= call->Get(9, &value, &position);
        benchmark::DoNotOptimize(value);
    }
    if (failed != 0) state.SkipWithError("a call failed");
}
BENCHMARK(BM_PlainVirtualCall);

}  // namespace

BENCHMARK_MAIN();
