#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "camera/CameraImpl.h"
#include "camera/tests/ConfigSpecs.h"
#include "camera/tests/FakeCameras.h"
#include "common/testing/CapturedOutput.h"
#include "common/testing/NothingFoundUtils.h"
#include "common/testing/ScopedCurrentPath.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using vexlo::test::CapturedStdout;
using vexlo::test::NothingFoundUtils;
using vexlo::test::ScopedCurrentPath;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

class CameraImplTest : public ::testing::Test {
protected:
    // Starts from the configuration and returns Start's result and what it printed.
    std::pair<int, std::string> Start(const std::vector<ControllerSpec>& controllers) {
        camera_.SetConfigPath(folder_.Write("camera.cfg", vexlo::test::CameraConfigXml(controllers)));
        return CapturedStdout([&] { return camera_.Start(); });
    }

    // Order matters: camera_ is built from the drivers of cameras_ and destroyed before it, and
    // the folder outlives both.
    const TemporaryFolder folder_{"vexlo-camera"};
    FakeCameras cameras_;
    CameraImpl camera_{GetConfigUtils(), cameras_.Drivers()};
};

TEST_F(CameraImplTest, StartReportsAFailureOnTwoLinesAndKeepsWhatWasBuilt) {
    // The last value in sensor 3 is SensorId 1, which stops the start at controller B. A is
    // complete, B is dropped after its channel 2 was registered, and C is not reached.
    const auto [result, printed] = Start({{"Mightex", "A", {{1, {{10, 0, 100}}}}},
                                          {"Mightex", "B", {{2, {}}, {3, {}, 1}}},
                                          {"Mightex", "C", {{4, {}}}}});
    EXPECT_EQ(result, 1);
    const std::string first = "Failed to start Camera manager.\n";
    ASSERT_EQ(printed.substr(0, first.size()), first);
    EXPECT_GT(printed.size(), first.size()) << "the C++ library's own out-of-range text follows";
    EXPECT_EQ(printed.find('\n', first.size()), std::string::npos) << "the text exactly as it stands: " << printed;

    // The exposure pass covers the identifiers registered so far.
    EXPECT_EQ(cameras_[0].exposuresSet, std::vector<double>{10.0});
    int count = 0;
    camera_.GetChannelCount(&count);
    // Channels 1 and 2. Channel 2 still counts although its controller is gone, which is why a
    // call for it returns 1 below.
    EXPECT_EQ(count, 2);
    double ms = -1;
    EXPECT_EQ(camera_.GetExposureTime(1, &ms), 0);
    EXPECT_EQ(ms, 10.0);
    EXPECT_EQ(camera_.GetExposureTime(2, &ms), 1);
    int width = 0;
    EXPECT_EQ(camera_.GetRegionWidth(10, &width), 0);
    EXPECT_EQ(width, 100);
}

TEST_F(CameraImplTest, ConfigurationErrorsArePrintedAsTheyStand) {
    // The file says "Point", but reading upper-cases texts, so the message shows POINT.
    const auto [result, printed] = Start({{"Mightex", "A", {{1, {{12, 0, 100, "Point"}}}}}});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed,
              "Failed to start Camera manager.\n"
              "Region with CellId 12 has RegionType \"POINT\"; only Line regions can be measured");

    // A message that ends its own line keeps it.
    NothingFoundUtils nothingFound;
    // No path is set, so Start searches, and these utils find nothing. They are passed by pointer
    // and declared first, so they outlive the object.
    CameraImpl fresh(&nothingFound, cameras_.Drivers());
    const auto [missing, report] = CapturedStdout([&] { return fresh.Start(); });
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(report, "Failed to start Camera manager.\nFailed to find config file.\n");
}

TEST_F(CameraImplTest, StartLoadsThePathInForceAndSearchesOnlyWithoutOne) {
    // The search finds "camera.cfg" (three channels) and "found.cfg" (two) in
    // one folder; "one.cfg" (one channel) lies elsewhere.
    const fs::path searched = folder_.Path() / "searched";
    // The empty folder cwd becomes both the current folder and XDG_CONFIG_HOME, so configuration
    // files of the machine running the test are not picked up from there; VEXLO_CONFIG_PATH leads
    // to the folder above, which holds both files.
    fs::create_directories(searched / "cwd");
    // One controller per channel, so the channel count after a start tells which file was loaded.
    auto write = [&](const fs::path& relative, int channels) {
        std::vector<ControllerSpec> controllers;
        for (int channel = 1; channel <= channels; ++channel) controllers.push_back({"Mightex", "A", {{channel, {}}}});
        return folder_.Write(relative, vexlo::test::CameraConfigXml(controllers));
    };
    write("searched/camera.cfg", 3);
    write("searched/found.cfg", 2);
    const std::string one = write("one.cfg", 1);
    const std::string absent = (folder_.Path() / "absent.cfg").string();
    const ScopedCurrentPath inCwd(searched / "cwd");
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", (searched / "cwd").string());
    const ScopedEnvironment list("VEXLO_CONFIG_PATH", searched.string());

    // An absent set path must fail with 0 channels: a search would have found camera.cfg and given
    // 3. The fields found and started are the expected results of FindConfigFile and Start, where
    // 0 is success.
    const struct {
        const char* name;
        std::optional<std::string> set;
        std::optional<std::string> find;
        int found, started, channels;
    } cases[] = {
        {"a wrong set path fails without a search", absent, std::nullopt, 0, 1, 0},
        {"a failed search keeps the set path", one, "missing.cfg", 1, 0, 1},
        {"a found file replaces the set path", absent, "found.cfg", 0, 0, 2},
        {"no path: camera.cfg is searched for", std::nullopt, std::nullopt, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraImpl camera(GetConfigUtils(), cameras_.Drivers());
        if (c.set) camera.SetConfigPath(*c.set);
        if (c.find) {
            EXPECT_EQ(camera.FindConfigFile(*c.find), c.found);
        }
        const auto [result, printed] = CapturedStdout([&] { return camera.Start(); });
        EXPECT_EQ(result, c.started);
        int count = -1;
        camera.GetChannelCount(&count);
        EXPECT_EQ(count, c.channels);
        if (c.started != 0) {
            EXPECT_EQ(printed.rfind("Failed to start Camera manager.\n", 0), 0u) << printed;
            EXPECT_NE(printed.find(*c.set), std::string::npos) << "the load of the set path failed: " << printed;
        }
    }
}

TEST_F(CameraImplTest, CaptureReportsCameraErrorsAndStillReturnsDone) {
    // Each case's camera holds a frame of its own generation; only a fetch
    // that answers 0 publishes it, a failed one leaves the latest frame.
    const struct {
        const char* name;
        int frameCountResult, waiting, newFramesResult;
        std::string printed;
        bool fetched, published;
    } cases[] = {
        {"no frame waiting", 0, 0, 0, "", false, false},
        {"frame count fails", -1, 1, 0, "GetFrameBufferCount error in capture frame! (-1)\n", false, false},
        {"one frame", 0, 1, 0, "", true, true},
        {"transfer fails", 0, 3, 5, "GetNewFrames error in CaptureFrame! (5)\n", true, false},
        {"one frame after a failed one", 0, 1, 0, "", true, true},
        {"transfer fails again", 0, 1, 6, "GetNewFrames error in CaptureFrame! (6)\n", true, false},
    };
    ASSERT_EQ(Start({{"Mightex", "A", {{1, {{10, 100, 103}}}}}}).first, 0);
    FakeCameraState& camera = cameras_[0];
    int generation = 0, latest = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera.frameCountResult = c.frameCountResult;
        camera.framesWaiting = c.waiting;
        camera.newFramesResult = c.newFramesResult;
        camera.frame.values[FrameRecord::kSampleAverage] = ++generation;
        camera.frame.values[FrameRecord::kPixelCountPos] = FrameRecord::kPixelCount;
        std::fill_n(camera.frame.Pixels() + 100, 3, generation * 10);
        const int before = camera.newFramesCalls;

        const auto [result, printed] = CapturedStdout([&] { return camera_.CaptureFrame(1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(camera.newFramesCalls, before + (c.fetched ? 1 : 0));
        if (c.published) latest = generation;

        int sample = -1, regionSample = -2, average = 0;
        camera_.GetSampleAverage(1, &sample);
        camera_.GetRegionSampleAverage(10, &regionSample);
        camera_.GetRegionAverage(10, &average);
        EXPECT_EQ(regionSample, sample);
        EXPECT_EQ(sample, latest);
        if (latest > 0) {
            EXPECT_EQ(average, latest * 10) << "regions point at the latest frame";
        }
        std::vector<int> pixels(FrameRecord::kPixelCount);
        camera_.GetFramePixels(1, pixels.data());
        EXPECT_EQ(pixels[100], latest * 10);
    }
    int count = 0;
    camera_.GetPixelCount(1, &count);
    EXPECT_EQ(count, 3648);
}

TEST_F(CameraImplTest, ExposureReachesTheCameraOfTheChannelOrOfTheRegion) {
    ASSERT_EQ(Start({{"Mightex", "A", {{1, {}}}}, {"Alphalas", "B", {{2, {{20, 0, 10}}}}}}).first, 0);
    EXPECT_EQ(cameras_[0].exposuresSet, std::vector<double>{10.0});
    EXPECT_EQ(cameras_[1].exposuresSet, std::vector<double>{10.0});

    // A region has no exposure of its own; the call reaches the camera of channel 2. The later 4.0
    // for channel 1 leaves this 2.5 alone.
    EXPECT_EQ(camera_.SetRegionExposureTime(20, 2.5), 0);
    double ms = 0;
    EXPECT_EQ(camera_.GetExposureTime(2, &ms), 0);
    EXPECT_EQ(ms, 2.5);
    EXPECT_EQ(camera_.SetExposureTime(1, 4.0), 0);
    EXPECT_EQ(camera_.GetRegionExposureTime(20, &ms), 0);
    EXPECT_EQ(ms, 2.5);
    EXPECT_EQ(camera_.SetRegionExposureTime(21, 1.0), 1);

    EXPECT_EQ(camera_.ResetExposureTimes(), 0);
    EXPECT_EQ(cameras_[0].exposure, 10.0);
    EXPECT_EQ(cameras_[1].exposure, 10.0);
}

TEST_F(CameraImplTest, TheExposurePassVisitsOneToTheChannelCount) {
    // Two channels are registered, so the pass asks for 1 and 2. Neither exists here, so no camera
    // gets an exposure, and Start still succeeds.
    ASSERT_EQ(Start({{"Mightex", "A", {{5, {}}}}, {"Mightex", "B", {{7, {}}}}}).first, 0);
    EXPECT_TRUE(cameras_[0].exposuresSet.empty());
    EXPECT_TRUE(cameras_[1].exposuresSet.empty());
}

TEST_F(CameraImplTest, AChannelWithoutCameraRefusesCameraWorkButAnswersFromItsFrame) {
    // No fake driver answers to Simulator, so the controller is kept without a camera.
    ASSERT_EQ(Start({{"Simulator", "A", {{1, {{10, 0, 4}}}}}}).first, 0);
    double ms = -1;
    EXPECT_EQ(camera_.GetExposureTime(1, &ms), 1);
    // A refused call leaves the output as it was.
    EXPECT_EQ(ms, -1);
    EXPECT_EQ(camera_.SetExposureTime(1, 3.0), 1);
    EXPECT_EQ(camera_.CaptureFrame(1), 1);
    EXPECT_EQ(camera_.GetRegionExposureTime(10, &ms), 1);
    EXPECT_EQ(camera_.SetRegionExposureTime(10, 3.0), 1);

    int value = -1;
    EXPECT_EQ(camera_.GetPixelCount(1, &value), 0);
    // The pixel count comes from the frame, which no capture has filled; the width below comes
    // from the range, 4 - 0.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(camera_.GetLeadInValue(1, &value), 0);
    EXPECT_EQ(camera_.GetRegionWidth(10, &value), 0);
    EXPECT_EQ(value, 4);

    // Saving writes the controller back, so nothing of the file is lost.
    const std::string saved = (folder_.Path() / "saved.cfg").string();
    EXPECT_EQ(camera_.SaveConfigAs(saved), 0);
    CameraImpl reloaded(GetConfigUtils(), cameras_.Drivers());
    reloaded.SetConfigPath(saved);
    EXPECT_EQ(reloaded.Start(), 0);
    EXPECT_EQ(reloaded.GetRegionWidth(10, &value), 0);
    EXPECT_EQ(value, 4);
}

TEST_F(CameraImplTest, SaveFailuresAndRegionErrorsReachTheHost) {
    CameraImpl unnamed(GetConfigUtils(), cameras_.Drivers());
    EXPECT_THROW(unnamed.SaveConfig(), std::runtime_error);
    // The folder "no" does not exist, and saving does not create it.
    EXPECT_THROW(unnamed.SaveConfigAs((folder_.Path() / "no" / "camera.cfg").string()), std::runtime_error);

    ASSERT_EQ(Start({{"Mightex", "A", {{1, {{10, 0, 100}}}}}}).first, 0);
    int index = 0;
    // A configured region has key points 0 to 15, so 16 is out of range until AddKeyPoint creates
    // it below. 3647 lies outside the region's 0 to 100, which is accepted.
    EXPECT_THROW(camera_.GetKeyPointIndex(10, 16, &index), std::out_of_range);
    EXPECT_EQ(camera_.SetKeyPoint(99, 16, 3), 1) << "no such region";
    EXPECT_EQ(camera_.AddKeyPoint(10, 16, 3647), 0);
    EXPECT_EQ(camera_.GetKeyPointIndex(10, 16, &index), 0);
    EXPECT_EQ(index, 3647);
    // The line ends at 3648, so 3700 is refused and no region is registered.
    EXPECT_EQ(camera_.AddRegion(11, 1, 3000, 3700), 1);
    int count = 0;
    camera_.GetRegionCount(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(camera_.RemoveRegion(11), 0) << "not registered: nothing to do";
    camera_.GetRegionCount(&count);
    EXPECT_EQ(count, 1);
}

}  // namespace
