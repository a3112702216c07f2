#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/DeviceModels/SimulatedInstrument.h"
#include "platform/VexloDeviceCommon/transports/BoardSources.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

// The simulated instrument of the process: when VEXLO_SIMULATION names an
// instrument description, it answers every connection that finds no installed
// transport provider, and puts its Phidgets boards into our layer; when it is
// unset it declines and connections go to the real buses.
// VEXLO_SIMULATION_TRACE=FILE writes the traffic with its devices to FILE.
//
// The description is read at the first open and the instrument lives until
// the process ends. A description that cannot be read or is not valid makes
// that and every later open throw std::runtime_error with the message that
// names the file, the key and what is wrong; no device is simulated then.
// The connection that is opening passes the error on to its caller, so a
// plug-in's Start fails with it.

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
        loaded.instrument = new SimulatedInstrument(ReadInstrumentDescription(path), trace);
    } catch (const std::exception& error) {
        loaded.error = error.what();
    }
    return loaded;
}

// Loads the instrument if need be (throws as above); null without a simulation.
SimulatedInstrument* Instrument() {
    static const Loaded loaded = Load();
    if (!loaded.error.empty()) throw std::runtime_error(loaded.error);
    return loaded.instrument;
}

std::optional<std::shared_ptr<platform::Transport>> OpenSimulatedTransport(const platform::TransportRequest& request) {
    SimulatedInstrument* instrument = Instrument();
    if (instrument == nullptr) return std::nullopt;
    return instrument->Open(request);
}

// Registered when the library that holds the models loads.
[[maybe_unused]] const bool registered = [] {
    platform::RegisterTransportSource(OpenSimulatedTransport);
    platform::RegisterBoardSource([] { Instrument(); });
    return true;
}();

}  // namespace

}  // namespace vexlo::models
