#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/testing/CapturedOutput.h"
#include "common/testing/LoadedPlugin.h"
#include "vexlo/CameraApi.h"
#include "vexlo/StepperApi.h"

#ifdef VEXLO_COVERAGE
extern "C" void __gcov_dump();
#endif

namespace vexlo::test {

// Runs body in a process of its own and fails when it fails, dies or takes
// longer than a minute. The device-access library reads VEXLO_SIMULATION
// once per process, so every description needs a fresh one; the child's
// failures are reported by GoogleTest as it finds them. Only the child's own
// count: a test that failed before still runs its later bodies cleanly.
inline void InOwnProcess(const std::function<void()>& body) {
    std::fflush(stdout);
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    const int partsBefore = result.total_part_count();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);
        body();
        std::fflush(stdout);
        bool failed = false;
        for (int part = partsBefore; part < result.total_part_count(); ++part)
            failed = failed || result.GetTestPartResult(part).failed();
#ifdef VEXLO_COVERAGE
        __gcov_dump();  // _exit leaves without writing what the child ran
#endif
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the host died of signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "the host failed";
}

// The plug-ins loaded as a host loads them, once per process: a camera
// facade for the caller to delete, a stepper facade kept until the process
// ends.
inline CameraApi* LoadCamera() {
    static auto* plugin = new LoadedPlugin<CameraApi>(VEXLO_CAMERA_PLUGIN);
    return plugin->Factory()();
}
inline StepperApi* LoadStepper() {
    static auto* plugin = new LoadedPlugin<StepperApi>(VEXLO_STEPPER_PLUGIN);
    return plugin->NewApi();
}

// Motor 1's velocity into velocity; answers the status and what the plug-in printed.
inline std::pair<int, std::string> Velocity(StepperApi& stepper, double& velocity) {
    return CapturedStdout([&] { return stepper.GetVelocity(1, &velocity); });
}

// Starts the facade on the file and answers Start's status and what it printed.
template <class Api>
std::pair<int, std::string> Start(Api& api, const std::string& path) {
    api.SetConfigPath(path);
    return CapturedStdout([&] { return api.Start(); });
}

}  // namespace vexlo::test
