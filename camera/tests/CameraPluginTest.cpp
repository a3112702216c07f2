// The plug-in as a host uses it: loaded by path, reached through the one
// exported factory, with no camera attached.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera/CameraApi.h"
#include "common/testing/TemporaryFolder.h"

namespace {

using vexlo::test::TemporaryFolder;

// Two controllers, two channels and three regions: 10 on 0 to 100 and 11 on 200 to 350 for channel
// 1, 20 on the seven pixels from 1000 for channel 2. The lower-case "mightex" and "line" are there
// on purpose. An XML declaration has to be the very first thing in a document, so the text starts
// right after the opening parenthesis.
const char* const kConfig = R"(<?xml version="1.0"?>
<Config>
  <Controllers>
    <Controller>
      <Module>Mightex</Module>
      <Connection>SN-1</Connection>
      <Sensors>
        <Sensor>
          <SensorId>0</SensorId>
          <SensorType>Line</SensorType>
          <ChannelId>1</ChannelId>
          <Regions>
            <Region><CellId>10</CellId><RegionType>Line</RegionType><StartIndex>0</StartIndex><StopIndex>100</StopIndex></Region>
            <Region><CellId>11</CellId><RegionType>line</RegionType><StartIndex>200</StartIndex><StopIndex>350</StopIndex></Region>
          </Regions>
        </Sensor>
      </Sensors>
    </Controller>
    <Controller>
      <Module>mightex</Module>
      <Connection>SN-2</Connection>
      <Sensors>
        <Sensor>
          <SensorId>0</SensorId>
          <SensorType>Line</SensorType>
          <ChannelId>2</ChannelId>
          <Regions>
            <Region><CellId>20</CellId><RegionType>Line</RegionType><StartIndex>1000</StartIndex><StopIndex>1007</StopIndex></Region>
          </Regions>
        </Sensor>
      </Sensors>
    </Controller>
  </Controllers>
</Config>
)";

// Each test loads the library anew and owns the facades it makes. Calls return 0 when they went
// through and 1 when they could not, for instance because an identifier does not resolve; most
// results come back through pointers.
class CameraPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's undefined functions at load, so one that is missing
        // fails here and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the
        // reach of libraries loaded later, which leaves dlsym as the way in.
        library_ = ::dlopen(VEXLO_CAMERA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        factory_ = reinterpret_cast<GetCameraApiFunction>(::dlsym(library_, "GetCameraApi"));
        ASSERT_NE(factory_, nullptr) << ::dlerror();
    }
    void TearDown() override {
        // The facades go before the library is closed, because the code of their destructors lives
        // in it. GoogleTest runs TearDown even after a fatal failure in SetUp, hence the null
        // check that follows.
        for (CameraApi* api : apis_) delete api;
        if (library_ != nullptr) ::dlclose(library_);
    }

    // The factory hands over a raw pointer. Keeping it in apis_ makes the fixture its owner, so a
    // test must not delete what it gets from here.
    CameraApi* NewApi() { return apis_.emplace_back(factory_()); }

    // Runs the call and returns what it wrote to standard output. The flush pushes out text still
    // sitting in the stdio buffer before the capture ends; without it, output could be missed or
    // land in a later capture.
    template <class Call>
    static std::string Printed(Call call) {
        testing::internal::CaptureStdout();
        call();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // The default 7 marks slots not yet written. Where zeros or -1 are expected, a call that
    // leaves its buffer alone is noticed.
    static std::vector<int> Values(int count, int fill = 7) { return std::vector<int>(static_cast<std::size_t>(count), fill); }

    const TemporaryFolder folder_{"vexlo-plugin"};
    void* library_ = nullptr;
    GetCameraApiFunction factory_ = nullptr;
    std::vector<CameraApi*> apis_;
};

// Outputs are preset to -1. A count is a valid answer of 0 even now, while a lookup that finds
// nothing returns 1 and leaves the caller's variable as it was.
TEST_F(CameraPluginTest, BeforeStartNothingIsRegistered) {
    CameraApi* api = NewApi();
    int count = -1;
    EXPECT_EQ(api->GetChannelCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(api->CaptureFrame(1), 1);
    double ms = -1;
    EXPECT_EQ(api->GetExposureTime(1, &ms), 1);
    EXPECT_EQ(ms, -1);
    int width = -1;
    EXPECT_EQ(api->GetRegionWidth(10, &width), 1);
    EXPECT_NE(NewApi(), api) << "every call makes a facade of its own";
}

TEST_F(CameraPluginTest, EveryOperationWithCamerasAbsent) {
    const std::string path = folder_.Write("lab.cfg", kConfig);
    CameraApi* api = NewApi();

    // Configuration file and start-up.
    EXPECT_EQ(api->SetConfigPath("/nowhere/camera.cfg"), 0);
    // A missing file gives 1, whereas SetConfigPath above took a path that does not exist without
    // complaint. The successful search that follows also stores its path, since Start then reads
    // that file.
    EXPECT_EQ(api->FindConfigFile((folder_.Path() / "missing.cfg").string()), 1);
    EXPECT_EQ(api->FindConfigFile(path), 0);
    int result = -1;
    EXPECT_EQ(Printed([&] { result = api->Start(); }), "") << "absent Mightex cameras are not reported";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(api->ResetExposureTimes(), 0);
    const ConfigInfo info = api->GetConfigInfo();
    EXPECT_EQ(info.FormatVersion, 1);
    EXPECT_FALSE(info.Library.empty());
    int count = 0;
    EXPECT_EQ(api->GetChannelCount(&count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(api->GetRegionCount(&count), 0);
    EXPECT_EQ(count, 3);

    // Channels: the exposure pass left 10 ms, and a closed camera keeps it.
    double ms = 0;
    EXPECT_EQ(api->GetExposureTime(2, &ms), 0);
    EXPECT_EQ(ms, 10.0);
    // The call succeeds because channel 1 resolves, yet the exposure read back is still 10 ms. The
    // return value says nothing about whether a camera took the setting.
    EXPECT_EQ(api->SetExposureTime(1, 12.5), 0);
    EXPECT_EQ(api->GetExposureTime(1, &ms), 0);
    EXPECT_EQ(ms, 10.0);
    ms = -1;
    EXPECT_EQ(api->GetExposureTime(3, &ms), 1);
    EXPECT_EQ(ms, -1);
    // Here too a failure of the camera goes to standard output while the result is 0. Channel 3 is
    // not registered, so it gives 1 and prints nothing.
    EXPECT_EQ(Printed([&] { result = api->CaptureFrame(1); }), "GetFrameBufferCount error in capture frame! (-1)\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Printed([&] { result = api->CaptureFrame(3); }), "");
    EXPECT_EQ(result, 1);
    int value = -1;
    EXPECT_EQ(api->GetPixelCount(1, &value), 0);
    EXPECT_EQ(value, 0);
    // The caller has to provide room for the whole line of 3648 pixels. Without a capture they are
    // written as 0, unlike the -1 a region reports further down.
    std::vector<int> frame = Values(3648);
    EXPECT_EQ(api->GetFramePixels(1, frame.data()), 0);
    EXPECT_EQ(frame, Values(3648, 0));
    value = -1;
    EXPECT_EQ(api->GetSampleAverage(1, &value), 0);
    EXPECT_EQ(value, 0);
    value = -1;
    EXPECT_EQ(api->GetLeadInValue(2, &value), 0);
    EXPECT_EQ(value, 0);

    // Regions as configured, before any capture.
    EXPECT_EQ(api->GetRegionExposureTime(20, &ms), 0);
    EXPECT_EQ(ms, 10.0);
    EXPECT_EQ(api->SetRegionExposureTime(20, 5.0), 0);
    EXPECT_EQ(api->SetRegionExposureTime(99, 5.0), 1);
    int width = 0;
    EXPECT_EQ(api->GetRegionWidth(11, &width), 0);
    EXPECT_EQ(width, 150);
    // Sized to the width of region 20, 1007 - 1000 = 7, since the calls below get a bare pointer
    // and no length.
    std::vector<int> pixels = Values(7);
    EXPECT_EQ(api->GetRegionPixelIndices(20, pixels.data()), 0);
    EXPECT_EQ(pixels, (std::vector<int>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
    EXPECT_EQ(api->GetRegionPixels(20, pixels.data()), 0);
    EXPECT_EQ(pixels, Values(7, -1));
    value = -1;
    EXPECT_EQ(api->GetRegionSampleAverage(20, &value), 0);
    EXPECT_EQ(value, 0);
    int position = 9;
    EXPECT_EQ(api->GetRegionMinimum(10, &value, &position), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(api->GetRegionMaximum(10, &value, &position), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(api->GetRegionAverage(10, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(api->GetKeyPointCount(11, &count), 0);
    EXPECT_EQ(count, 16);
    std::vector<int> points = Values(16);
    EXPECT_EQ(api->GetKeyPointIndices(10, points.data()), 0);
    // Fifteen steps of 100 / 15 with the fraction cut off: id 2 is at 13.33 and gives 13, id 14 is
    // at 93.33 and gives 93.
    EXPECT_EQ(points, (std::vector<int>{0, 6, 13, 20, 26, 33, 40, 46, 53, 60, 66, 73, 80, 86, 93, 100}));
    EXPECT_EQ(api->GetKeyPointValues(11, points.data()), 0);
    EXPECT_EQ(points, Values(16, -1));
    EXPECT_EQ(api->GetKeyPointValue(11, 4, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(api->GetKeyPointIndex(11, 15, &value), 0);
    EXPECT_EQ(value, 350);

    // Region edits.
    EXPECT_EQ(api->RemoveRegion(11), 0);
    EXPECT_EQ(api->RemoveRegion(11), 0) << "no longer registered: nothing changes";
    EXPECT_EQ(api->GetRegionWidth(11, &width), 1);
    EXPECT_EQ(api->AddRegion(7, 1, 10, 20), 0);
    EXPECT_EQ(api->AddRegion(8, 99, 10, 20), 1);
    EXPECT_EQ(api->GetRegionCount(&count), 0);
    // 10, 20 and the new 7. The call for channel 99 added nothing.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(api->GetKeyPointCount(7, &count), 0);
    EXPECT_EQ(count, 0) << "an added region has no key points";
    // The last argument is an offset from the region's start. With the start at 10, offset 5 reads
    // back as 15, and offset 3 below as 13.
    EXPECT_EQ(api->AddKeyPoint(7, 0, 5), 0);
    EXPECT_EQ(api->GetKeyPointIndex(7, 0, &value), 0);
    EXPECT_EQ(value, 15);
    EXPECT_EQ(api->SetKeyPoint(7, 0, 3), 0);
    EXPECT_EQ(api->SetKeyPoint(7, 1, -11), 0) << "any offset; index -1 reads -1";
    EXPECT_EQ(api->GetKeyPointIndex(7, 0, &value), 0);
    EXPECT_EQ(value, 13);
    EXPECT_EQ(api->RemoveKeyPoint(7, 0), 0);
    // Emptied so that the reload further down can show that a load seeds sixteen points again,
    // whatever the region had when it was saved.
    EXPECT_EQ(api->ClearKeyPoints(10), 0);
    EXPECT_EQ(api->GetKeyPointCount(10, &count), 0);
    EXPECT_EQ(count, 0);

    // Saving elsewhere keeps the stored path; the saved file starts a new facade.
    const std::string copy = (folder_.Path() / "copy.cfg").string();
    EXPECT_EQ(api->SaveConfigAs(copy), 0);
    // Added between the two saves to tell the files apart: copy has 7, 10 and 20, and path has 30
    // as well. If SaveConfigAs had changed the stored path, copy would come back with four
    // regions.
    EXPECT_EQ(api->AddRegion(30, 2, 2000, 2010), 0);
    EXPECT_EQ(api->SaveConfig(), 0);
    for (const auto& [file, regions] : {std::pair{copy, 3}, std::pair{path, 4}}) {
        SCOPED_TRACE(file);
        CameraApi* reloaded = NewApi();
        reloaded->SetConfigPath(file);
        EXPECT_EQ(reloaded->Start(), 0);
        reloaded->GetChannelCount(&count);
        EXPECT_EQ(count, 2);
        reloaded->GetRegionCount(&count);
        EXPECT_EQ(count, regions);
        EXPECT_EQ(reloaded->GetRegionWidth(7, &width), 0);
        EXPECT_EQ(width, 10);
        EXPECT_EQ(reloaded->GetKeyPointCount(10, &count), 0);
        EXPECT_EQ(count, 16) << "key points are not saved; a load seeds them";
        EXPECT_EQ(reloaded->GetRegionPixelIndices(20, pixels.data()), 0);
        EXPECT_EQ(pixels[0], 1000);
    }

    EXPECT_EQ(api->ClearRegions(), 0);
    EXPECT_EQ(api->GetRegionCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(api->GetRegionWidth(10, &width), 1);
}

TEST_F(CameraPluginTest, AFailedStartIsReportedAndTheHostMayGoOn) {
    CameraApi* api = NewApi();
    api->SetConfigPath((folder_.Path() / "absent.cfg").string());
    int result = 0;
    const std::string printed = Printed([&] { result = api->Start(); });
    EXPECT_EQ(result, 1);
    // rfind with position 0 tests for a prefix. The text after the first line is left open and
    // shown if the check fails.
    EXPECT_EQ(printed.rfind("Failed to start Camera manager.\n", 0), 0u) << printed;
    int count = -1;
    api->GetChannelCount(&count);
    EXPECT_EQ(count, 0);

    // Saving raises rather than reporting a save that did not happen.
    EXPECT_THROW(api->SaveConfigAs((folder_.Path() / "no" / "such" / "camera.cfg").string()), std::runtime_error);
}

}  // namespace
