// The bench: loads the plug-ins as the instrument's host does and drives them
// against the simulated instrument of the bundled examples, so a team can
// commission without hardware.

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "camera/CameraApi.h"
#include "stepper/StepperApi.h"
#include "tools/bench/CameraBench.h"
#include "tools/bench/PluginLibrary.h"
#include "tools/bench/StepperBench.h"

namespace fs = std::filesystem;

namespace {

void Usage() {
    std::printf(
        "usage: vexlo-bench demo [--keep DIR]\n"
        "  demo   start both plug-ins on examples/camera.cfg and examples/stepper.cfg against the\n"
        "         instrument that examples/instrument.json describes (VEXLO_SIMULATION), capture,\n"
        "         measure the sample cells, move the motors and save the configuration\n"
        "  --keep write the demo's files into DIR and keep them (default: a temporary folder)\n");
}

int Demo(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* name : {"camera.cfg", "stepper.cfg"}) {
        fs::copy_file(fs::path(VEXLO_EXAMPLES_DIR) / name, folder / name, fs::copy_options::overwrite_existing);
    }
    const std::string instrument = (fs::path(VEXLO_EXAMPLES_DIR) / "instrument.json").string();
    // Read by the device-access library when the first connection opens.
    ::setenv("VEXLO_SIMULATION", instrument.c_str(), 1);
    std::printf("VEXLO_SIMULATION=%s\n", instrument.c_str());

    bool ok = true;
    {
        std::printf("\nloading %s\n", VEXLO_CAMERA_PLUGIN);
        PluginLibrary library(VEXLO_CAMERA_PLUGIN);
        std::unique_ptr<CameraApi> camera(library.Factory<GetCameraApiFunction>("GetCameraApi")());
        CameraBench bench(*camera);
        ok = bench.Start((folder / "camera.cfg").string()) && ok;
        bench.Capture(1, 10.0, {1, 2, 3});
        bench.Capture(1, 40.0, {1, 2});
        bench.Capture(2, 25.0, {4, 5, 6});
        bench.Capture(3, 20.0, {7, 8});
        bench.AddRegionAndSave(9, 1, 3130, 3430, (folder / "camera-saved.cfg").string());
    }
    {
        std::printf("\nloading %s\n", VEXLO_STEPPER_PLUGIN);
        // The stepper plug-in's facade lives until the process ends, and its library stays loaded.
        static PluginLibrary library(VEXLO_STEPPER_PLUGIN);
        static StepperApi* stepper = library.Factory<GetStepperApiFunction>("GetStepperApi")();
        StepperBench bench(*stepper);
        ok = bench.Start((folder / "stepper.cfg").string()) && ok;
        bench.Run(1, 60.0, 0.0, 300);
        bench.Run(2, 120.0, 2.5, 3000);
        bench.Run(3, 90.0, -1.0, 3000);
        bench.Run(4, 60.0, 0.5, 3000);
        bench.Run(5, 60.0, -0.5, 3000);
    }
    std::printf("\ndemo %s\n", ok ? "done" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "demo") {
        Usage();
        return command == "--help" || command == "-h" ? 0 : 2;
    }
    fs::path folder;
    bool keep = false;
    if (argc == 4 && std::string(argv[2]) == "--keep") {
        folder = argv[3];
        keep = true;
    } else if (argc != 2) {
        Usage();
        return 2;
    } else {
        std::string pattern = (fs::temp_directory_path() / "vexlo-demo-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    try {
        const int result = Demo(folder);
        if (keep) {
            std::printf("the demo's files are in %s\n", folder.c_str());
        } else {
            fs::remove_all(folder);
        }
        return result;
    } catch (const std::exception& error) {
        std::printf("vexlo-bench: %s\n", error.what());
        if (!keep) fs::remove_all(folder);
        return 1;
    }
}
