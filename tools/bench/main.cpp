// The bench: loads the plug-ins as the instrument's host does and drives them,
// so that an instrument can be commissioned camera by camera and motor by
// motor, on the hardware or on the simulated instrument.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "tools/bench/BenchOptions.h"
#include "tools/bench/Commands.h"
#include "tools/bench/Simulation.h"
#include "tools/bench/UnknownWords.h"
#include "tools/hostsupport/Failure.h"

namespace {

// Exit statuses: 0 done, 1 the work failed, 2 the command line is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& reason, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "vexlo-bench: %s\n", OneLine(reason).c_str());
    return status;
}

}  // namespace

// Only a wrongly written option table throws outside the two try blocks.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    BenchOptions options;
    if (argc > 0 && argv[0][0] != '\0') options.program = argv[0];
    CommandRun run;
    CLI::App app("Commissioning bench for the camera and stepper plug-ins", "vexlo-bench");
    app.footer(
        "Every command takes --config PATH and --simulate FILE (see vexlo-bench --help).\n"
        "Exit status: 0 done, 1 the work failed (the reason on standard error), 2 a wrong command line.");
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--config", options.config,
                   "configuration file, or a folder holding camera.cfg and stepper.cfg (default: the plug-in "
                   "searches for its file)");
    app.add_option("--simulate", options.simulate,
                   "instrument description: sets VEXLO_SIMULATION so that the plug-ins reach simulated devices");
    app.add_flag("--verbose", options.verbose, "show what the drivers print on finding their devices (\"Found ...\")");
    app.set_version_flag("--version", std::string("vexlo-bench ") + VEXLO_VERSION);

    AddDemoCommand(app, options, run);
    AddDoctorCommand(app, options, run);
    AddInitCommand(app, options, run);
    CLI::App* camera = app.add_subcommand("camera", "Camera plug-in: channels, captures, exposure, cells");
    camera->require_subcommand(1);
    AddCameraInfoCommand(*camera, options, run);
    AddCaptureCommand(*camera, options, run);
    AddRecordCommand(*camera, options, run);
    AddExposureCommand(*camera, options, run);
    AddRegionsCommand(*camera, options, run);
    AddSaveCommand(*camera, options, run);
    CLI::App* stepper = app.add_subcommand("stepper", "Stepper plug-in: motors, moves, engage, reset");
    stepper->require_subcommand(1);
    AddStepperInfoCommand(*stepper, options, run);
    AddMoveCommand(*stepper, options, run);
    AddJogCommand(*stepper, options, run);
    AddMotorSwitchCommands(*stepper, options, run);
    AddLiveCommand(app, options, run);
    // The commands took the footer above; this help lists those options itself.
    app.footer(
        "Every command takes the options above.\n"
        "Exit status: 0 done, 1 the work failed (the reason on standard error), 2 a wrong command line.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        // A mistyped word would otherwise show as a missing command or option.
        const std::string unknown = UnknownWord(app, argc, argv);
        return Fail((unknown.empty() ? std::string(error.what()) : unknown) + " (see --help)", kUsage);
    }
    try {
        SwitchOnSimulation(options.simulate, app.got_subcommand("demo"));
        run();
        return 0;
    } catch (const std::exception& error) {
        return Fail(error.what(), kFailed);
    }
}
