#include "tools/bench/Simulation.h"

#include <cstdlib>
#include <memory>
#include <thread>

#include "tools/bench/DemoInstrument.h"

namespace {

constexpr const char* kVariable = "VEXLO_SIMULATION";

// The in-process instrument that answers while VEXLO_SIMULATION is set; it
// lives until the process ends, like the plug-ins' connections to it.
std::unique_ptr<DemoInstrument>& StandIn() {
    static std::unique_ptr<DemoInstrument> instrument;
    return instrument;
}

}  // namespace

void SwitchOnSimulation(const std::string& file, bool useBundled) {
    if (!file.empty()) {
        ::setenv(kVariable, file.c_str(), 1);
    } else if (useBundled) {
        ::setenv(kVariable, VEXLO_BUNDLED_INSTRUMENT, 0);
    }
    if (std::getenv(kVariable) != nullptr && !StandIn()) StandIn() = std::make_unique<DemoInstrument>();
}

void LetTimePass(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
    if (StandIn()) StandIn()->Advance(std::chrono::duration<double>(time).count());
}
