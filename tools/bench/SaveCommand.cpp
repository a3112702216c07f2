/*
 * Adds the command that starts the camera plug-in and saves its running configuration without
 * editing it. Parsing stores a closure in run; calling it opens the session, saves, and prints the
 * path that SaveRunningConfig returns.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/bench/ConfigSaving.h"

namespace {

void Run(const BenchOptions& options, const std::string& as) {
    CameraSession session(options);
    std::printf("saved to %s\n", SaveRunningConfig(session, as).c_str());
}

}  // namespace

void AddSaveCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run) {
    // Shared with the closures, because the option is written during parsing, after this function
    // has returned.
    auto as = std::make_shared<std::string>();
    CLI::App* command = camera.add_subcommand(
        "save", "Start the camera plug-in and write its running configuration back (SaveConfig, or SaveConfigAs)");
    command->add_option("--as", *as, "write to this file instead of the one it started from");
    command->callback([&options, &run, as] { run = [&options, as] { Run(options, *as); }; });
}
