/*
 * Looks for both configuration files along the search path and checks the USB devices against what
 * it finds. One of the two files is enough; an empty path stands for the other all the way into
 * the report. With a simulated instrument set, the USB survey is left out and the command ends
 * after listing settings and files. Otherwise a nonzero result from the report becomes a Failure.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/doctor/DoctorReport.h"
#include "tools/doctor/UsbSurvey.h"
#include "tools/hostsupport/ConfigLocation.h"
#include "tools/hostsupport/Failure.h"

namespace {

void Run(const BenchOptions& options) {
    const std::string searchPath = CameraSearchPath();
    const std::vector<std::string> cameraPlaces = SearchedPlaces(ConfigName(options.config, "camera.cfg"), searchPath);
    const std::vector<std::string> stepperPlaces =
        SearchedPlaces(ConfigName(options.config, "stepper.cfg"), searchPath);
    const std::string camera = FirstFound(cameraPlaces);
    const std::string stepper = FirstFound(stepperPlaces);
    // Without either file there is nothing to check the devices against.
    if (camera.empty() && stepper.empty()) {
        throw Failure("no configuration found; looked for " + ListPlaces(cameraPlaces) + " and for " +
                      ListPlaces(stepperPlaces) + "; " + kConfigAdvice);
    }
    // The variable's presence decides, whatever its value.
    if (const char* simulation = std::getenv("VEXLO_SIMULATION"); simulation != nullptr) {
        std::printf(
            "VEXLO_SIMULATION: %s, so the plug-ins reach the simulated instrument it describes and no "
            "device on the bus\n",
            simulation);
        WriteSettings(stdout);
        std::printf("camera.cfg: %s\nstepper.cfg: %s\n", camera.empty() ? "not found" : camera.c_str(),
                    stepper.empty() ? "not found" : stepper.c_str());
        std::printf("next: unset VEXLO_SIMULATION to use the devices on the bus, and run this again\n");
        // Ends without a Failure even when one of the two files was not found.
        return;
    }
    if (WriteDoctorReport(camera, stepper, SurveyUsb(), stdout) != 0)
        throw Failure("a configuration entry has no usable device (see above)");
}

}  // namespace

void AddDoctorCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run) {
    CLI::App* command = parent.add_subcommand(
        "doctor", "Check the USB devices the plug-ins would use, this user's access to them, and the configuration");
    // The stored run keeps a reference to the caller's options and reads them only when called.
    command->callback([&] { run = [&options] { Run(options); }; });
}
