// An instrument host in miniature: loads the installed plug-ins by path, as
// the instrument's host does, starts each on the configuration file given,
// captures a frame on every channel and reads cell 1, and prints what it found.
//
//   vexlo-example-host CAMERA_CONFIG STEPPER_CONFIG
//
// Exits with 0 when both plug-ins loaded and started, 1 otherwise.

#include <dlfcn.h>
#include <vexlo/CameraApi.h>
#include <vexlo/StepperApi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// The plug-in's factory, or null after saying why there is none. The library
// stays loaded until the process ends.
template <class Factory>
Factory LoadFactory(const char* path, const char* name) {
    std::printf("loading %s\n", path);
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("  cannot load it: %s\n", ::dlerror());
        return nullptr;
    }
    void* factory = ::dlsym(library, name);
    if (factory == nullptr) std::printf("  it exports no %s\n", name);
    return reinterpret_cast<Factory>(factory);
}

bool RunCamera(const char* config) {
    const auto factory = LoadFactory<GetCameraApiFunction>(VEXLO_CAMERA_PLUGIN, "GetCameraApi");
    if (factory == nullptr) return false;
    const std::unique_ptr<CameraApi> camera(factory());

    const ConfigInfo info = camera->GetConfigInfo();
    std::printf("  device library: %s, configuration format %d, search path %s\n", info.Library.c_str(),
                info.FormatVersion, info.SearchPath.c_str());
    camera->SetConfigPath(config);
    const int started = camera->Start();
    int channels = 0;
    int regions = 0;
    camera->GetChannelCount(&channels);
    camera->GetRegionCount(&regions);
    std::printf("  Start(%s): %d; %d channels, %d regions\n", config, started, channels, regions);
    for (int channel = 1; channel <= channels; ++channel) {
        double ms = 0.0;
        if (camera->GetExposureTime(channel, &ms) != 0) continue;
        // A free-running camera has its first frame one exposure time after
        // the start; a capture sooner keeps the previous (here: no) frame.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms * 1.1 + 5.0));
        camera->CaptureFrame(channel);
        int average = 0;
        camera->GetSampleAverage(channel, &average);
        std::printf("  channel %d: exposure %.1f ms, sample average %d\n", channel, ms, average);
    }
    int minimum = 0, minimumAt = 0, average = 0;
    if (camera->GetRegionMinimum(1, &minimum, &minimumAt) == 0) {
        camera->GetRegionAverage(1, &average);
        std::printf("  cell 1: minimum %d at %d, average %d\n", minimum, minimumAt, average);
    }
    return started == 0;
}

bool RunStepper(const char* config) {
    const auto factory = LoadFactory<GetStepperApiFunction>(VEXLO_STEPPER_PLUGIN, "GetStepperApi");
    if (factory == nullptr) return false;
    // The host never destroys the stepper facade: it lives until the process ends.
    static StepperApi* const stepper = factory();

    stepper->SetConfigPath(config);
    const int started = stepper->Start();
    int motors = 0;
    stepper->GetMotorCount(&motors);
    std::printf("  Start(%s): %d; %d motors\n", config, started, motors);
    for (int motor = 1; motor <= motors; ++motor) {
        double revolutions = 0.0;
        if (stepper->GetCurrentPosition(motor, &revolutions) == 0) {
            std::printf("  motor %d: at %.3f revolutions\n", motor, revolutions);
        }
    }
    return started == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CAMERA_CONFIG STEPPER_CONFIG\n", argv[0]);
        return 2;
    }
    const bool camera = RunCamera(argv[1]);
    const bool stepper = RunStepper(argv[2]);
    return camera && stepper ? 0 : 1;
}
