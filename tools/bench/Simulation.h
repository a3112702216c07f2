#pragma once

#include <string>

// The simulated instrument. The device-access library reads VEXLO_SIMULATION
// when connections open, so it has to be set before the plug-ins load.
//
// Sets VEXLO_SIMULATION to the file when one is given. Otherwise, with
// useBundled, a command that is meant to run without hardware (the demo) gets
// the bundled instrument unless the environment already names one.
void SwitchOnSimulation(const std::string& file, bool useBundled);
