// Both plug-ins, loaded as a host loads them, pointed at configuration paths
// that cannot be a configuration: the start answers 1 at once and says why.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <string>

#include "vexlo/CameraApi.h"
#include "common/testing/SmallStackThread.h"
#include "common/testing/TemporaryFolder.h"
#include "vexlo/StepperApi.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

template <class Factory>
Factory LoadFactory(const char* library, const char* name) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<Factory>(::dlsym(handle, name));
}

class UnreadableConfigStartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both stay loaded: stepper facades live until the process ends.
        camera_ = LoadFactory<GetCameraApiFunction>(VEXLO_CAMERA_PLUGIN, "GetCameraApi");
        stepper_ = LoadFactory<GetStepperApiFunction>(VEXLO_STEPPER_PLUGIN, "GetStepperApi");
    }
    void SetUp() override {
        ASSERT_NE(camera_, nullptr) << ::dlerror();
        ASSERT_NE(stepper_, nullptr) << ::dlerror();
    }

    // What Start printed, after checking that it answered 1.
    template <class Api>
    static std::string FailedStart(Api* api, const std::string& path) {
        EXPECT_EQ(api->SetConfigPath(path), 0);
        CaptureStdout();
        EXPECT_EQ(api->Start(), 1);
        std::fflush(stdout);
        return GetCapturedStdout();
    }

    // Both plug-ins refuse path with a message holding every one of parts.
    void ExpectBothRefuse(const std::string& path, std::initializer_list<std::string> parts) {
        CameraApi* camera = camera_();
        const std::string cameraText = FailedStart(camera, path);
        delete camera;
        // Hosts keep stepper facades until the process ends; held here they
        // stay reachable, as in a host, for the leak checker.
        const std::string stepperText = FailedStart(stepperFacades_.at(stepperCount_++) = stepper_(), path);
        EXPECT_EQ(cameraText.rfind("Failed to start Camera manager.\n", 0), 0u) << cameraText;
        EXPECT_EQ(stepperText.rfind("Failed to start Stepper manager.\n", 0), 0u) << stepperText;
        for (const std::string& part : parts) {
            EXPECT_NE(cameraText.find(part), std::string::npos) << cameraText;
            EXPECT_NE(stepperText.find(part), std::string::npos) << stepperText;
        }
    }

    static inline GetCameraApiFunction camera_ = nullptr;
    static inline GetStepperApiFunction stepper_ = nullptr;
    // Never destroyed, so that the pointers outlive the leak check at exit.
    static inline std::array<StepperApi*, 4> stepperFacades_{};
    static inline std::size_t stepperCount_ = 0;
    const vexlo::test::TemporaryFolder folder_{"vexlo-unreadable"};
};

TEST_F(UnreadableConfigStartTest, EndlessDeviceFails) { ExpectBothRefuse("/dev/zero", {"\"/dev/zero\"", "device"}); }

TEST_F(UnreadableConfigStartTest, FifoWithoutWriterFails) {
    const std::string fifo = (folder_.Path() / "config.cfg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ExpectBothRefuse(fifo, {'"' + fifo + '"', "FIFO"});
}

TEST_F(UnreadableConfigStartTest, NulCharacterReferenceFailsNamingTheKey) {
    const std::string path = folder_.Write("config.cfg", R"(<Config><Controllers><Controller>
<Module>Mightex</Module><Connection>13&#0;8-042</Connection><Sensors/><Drivers/>
</Controller></Controllers></Config>)");
    ExpectBothRefuse(path, {'"' + path + '"', "Connection", "U+0000"});
}

// Hosts start plug-ins on GUI and pool threads with small stacks; a file
// nested deeply enough to exhaust one is refused before it is read.
TEST_F(UnreadableConfigStartTest, DeeplyNestedFileFailsOnASmallThreadStack) {
    std::string text = "<Config><Controllers>";
    for (int i = 0; i < 30000; ++i) text += "\n<Controller>";
    const std::string path = folder_.Write("config.cfg", text);
    vexlo::test::RunOnSmallStack([&] { ExpectBothRefuse(path, {'"' + path + "\": line 100:", "100 levels"}); });
}

}  // namespace
