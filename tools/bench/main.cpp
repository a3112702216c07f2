// The bench: loads the plug-ins as the instrument's host does and drives them
// against the virtual instrument, so a team can commission without hardware.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/CameraBench.h"
#include "tools/bench/DemoInstrument.h"
#include "tools/bench/PluginLibrary.h"
#include "tools/bench/StepperBench.h"
#include "vexlo/CameraApi.h"
#include "vexlo/StepperApi.h"

namespace fs = std::filesystem;

namespace {

void Usage() {
    std::printf(
        "usage: vexlo-bench demo [--keep DIR]\n"
        "  demo   start both plug-ins on the demo configuration against the virtual instrument,\n"
        "         capture, measure the sample cells, move the motors and save the configuration\n"
        "  --keep write the demo's files into DIR and keep them (default: a temporary folder)\n");
}

int Demo(const fs::path& folder) {
    const BenchFiles files = LocateBenchFiles();
    fs::create_directories(folder);
    for (const char* name : {"camera.cfg", "stepper.cfg"}) {
        fs::copy_file(files.demoFolder / name, folder / name, fs::copy_options::overwrite_existing);
    }
    DemoInstrument instrument;
    instrument.Describe();

    bool ok = true;
    {
        std::printf("\nloading %s\n", files.cameraPlugin.c_str());
        PluginLibrary library(files.cameraPlugin);
        std::unique_ptr<CameraApi> camera(library.Factory<GetCameraApiFunction>("GetCameraApi")());
        CameraBench bench(*camera);
        ok = bench.Start((folder / "camera.cfg").string()) && ok;
        bench.Capture(1, 10.0, {1, 2, 3, 4});
        bench.Capture(1, 40.0, {1, 2});
        bench.Capture(2, 25.0, {5, 6});
        bench.AddRegionAndSave(7, 1, 2700, 3000, (folder / "camera-saved.cfg").string());
    }
    {
        std::printf("\nloading %s\n", files.stepperPlugin.c_str());
        // The stepper plug-in's facade lives until the process ends, and its library stays loaded.
        static PluginLibrary library(files.stepperPlugin);
        static StepperApi* stepper = library.Factory<GetStepperApiFunction>("GetStepperApi")();
        StepperBench bench(*stepper);
        ok = bench.Start((folder / "stepper.cfg").string()) && ok;
        const auto advance = [&instrument](double seconds) { instrument.Advance(seconds); };
        bench.Run(1, 60.0, 0.0, 300, advance);
        bench.Run(2, 120.0, 2.5, 3000, advance);
        bench.Run(3, 90.0, -1.0, 3000, advance);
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
