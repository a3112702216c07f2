// What a host of ours reads of the plug-ins' messages: the lines its own
// thread made them print, and nothing of what other threads print meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "common/testing/CapturedOutput.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/ScopedEnvironment.h"
#include "tools/hostsupport/PluginMessageReading.h"

namespace {

const std::string kFound = "Found LSC-3648M (SN: 13-1208-042)\nFound LSC-3648M (SN: 13-1208-077)\n";

// Starts a new facade of the bundled instrument's cameras, which finds them
// and says so, and lets them go again.
int Start(vexlo::test::LoadedPlugin<CameraApi>& plugin) {
    CameraApi* camera = plugin.NewApi();
    camera->SetConfigPath(VEXLO_EXAMPLES_DIR "/camera.cfg");
    const int started = camera->Start();
    plugin.DeleteApi(camera);
    return started;
}

TEST(PluginMessageReadingTest, AThreadReadsWhatItsCallsPrintAndOtherThreadsKeepStandardOutput) {
    const vexlo::test::ScopedEnvironment simulation("VEXLO_SIMULATION", VEXLO_EXAMPLES_DIR "/instrument.json");
    vexlo::test::LoadedPlugin<CameraApi> plugin(VEXLO_CAMERA_PLUGIN);

    // A plain host's standard output gets the same bytes that a read gets.
    EXPECT_EQ(vexlo::test::PrintedBy([&] { EXPECT_EQ(Start(plugin), 0); }), kFound);

    // Reads while another thread prints, until both have done so many times.
    std::string read;
    int rounds = 0;
    std::atomic<int> lines{0};
    const std::string printed = vexlo::test::PrintedBy([&] {
        std::atomic<bool> talking{true};
        std::thread talker([&] {
            while (talking) {
                std::printf("talker line %d\n", lines + 1);
                std::fflush(stdout);
                ++lines;
                std::this_thread::yield();
            }
        });
        for (; rounds < 20 || lines < 200; ++rounds) {
            read += ReadPluginMessages([&] { EXPECT_EQ(Start(plugin), 0); });
        }
        talking = false;
        talker.join();
    });
    std::string expected;
    for (int round = 0; round < rounds; ++round) expected += kFound;
    EXPECT_EQ(read, expected) << "only the reading thread's messages, every one";
    std::string talked;
    for (int line = 1; line <= lines; ++line) talked += "talker line " + std::to_string(line) + "\n";
    EXPECT_EQ(printed, talked) << "the other thread's lines, all of them, and none of the plug-in's";
}

TEST(PluginMessageReadingTest, ANestedReadPutsTheOuterOneBack) {
    const vexlo::test::ScopedEnvironment simulation("VEXLO_SIMULATION", VEXLO_EXAMPLES_DIR "/instrument.json");
    vexlo::test::LoadedPlugin<CameraApi> plugin(VEXLO_CAMERA_PLUGIN);
    std::string inner;
    const std::string outer = ReadPluginMessages([&] {
        inner = ReadPluginMessages([&] { Start(plugin); });
        Start(plugin);
    });
    EXPECT_EQ(inner, kFound);
    EXPECT_EQ(outer, kFound);
    EXPECT_EQ(vexlo::test::PrintedBy([&] { Start(plugin); }), kFound) << "standard output again after the reads";
}

}  // namespace
