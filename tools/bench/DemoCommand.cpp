/*
 * Runs both plug-ins in one pass: the camera session opens, serves each channel and closes before
 * the stepper session starts. Run settles the configuration and the output folder before either
 * session opens, so a wrong folder costs no capture. Each channel's line is printed as a table and
 * written as a PNG, and the paths travel back to Run, which lists them once the motors have
 * stopped. A Failure at any step ends the demo there and leaves the plots already written in
 * place.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/CameraSession.h"
#include "tools/bench/CellTable.h"
#include "tools/bench/Commands.h"
#include "tools/bench/ExposureSetting.h"
#include "tools/bench/LinePlot.h"
#include "tools/bench/MotorMove.h"
#include "tools/bench/MotorState.h"
#include "tools/bench/StepperSession.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/LineReading.h"
#include "vexlo/StepperApi.h"

namespace fs = std::filesystem;

namespace {

BenchOptions DemoOptions(const BenchOptions& options) {
    BenchOptions demo = options;
    // Changes a copy, so the caller's options keep their empty config.
    if (demo.config.empty()) demo.config = LocateBenchFiles().demoFolder.string();
    std::error_code error;
    // With the error code a missing path answers false instead of throwing, so it ends in the same
    // Failure as a path to a file.
    if (!fs::is_directory(demo.config, error)) {
        throw Failure("the demo's --config names a folder holding camera.cfg and stepper.cfg; " + demo.config +
                      " is none");
    }
    return demo;
}

fs::path OutputFolder(const std::string& given) {
    if (!given.empty()) {
        std::error_code error;
        fs::create_directories(given, error);
        // A folder that already exists sets no error, though create_directories then returns
        // false; hence the error is tested and not the result.
        if (error) throw Failure("cannot create the folder " + given + ": " + error.message());
        return given;
    }
    std::string pattern = (fs::temp_directory_path() / "vexlo-demo-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X's, so it needs the string's own buffer, and
    // pattern names the new folder afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw Failure("cannot create a folder for the plots in " + pattern);
    return pattern;
}

// Long enough for the brightest pixels of the simulated line to clip.
constexpr double kExposureMs = 75.0;

std::vector<std::string> CaptureEveryChannel(const BenchOptions& options, const fs::path& folder) {
    CameraSession session(options);
    std::vector<std::string> plots;
    for (const ChannelLayout& channel : session.Layout()) {
        std::printf("\n");
        // The exposure has to be set before the capture it applies to, and the line is read only
        // after that capture.
        ApplyExposure(session.Api(), channel.channel, channel.module, kExposureMs);
        session.Capture(channel);
        const LineReading line = ReadLine(session.Api(), channel);
        PrintCellTable(line, stdout);
        // Named by identifier, so channel 2 becomes channel-2.png; a second run into the same
        // --out folder replaces it.
        plots.push_back((folder / ("channel-" + std::to_string(channel.channel) + ".png")).string());
        WritePlot(line, plots.back());
    }
    return plots;
}

void MoveEveryMotor(const BenchOptions& options) {
    StepperSession session(options);
    constexpr std::array kTargets{2.5, -1.0, 1.5, -0.5};
    std::size_t next = 0;
    for (int motor : session.Motors()) {
        StepperApi& stepper = session.Api();
        const MotorState state = ReadMotor(stepper, motor);
        MoveOutcome outcome;
        if (state.HasPositionRange()) {
            MoveRequest request;
            request.motor = motor;
            // next advances only for motors with a position range, so velocity-only motors use up
            // no target; a fifth motor with a range starts again at 2.5.
            request.target = kTargets[next++ % kTargets.size()];
            request.velocity = 120.0;
            request.acceleration = 36000.0;
            request.timeoutSeconds = 10.0;
            std::printf("\nmotor %d: to %.2f rev at up to %.0f rpm\n", motor, request.target, request.velocity);
            outcome = MoveMotor(stepper, request);
        } else {
            std::printf("\nmotor %d moves by velocity only: 60 rpm for 0.5 s\n", motor);
            outcome = SpinMotor(stepper, motor, 60.0, 0.5, 5.0);
        }
        // Comes before the outcome is judged, so a motor that was interrupted or timed out is
        // released as well.
        stepper.Disengage(motor);
        if (outcome.interrupted) throw Failure("interrupted while motor " + std::to_string(motor) + " moved");
        if (!outcome.stopped) throw Failure("motor " + std::to_string(motor) + " did not stop within the timeout");
        std::printf("motor %d stopped at %.4f rev after %.2f s\n", motor, outcome.position, outcome.seconds);
    }
}

void Run(const BenchOptions& given, const std::string& out) {
    const BenchOptions options = DemoOptions(given);
    // Read for the report alone; it is null when unset, which %s must not be given.
    const char* simulation = std::getenv("VEXLO_SIMULATION");
    const BenchFiles files = LocateBenchFiles();
    std::printf("camera plug-in %s\nstepper plug-in %s\n", files.cameraPlugin.c_str(), files.stepperPlugin.c_str());
    std::printf("simulated instrument %s\nconfiguration folder %s\n", simulation != nullptr ? simulation : "(none)",
                options.config.c_str());
    const fs::path folder = OutputFolder(out);
    const std::vector<std::string> plots = CaptureEveryChannel(options, folder);
    MoveEveryMotor(options);
    std::printf("\nplots of the lines with their cells and key points:\n");
    for (const std::string& plot : plots) std::printf("  %s\n", plot.c_str());
}

}  // namespace

void AddDemoCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run) {
    // The callback runs after this function has returned, so the option's text lives in a shared
    // pointer that both lambdas hold. options and run are held by reference and must outlive the
    // parsing and the stored run.
    auto out = std::make_shared<std::string>();
    CLI::App* command = parent.add_subcommand(
        "demo",
        "On the simulated instrument: start both plug-ins, capture and measure every channel, plot each line, "
        "move every motor");
    command->add_option("--out", *out, "folder for the plots (default: a new temporary folder)");
    command->callback([&options, &run, out] { run = [&options, out] { Run(options, *out); }; });
}
