#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "vexlo/CameraApi.h"
#include "vexlo/StepperApi.h"

namespace vexlo::test {

// Runs body in a process of its own and fails when it fails, dies or takes
// longer than a minute. The device-access library reads VEXLO_SIMULATION
// once per process, so every description needs a fresh one; the child's
// failures are reported by GoogleTest as it finds them.
inline void InOwnProcess(const std::function<void()>& body) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);
        body();
        std::fflush(stdout);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the host died of signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "the host failed";
}

// A plug-in loaded as a host loads it: by path, through its one export.
template <class Api, class Factory>
Api* LoadPlugin(const char* path, const char* factory) {
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << ::dlerror();
    if (library == nullptr) return nullptr;
    auto make = reinterpret_cast<Factory>(::dlsym(library, factory));
    EXPECT_NE(make, nullptr) << ::dlerror();
    return make != nullptr ? make() : nullptr;
}

inline CameraApi* LoadCamera() {
    return LoadPlugin<CameraApi, GetCameraApiFunction>(VEXLO_CAMERA_PLUGIN, "GetCameraApi");
}
inline StepperApi* LoadStepper() {
    return LoadPlugin<StepperApi, GetStepperApiFunction>(VEXLO_STEPPER_PLUGIN, "GetStepperApi");
}

// Starts the facade on the file and answers Start's status and what it printed.
template <class Api>
std::pair<int, std::string> Start(Api& api, const std::string& path) {
    api.SetConfigPath(path);
    testing::internal::CaptureStdout();
    const int status = api.Start();
    std::fflush(stdout);
    return {status, testing::internal::GetCapturedStdout()};
}

}  // namespace vexlo::test
