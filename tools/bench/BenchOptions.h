#pragma once

#include <string>

// What every command takes.
struct BenchOptions {
    // A configuration file, or a folder holding the plug-in's default file;
    // empty: the plug-in searches for its default file.
    std::string config;
    // An instrument description for the device-access library's simulation.
    std::string simulate;
    // Pass on the drivers' "Found ..." lines of a start.
    bool verbose = false;
    // The bench as it was run (argv[0]), for the commands it suggests, so
    // that they run when pasted where this one ran.
    std::string program = "vexlo-bench";
};
