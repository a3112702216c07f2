#include "tools/bench/Simulation.h"

#include <cstdlib>
#include <thread>

#include "tools/bench/DemoInstrument.h"

namespace {

constexpr const char* kVariable = "VEXLO_SIMULATION";

// The in-process instrument that answers while VEXLO_SIMULATION is set. It is
// never destroyed: the plug-ins' connections to it last until the process
// ends, and the layers it registers with go before static objects do.
DemoInstrument* standIn = nullptr;

}  // namespace

void SwitchOnSimulation(const std::string& file, bool useBundled) {
    if (!file.empty()) {
        ::setenv(kVariable, file.c_str(), 1);
    } else if (useBundled) {
        ::setenv(kVariable, VEXLO_BUNDLED_INSTRUMENT, 0);
    }
    if (std::getenv(kVariable) != nullptr && standIn == nullptr) standIn = new DemoInstrument();
}

void LetTimePass(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
    if (standIn != nullptr) standIn->Advance(std::chrono::duration<double>(time).count());
}
