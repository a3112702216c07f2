#include "tools/bench/Simulation.h"

#include <cstdlib>

#include "tools/bench/BenchFiles.h"

// Before any plug-in loads, while the bench has one thread.
// NOLINTBEGIN(concurrency-mt-unsafe)
void SwitchOnSimulation(const std::string& file, bool useBundled) {
    constexpr const char* kVariable = "VEXLO_SIMULATION";
    if (!file.empty()) {
        ::setenv(kVariable, file.c_str(), 1);
    } else if (useBundled) {
        ::setenv(kVariable, (LocateBenchFiles().demoFolder / "instrument.json").c_str(), 0);
    }
}
// NOLINTEND(concurrency-mt-unsafe)
