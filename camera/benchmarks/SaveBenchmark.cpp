// How long a save of the running configuration takes against the number of
// regions: SaveConfigAs, from the export of the running state to the file.

#include <benchmark/benchmark.h>

#include "camera/benchmarks/BenchInstrument.h"

namespace {

void BM_SaveConfigAs(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const auto instrument = bench::StartInstrument(state, bench::SpreadRegions(regions));
    if (!instrument) return;
    const std::string target = (instrument->Folder().Path() / "saved.cfg").string();
    for (auto _ : state) instrument->Facade().SaveConfigAs(target);
    state.SetComplexityN(regions);
}
BENCHMARK(BM_SaveConfigAs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
