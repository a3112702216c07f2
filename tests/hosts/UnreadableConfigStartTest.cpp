// Both plug-ins, loaded as a host loads them, pointed at configuration paths
// that cannot be a configuration: the start answers 1 at once and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <string>

#include "common/testing/CapturedOutput.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/SmallStackThread.h"
#include "common/testing/TemporaryFolder.h"
#include "vexlo/CameraApi.h"
#include "vexlo/StepperApi.h"

namespace {

class UnreadableConfigStartTest : public ::testing::Test {
protected:
    // What Start printed, after checking that it answered 1.
    template <class Api>
    static std::string FailedStart(Api* api, const std::string& path) {
        EXPECT_EQ(api->SetConfigPath(path), 0);
        const auto [status, printed] = vexlo::test::CapturedStdout([&] { return api->Start(); });
        EXPECT_EQ(status, 1);
        return printed;
    }

    // Both plug-ins refuse path with a message holding every one of parts.
    void ExpectBothRefuse(const std::string& path, std::initializer_list<std::string> parts) {
        const std::string cameraText = FailedStart(camera_.NewApi(), path);
        const std::string stepperText = FailedStart(stepper_.NewApi(), path);
        EXPECT_EQ(cameraText.rfind("Failed to start Camera manager.\n", 0), 0u) << cameraText;
        EXPECT_EQ(stepperText.rfind("Failed to start Stepper manager.\n", 0), 0u) << stepperText;
        for (const std::string& part : parts) {
            EXPECT_NE(cameraText.find(part), std::string::npos) << cameraText;
            EXPECT_NE(stepperText.find(part), std::string::npos) << stepperText;
        }
    }

    vexlo::test::LoadedPlugin<CameraApi> camera_{VEXLO_CAMERA_PLUGIN};
    vexlo::test::LoadedPlugin<StepperApi> stepper_{VEXLO_STEPPER_PLUGIN};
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
// nested deeply enough to exhaust one is refused as the parse reaches the
// first level too deep, whatever markup comes before it.
std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

TEST_F(UnreadableConfigStartTest, DeeplyNestedFileFailsOnASmallThreadStack) {
    const std::string levels = Repeated("\n<a>", 200) + Repeated("</a>", 200) + "</Config>";
    const std::pair<std::string, const char*> cases[] = {
        {"<Config><Controllers>" + Repeated("\n<Controller>", 30000), "\": line 100:"},
        // The file that crashed the hosts: the levels end with the file.
        {"<Connection><q\"x>" + Repeated("<a>", 300000), "\": line 1:"},
        {"<!DOCTYPE c \"x><Config>" + levels, "\": line 101:"},
        {"<!DOCTYPE c [ ' ]><Config>" + levels, "\": line 101:"},
    };
    for (const auto& [text, refusedAt] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        const std::string path = folder_.Write("config.cfg", text);
        vexlo::test::RunOnSmallStack([&, &refusedAt = refusedAt] {
            ExpectBothRefuse(path, {'"' + path + refusedAt, "100 levels"});
        });
    }
}

}  // namespace
