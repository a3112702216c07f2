#pragma once

#include <memory>

#include "platform/VexloDeviceCommon/Transport.h"

namespace vexlo::models {

// The simulated instrument of the process: when VEXLO_SIMULATION names an
// instrument description, every connection that finds no installed transport
// provider, and every Phidgets board of our layer, is served by the devices
// it describes; when it is unset there is none. VEXLO_SIMULATION_TRACE=FILE
// writes the traffic with those devices to FILE.
//
// The description is read at the first call and the instrument lives until
// the process ends. A description that cannot be read or is not valid makes
// this and every later call throw std::runtime_error with the message that
// names the file, the key and what is wrong; no device is simulated then.
// The connection that is opening passes the error on to its caller, so a
// plug-in's Start fails with it.

// Loads the instrument if need be (throws as above); null without a
// simulation or when the instrument has no such device.
std::shared_ptr<platform::Transport> OpenSimulatedTransport(const platform::TransportRequest& request);

// Loads the instrument if need be (throws as above); nothing without a simulation.
void LoadSimulation();

// Loads the instrument if need be (throws as above); whether there is one.
// Without one, connections go to the real buses.
bool SimulationActive();

}  // namespace vexlo::models
