#include "platform/DeviceModels/Simulation.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/DeviceModels/SimulatedInstrument.h"

namespace vexlo::models {

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

struct Loaded {
    SimulatedInstrument* instrument = nullptr;
    std::string error;
};

Loaded Load() {
    Loaded loaded;
    const char* path = Variable("VEXLO_SIMULATION");
    if (path == nullptr) return loaded;
    try {
        std::shared_ptr<TrafficTrace> trace;
        if (const char* tracePath = Variable("VEXLO_SIMULATION_TRACE"))
            trace = std::make_shared<TrafficTrace>(tracePath);
        // Devices stay for the life of the process, as the hardware does;
        // connections of plug-ins that are never destroyed still reach them.
        loaded.instrument = new SimulatedInstrument(ReadInstrumentDescription(path), std::move(trace));
    } catch (const std::exception& error) {
        loaded.error = error.what();
    }
    return loaded;
}

SimulatedInstrument* Instrument() {
    static const Loaded loaded = Load();
    if (!loaded.error.empty()) throw std::runtime_error(loaded.error);
    return loaded.instrument;
}

}  // namespace

std::shared_ptr<platform::Transport> OpenSimulatedTransport(const platform::TransportRequest& request) {
    SimulatedInstrument* instrument = Instrument();
    return instrument != nullptr ? instrument->Open(request) : nullptr;
}

void LoadSimulation() { Instrument(); }

bool SimulationActive() { return Instrument() != nullptr; }

}  // namespace vexlo::models
