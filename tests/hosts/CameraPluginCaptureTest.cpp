// A capture end to end: a Mightex camera model on the bus, the plug-in
// loaded as a host loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/testing/ScriptedTransport.h"
#include "protocols/MightexProtocol.h"
#include "vexlo/CameraApi.h"

namespace {

using vexlo::test::TemporaryFolder;

// The Module in capitals: the plug-in reads it without regard to case.
const std::string kConfig =
    vexlo::test::CameraConfigXml({{"MIGHTEX", "SN-1", {{1, {{10, 100, 105, "Line"}, {11, 3640, 3643, "Line"}}}}}});

constexpr int kFirstPixelWord = 32;

// One Mightex camera "SN-1" on the bus with a frame waiting, and the plug-in
// started on kConfig; the test deletes the facade itself, as a host does.
struct OneMightexStarted {
    OneMightexStarted() {
        mightex.SetFramesWaiting(1);
        api->SetConfigPath(folder.Write("camera.cfg", kConfig));
        vexlo::test::PrintedBy([&] { EXPECT_EQ(api->Start(), 0); });
    }

    const TemporaryFolder folder{"vexlo-capture"};
    vexlo::models::MightexModel mightex{"SN-1"};
    vexlo::platform::ScopedTransportProvider provider{mightex.Provider()};
    const vexlo::test::LoadedPlugin<CameraApi> plugin{VEXLO_CAMERA_PLUGIN};
    CameraApi* api = plugin.Factory()();
};

TEST(CameraPluginCaptureTest, ACaptureDeliversPixelsStatisticsAndKeyPointValues) {
    const TemporaryFolder folder("vexlo-capture");
    const std::string path = folder.Write("camera.cfg", kConfig);

    // The connection must be serial "SN-1"; the script sits behind the second device.
    using vexlo::models::MightexModel;
    MightexModel other("SN-0", "LINE-3648", 1);
    MightexModel mightex("SN-1", "LINE-3648", 2);
    mightex.SetFramesWaiting(1);
    vexlo::platform::ScopedTransportProvider provider(MightexModel::Provider({&other, &mightex}));
    const int line[] = {5, 9, 9, 2, 2, 77};
    for (int i = 0; i < 6; ++i) mightex.SetWord(kFirstPixelWord + 100 + i, static_cast<std::uint16_t>(line[i]));
    for (int i = 0; i < 3; ++i) mightex.SetWord(kFirstPixelWord + 3640 + i, static_cast<std::uint16_t>(60000 + i));
    for (int word = 16; word <= 28; ++word) mightex.SetWord(word, 13);

    // The test deletes the facade itself, as a host does.
    const vexlo::test::LoadedPlugin<CameraApi> plugin(VEXLO_CAMERA_PLUGIN);
    CameraApi* api = plugin.Factory()();
    api->SetConfigPath(path);

    EXPECT_EQ(vexlo::test::PrintedBy([&] {
                  EXPECT_EQ(api->Start(), 0);
                  EXPECT_EQ(api->CaptureFrame(1), 0);
              }),
              "Found LINE-3648 (SN: SN-1)\n");
    EXPECT_EQ(mightex.ExposureWord(), 100) << "the exposure pass set 10 ms";

    int value = 0, position = 0;
    EXPECT_EQ(api->GetPixelCount(1, &value), 0);
    EXPECT_EQ(value, 3648);
    std::vector<int> frame(3648);
    EXPECT_EQ(api->GetFramePixels(1, frame.data()), 0);
    EXPECT_EQ(std::vector<int>(frame.begin() + 100, frame.begin() + 106), std::vector<int>(line, line + 6));
    EXPECT_EQ(frame[3642], 60002);
    int sample = 0;
    EXPECT_EQ(api->GetSampleAverage(1, &sample), 0);
    EXPECT_EQ(sample, 13);
    EXPECT_EQ(api->GetRegionSampleAverage(10, &value), 0);
    EXPECT_EQ(value, sample);

    std::vector<int> pixels(5);
    EXPECT_EQ(api->GetRegionPixels(10, pixels.data()), 0);
    EXPECT_EQ(pixels, (std::vector<int>{5, 9, 9, 2, 2}));
    EXPECT_EQ(api->GetRegionMaximum(10, &value, &position), 0);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(api->GetRegionMinimum(10, &value, &position), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(api->GetRegionAverage(10, &value), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(api->GetRegionMinimum(11, &value, &position), 0);
    EXPECT_EQ(value, 60000) << "each region its own statistics";
    EXPECT_EQ(api->GetRegionAverage(11, &value), 0);
    EXPECT_EQ(value, 60001);

    // Width 5: offsets 0 0 0 1 1 1 2 2 2 3 3 3 4 4 4 5; the last one is pixel 105.
    std::vector<int> points(16);
    EXPECT_EQ(api->GetKeyPointValues(10, points.data()), 0);
    EXPECT_EQ(points, (std::vector<int>{5, 5, 5, 9, 9, 9, 9, 9, 9, 2, 2, 2, 2, 2, 2, 77}));
    EXPECT_EQ(api->GetKeyPointValue(10, 15, &value), 0);
    EXPECT_EQ(value, 77);

    // A region added now has no pixels until the next capture.
    EXPECT_EQ(api->AddRegion(12, 1, 100, 102), 0);
    EXPECT_EQ(api->GetRegionAverage(12, &value), 0);
    EXPECT_EQ(value, -1);
    mightex.SetWord(kFirstPixelWord + 101, 11);
    EXPECT_EQ(api->CaptureFrame(1), 0);
    EXPECT_EQ(api->GetRegionAverage(12, &value), 0);
    EXPECT_EQ(value, 8);

    // An exposure time between tenths is sent truncated (123) and the frames
    // that carry that word align: the host gets the new frame, nothing printed.
    EXPECT_EQ(api->SetExposureTime(1, 12.34), 0);
    EXPECT_EQ(mightex.ExposureWord(), 123);
    mightex.SetWord(kFirstPixelWord + 100, 4321);
    EXPECT_EQ(vexlo::test::CapturedStdout([&] { return api->CaptureFrame(1); }), std::pair(0, std::string()));
    EXPECT_EQ(api->GetFramePixels(1, frame.data()), 0);
    EXPECT_EQ(frame[100], 4321);
    double ms = 0;
    EXPECT_EQ(api->GetExposureTime(1, &ms), 0);
    EXPECT_EQ(ms, 12.34);

    delete api;
    EXPECT_FALSE(mightex.Connected()) << "destroying the facade closes the camera";
}

// A camera that missed an exposure command gets it again ahead of the next
// frame, so the frames match the exposure the host set; a camera that got it
// never sees it twice.
TEST(CameraPluginCaptureTest, AnExposureTheCameraMissedIsSentAgainBeforeTheNextFrame) {
    OneMightexStarted host;
    vexlo::models::MightexModel& mightex = host.mightex;
    CameraApi* api = host.api;
    const auto exposureCommands = [&] {
        int sent = 0;
        for (const auto& packet : mightex.Written()) sent += packet.bytes.at(0) == MightexProtocol::kExposure;
        return sent;
    };

    mightex.ClearWritten();
    mightex.FailWrites(1, vexlo::platform::kIoError);
    EXPECT_EQ(api->SetExposureTime(1, 20.0), 0);
    EXPECT_EQ(mightex.ExposureWord(), 100) << "the camera kept 10 ms";
    const int beforeCapture = exposureCommands();
    for (int capture = 1; capture <= 2; ++capture) {
        SCOPED_TRACE(capture);
        EXPECT_EQ(vexlo::test::CapturedStdout([&] { return api->CaptureFrame(1); }), std::pair(0, std::string()));
        EXPECT_EQ(mightex.ExposureWord(), 200);
        EXPECT_EQ(exposureCommands(), beforeCapture + 1) << "sent again once, ahead of the first frame only";
    }
    const std::vector<std::uint8_t> restart{MightexProtocol::kControl, 0x01, 0x01, 0x00};
    const auto written = mightex.Written();
    const auto isExposure = [](const auto& packet) { return packet.bytes.at(0) == MightexProtocol::kExposure; };
    const auto failed = std::find_if(written.begin(), written.end(), isExposure);
    ASSERT_NE(failed, written.end());
    const auto resent = std::find_if(failed + 1, written.end(), isExposure);
    ASSERT_NE(resent, written.end());
    ASSERT_NE(resent + 1, written.end());
    EXPECT_EQ((resent + 1)->bytes, restart) << "the exposure goes out before the exposure restarts";

    mightex.ClearWritten();
    EXPECT_EQ(api->SetExposureTime(1, 30.0), 0);
    EXPECT_EQ(vexlo::test::CapturedStdout([&] { return api->CaptureFrame(1); }), std::pair(0, std::string()));
    EXPECT_EQ(exposureCommands(), 1) << "an exposure that went out is not sent again";
    delete api;
}

// Every region of every frame answers the statistics of its own pixels,
// with a handful of regions and with hundreds (the channel summarises few
// regions in its pass over the samples and many from the converted line),
// tiling the line and overlapping; two frames in turn, so that an answer or
// a pixel left from an earlier frame shows.
TEST(CameraPluginCaptureTest, EveryRegionAnswersItsOwnFrameWithFewOrManyRegions) {
    OneMightexStarted host;
    vexlo::models::MightexModel& mightex = host.mightex;
    CameraApi* api = host.api;

    std::vector<std::vector<int>> frames(2, std::vector<int>(3648));
    for (int i = 0; i < 3648; ++i) {
        frames[0][static_cast<std::size_t>(i)] = i % 97 == 0 ? 65535 : (i * 7919 + 17) % 60000;
        frames[1][static_cast<std::size_t>(i)] = 4000 - i;
    }
    for (const int tiles : {4, 31, 32, 400}) {
        SCOPED_TRACE(tiles);
        ASSERT_EQ(api->ClearRegions(), 0);
        std::vector<std::pair<int, int>> ranges;
        for (int r = 0; r < tiles; ++r) ranges.emplace_back(r * 3648 / tiles, (r + 1) * 3648 / tiles);
        ranges.emplace_back(1000, 2000);
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            ASSERT_EQ(api->AddRegion(static_cast<int>(r), 1, ranges[r].first, ranges[r].second), 0);
        }
        for (const int f : {0, 1, 0}) {
            const std::vector<int>& frame = frames[static_cast<std::size_t>(f)];
            for (int i = 0; i < 3648; ++i) {
                mightex.SetWord(kFirstPixelWord + i, static_cast<std::uint16_t>(frame[static_cast<std::size_t>(i)]));
            }
            ASSERT_EQ(api->CaptureFrame(1), 0);
            std::vector<int> pixels(3648);
            api->GetFramePixels(1, pixels.data());
            EXPECT_EQ(pixels, frame);
            int wrong = 0;
            for (std::size_t r = 0; r < ranges.size(); ++r) {
                const auto [start, stop] = ranges[r];
                const auto first = frame.begin() + start, last = frame.begin() + stop;
                const auto lowest = std::min_element(first, last), highest = std::max_element(first, last);
                long long sum = 0;
                for (auto p = first; p != last; ++p) sum += *p;
                int minimum = 0, minimumAt = 0, maximum = 0, maximumAt = 0, average = 0;
                const int id = static_cast<int>(r);
                api->GetRegionMinimum(id, &minimum, &minimumAt);
                api->GetRegionMaximum(id, &maximum, &maximumAt);
                api->GetRegionAverage(id, &average);
                if (minimum != *lowest || minimumAt != lowest - first || maximum != *highest ||
                    maximumAt != highest - first || average != sum / (stop - start)) {
                    if (++wrong <= 3) ADD_FAILURE() << "frame " << f << ", region " << start << " to " << stop;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    delete api;
}

}  // namespace
