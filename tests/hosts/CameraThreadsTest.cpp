// One camera facade called from a capture thread and a GUI thread at once,
// and two facades on two threads, as hosts do: the facade's lock keeps each
// call whole, getters that read without it see one state, and the cameras
// share their frame shift without a race. Two channels of one facade
// capture at once, each waiting on its own camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/EveryOperation.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/testing/ScriptedTransport.h"

namespace {

using Clock = std::chrono::steady_clock;
using vexlo::test::TemporaryFolder;

constexpr int kFirstPixelWord = 32;
constexpr auto kRunFor = std::chrono::milliseconds(1500);

// Regions 1 (pixels 100 to 109) and 2 (200 to 299) on each channel, with
// CellIds 10 times the channel plus 1 and 2.
std::string Configuration(const std::vector<std::pair<int, std::string>>& channels) {
    std::vector<vexlo::test::ControllerSpec> controllers;
    for (const auto& [channel, serial] : channels) {
        controllers.push_back(
            {"Mightex",
             serial,
             {{channel, {{10 * channel + 1, 100, 110, "Line"}, {10 * channel + 2, 200, 300, "Line"}}}}});
    }
    return vexlo::test::CameraConfigXml(controllers);
}

// Every frame is flat, at a level of its own from kFirstLevel on: a read
// that mixed two frames, or a frame with one before it, shows two levels.
constexpr int kFirstLevel = 1000;
constexpr int kLevels = 1000;

bool Flat(const std::vector<int>& values) {
    return std::all_of(values.begin(), values.end(), [&](int v) { return v == values.front(); });
}
bool ALevel(int value) { return value >= kFirstLevel && value < kFirstLevel + kLevels; }

void SetFlatFrame(vexlo::models::MightexModel& camera, int level) {
    for (int i = 0; i < 3648; ++i) camera.SetWord(kFirstPixelWord + i, static_cast<std::uint16_t>(level));
}

// Frames arrive rotated by the given shift and must be realigned.
void Script(vexlo::models::MightexModel& camera, int arrivalShift) {
    camera.SetRecording(false);
    camera.SetFramesWaiting(1);
    SetFlatFrame(camera, kFirstLevel);
    camera.SetArrivalShift(arrivalShift);
}

// Captures until the deadline, the camera's frame at the next level before
// each capture (only this thread captures from it); every capture must
// answer 0 and deliver that whole, aligned frame. The frame is changed
// under modelLock, which whoever else sends the camera commands holds.
void CaptureUntil(CameraApi* api, vexlo::models::MightexModel& camera, int channel, Clock::time_point deadline,
                  std::atomic<int>& failures, std::mutex& modelLock) {
    std::vector<int> pixels(3648);
    for (int capture = 1; Clock::now() < deadline; ++capture) {
        const int level = kFirstLevel + capture % kLevels;
        {
            const std::lock_guard lock(modelLock);
            SetFlatFrame(camera, level);
        }
        if (api->CaptureFrame(channel) != 0) ++failures;
        if (api->GetFramePixels(channel, pixels.data()) != 0 || pixels.front() != level || !Flat(pixels)) ++failures;
    }
}

class CameraThreadsTest : public ::testing::Test {
protected:
    const TemporaryFolder folder_{"vexlo-threads"};
    vexlo::test::LoadedPlugin<CameraApi> plugin_{VEXLO_CAMERA_PLUGIN};
};

TEST_F(CameraThreadsTest, ACaptureThreadAndAGuiThreadShareOneFacade) {
    const std::string printed = vexlo::test::PrintedBy([&] {
        vexlo::models::MightexModel camera("SN-1");
        Script(camera, 5);
        vexlo::platform::ScopedTransportProvider provider(camera.Provider());
        CameraApi* api = plugin_.NewApi();
        api->SetConfigPath(folder_.Write("camera.cfg", Configuration({{1, "SN-1"}})));
        ASSERT_EQ(api->Start(), 0);
        ASSERT_EQ(api->CaptureFrame(1), 0);

        std::atomic<int> failures{0};
        const auto deadline = Clock::now() + kRunFor;
        std::mutex modelLock;
        std::thread capture(CaptureUntil, api, std::ref(camera), 1, deadline, std::ref(failures), std::ref(modelLock));
        std::thread gui([&] {
            const double exposures[] = {10.0, 12.34, 20.0, 0.5};
            std::vector<int> values(100);
            std::vector<int> keyPoints(16);
            for (int round = 0; Clock::now() < deadline; ++round) {
                int value = 0, position = 0;
                // Region 12 (pixels 200 to 299) is never edited; each answer is of
                // one frame, though the next may be of another.
                if (api->GetRegionMinimum(12, &value, &position) != 0 || !ALevel(value) || position != 0) ++failures;
                if (api->GetRegionMaximum(12, &value, &position) != 0 || !ALevel(value)) ++failures;
                if (api->GetRegionAverage(12, &value) != 0 || !ALevel(value)) ++failures;
                if (api->GetRegionPixels(12, values.data()) != 0 || !ALevel(values.front()) || !Flat(values))
                    ++failures;
                // Region edits: one added, measured, re-ranged and removed; key points changed.
                const int added = 100 + round % 50;
                if (api->AddRegion(added, 1, round % 3000, round % 3000 + 40) != 0) ++failures;
                if (api->GetRegionAverage(added, &value) != 0) ++failures;
                if (api->SetKeyPoint(11, round % 16, round % 10) != 0) ++failures;
                if (api->GetKeyPointValues(11, keyPoints.data()) != 0 || !Flat(keyPoints)) ++failures;
                if (round % 2 == 1 && api->RemoveRegion(added) != 0) ++failures;
                // Exposure changes, which change what the camera stamps on its frames.
                const std::lock_guard lock(modelLock);
                if (api->SetExposureTime(1, exposures[round % 4]) != 0) ++failures;
                if (api->SetRegionExposureTime(11, exposures[(round + 1) % 4]) != 0) ++failures;
            }
        });
        capture.join();
        gui.join();
        EXPECT_EQ(failures, 0);
    });
    // Nothing but the cameras' search is printed: no capture failed.
    EXPECT_EQ(printed, "Found LINE-3648 (SN: SN-1)\n");
}

// Getters read without the lock while another thread captures and edits:
// region r always has pixels Start(r) to Start(r) + Width(r) of a ramp (pixel
// i reads i), so an answer that mixed two regions, or two states of one,
// shows. The edits add, remove and clear regions, grow the identifier table
// and recycle slots and regions, which the reader may still be reading
// (the address sanitizer build would see a read of freed memory).
TEST_F(CameraThreadsTest, GettersWithoutTheLockNeverMixTwoStates) {
    constexpr int kRegions = 200;
    const auto start = [](int region) { return (region * 37) % 3000; };
    const auto width = [](int region) { return 1 + region % 64; };
    const std::string printed = vexlo::test::PrintedBy([&] {
        vexlo::models::MightexModel camera("SN-1");
        Script(camera, 0);
        for (int i = 0; i < 3648; ++i) camera.SetWord(kFirstPixelWord + i, static_cast<std::uint16_t>(i));
        vexlo::platform::ScopedTransportProvider provider(camera.Provider());
        CameraApi* api = plugin_.NewApi();
        api->SetConfigPath(folder_.Write("camera.cfg", Configuration({{1, "SN-1"}})));
        ASSERT_EQ(api->Start(), 0);
        ASSERT_EQ(api->ClearRegions(), 0);

        std::atomic<int> failures{0};
        std::atomic<long> widths{0};
        std::atomic<int> readerRounds{0};
        std::atomic<bool> done{false};
        std::thread editor([&] {
            // Until the reader has made 20 rounds over the regions, however slow it starts.
            for (int round = 0; round < 60 || readerRounds < 20; ++round) {
                for (int r = 0; r < kRegions; ++r) {
                    if (api->AddRegion(r, 1, start(r), start(r) + width(r)) != 0) ++failures;
                    if (r % 16 == 0 && api->CaptureFrame(1) != 0) ++failures;
                }
                if (api->CaptureFrame(1) != 0) ++failures;
                for (int r = round % 2; r < kRegions; r += 2) api->RemoveRegion(r);
                if (api->CaptureFrame(1) != 0) ++failures;
                if (round % 3 == 0) api->ClearRegions();
            }
            done = true;
        });
        std::thread reader([&] {
            while (!done) {
                for (int r = 0; r < kRegions; ++r) {
                    int value = 0, position = 0, size = 0, count = 0;
                    const int last = start(r) + width(r) - 1;
                    if (api->GetRegionWidth(r, &size) == 0) {
                        ++widths;
                        if (size != width(r)) ++failures;
                    }
                    // A region added since the last capture has no pixels yet: -1.
                    if (api->GetRegionMinimum(r, &value, &position) == 0 && value != -1 &&
                        (value != start(r) || position != 0))
                        ++failures;
                    if (api->GetRegionMaximum(r, &value, &position) == 0 && value != -1 &&
                        (value != last || position != width(r) - 1))
                        ++failures;
                    if (api->GetRegionAverage(r, &value) == 0 && value != -1 && value != (start(r) + last) / 2)
                        ++failures;
                    if (api->GetRegionCount(&count) != 0 || count < 0 || count > kRegions) ++failures;
                }
                ++readerRounds;
            }
        });
        editor.join();
        reader.join();
        EXPECT_EQ(failures, 0);
        EXPECT_GT(widths, 0);
    });
    EXPECT_EQ(printed, "Found LINE-3648 (SN: SN-1)\n");
}

// A key point the region lacks raises, as the interface says.
void MayLack(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::out_of_range&) {
    }
}

// Every operation of CameraApi, with arguments that reach the channel and
// its regions; the buffers have room for any width and count. Results are
// not checked: region edits on both threads make either answer right. A
// start appends the controllers of its file, so the file saved is never the
// one started from: SaveConfig saves to copy and sets path back while no
// start runs (starts hold starting).
std::vector<vexlo::test::Operation<CameraApi>> EveryCameraOperation(const std::string& path, const std::string& copy,
                                                                    std::mutex& starting) {
    struct Answers {
        std::vector<int> values = std::vector<int>(4096);
        int value = 0;
        int position = 0;
        double ms = 0.0;
    };
    const auto answers = std::make_shared<Answers>();
    return {
        {"SetConfigPath", [path](CameraApi& api) { api.SetConfigPath(path); }},
        {"FindConfigFile", [path](CameraApi& api) { api.FindConfigFile(path); }},
        {"SaveConfig",
         [path, copy, &starting](CameraApi& api) {
             const std::lock_guard lock(starting);
             api.SetConfigPath(copy);
             api.SaveConfig();
             api.SetConfigPath(path);
         }},
        {"SaveConfigAs", [copy](CameraApi& api) { api.SaveConfigAs(copy); }},
        {"Start",
         [&starting](CameraApi& api) {
             const std::lock_guard lock(starting);
             api.Start();
         }},
        {"ResetExposureTimes", [](CameraApi& api) { api.ResetExposureTimes(); }},
        {"GetConfigInfo", [](CameraApi& api) { api.GetConfigInfo(); }},
        {"GetChannelCount", [a = answers](CameraApi& api) { api.GetChannelCount(&a->value); }},
        {"GetRegionCount", [a = answers](CameraApi& api) { api.GetRegionCount(&a->value); }},
        {"GetExposureTime", [a = answers](CameraApi& api) { api.GetExposureTime(1, &a->ms); }},
        {"SetExposureTime", [](CameraApi& api) { api.SetExposureTime(1, 12.5); }},
        {"CaptureFrame", [](CameraApi& api) { api.CaptureFrame(1); }},
        {"GetPixelCount", [a = answers](CameraApi& api) { api.GetPixelCount(1, &a->value); }},
        {"GetFramePixels", [a = answers](CameraApi& api) { api.GetFramePixels(1, a->values.data()); }},
        {"GetSampleAverage", [a = answers](CameraApi& api) { api.GetSampleAverage(1, &a->value); }},
        {"GetLeadInValue", [a = answers](CameraApi& api) { api.GetLeadInValue(1, &a->value); }},
        {"RemoveRegion", [](CameraApi& api) { api.RemoveRegion(12); }},
        {"AddRegion", [](CameraApi& api) { api.AddRegion(12, 1, 200, 300); }},
        {"ClearRegions", [](CameraApi& api) { api.ClearRegions(); }},
        {"GetRegionExposureTime", [a = answers](CameraApi& api) { api.GetRegionExposureTime(12, &a->ms); }},
        {"SetRegionExposureTime", [](CameraApi& api) { api.SetRegionExposureTime(12, 15.0); }},
        {"GetRegionWidth", [a = answers](CameraApi& api) { api.GetRegionWidth(12, &a->value); }},
        {"GetRegionPixelIndices", [a = answers](CameraApi& api) { api.GetRegionPixelIndices(12, a->values.data()); }},
        {"GetRegionPixels", [a = answers](CameraApi& api) { api.GetRegionPixels(12, a->values.data()); }},
        {"GetRegionSampleAverage", [a = answers](CameraApi& api) { api.GetRegionSampleAverage(12, &a->value); }},
        {"GetRegionMinimum", [a = answers](CameraApi& api) { api.GetRegionMinimum(12, &a->value, &a->position); }},
        {"GetRegionMaximum", [a = answers](CameraApi& api) { api.GetRegionMaximum(12, &a->value, &a->position); }},
        {"GetRegionAverage", [a = answers](CameraApi& api) { api.GetRegionAverage(12, &a->value); }},
        {"AddKeyPoint", [](CameraApi& api) { api.AddKeyPoint(12, 16, 5); }},
        {"RemoveKeyPoint", [](CameraApi& api) { api.RemoveKeyPoint(12, 16); }},
        {"SetKeyPoint", [](CameraApi& api) { api.SetKeyPoint(12, 3, 7); }},
        {"ClearKeyPoints", [](CameraApi& api) { api.ClearKeyPoints(12); }},
        {"GetKeyPointCount", [a = answers](CameraApi& api) { api.GetKeyPointCount(12, &a->value); }},
        {"GetKeyPointIndices",
         [a = answers](CameraApi& api) { MayLack([&] { api.GetKeyPointIndices(12, a->values.data()); }); }},
        {"GetKeyPointValues",
         [a = answers](CameraApi& api) { MayLack([&] { api.GetKeyPointValues(12, a->values.data()); }); }},
        {"GetKeyPointValue",
         [a = answers](CameraApi& api) { MayLack([&] { api.GetKeyPointValue(12, 3, &a->value); }); }},
        {"GetKeyPointIndex",
         [a = answers](CameraApi& api) { MayLack([&] { api.GetKeyPointIndex(12, 3, &a->position); }); }},
    };
}

// A GUI thread goes through every operation, sweep after sweep, while the
// host's capture thread captures, edits the regions and starts again: an
// operation that reads or writes the facade's state without its lock is a
// data race the thread sanitizer reports, and every answer the capture thread
// gets is 0 or 1 (a region the GUI cleared). Captures hold the lock longest;
// the edits between them are what reads of the regions meet.
TEST_F(CameraThreadsTest, EveryOperationFromAGuiThreadWhileCapturesEditsAndStartsRun) {
    const std::string path = folder_.Write("camera.cfg", Configuration({{1, "SN-1"}}));
    std::mutex starting;
    const std::vector<vexlo::test::Operation<CameraApi>> operations =
        EveryCameraOperation(path, (folder_.Path() / "copy.cfg").string(), starting);
    const std::vector<std::string> declared = vexlo::test::DeclaredOperations(VEXLO_CAMERA_API_HEADER);
    ASSERT_EQ(declared.size(), 38u) << "the interface's header no longer reads as it did";
    ASSERT_EQ(vexlo::test::NamesOf(operations, "~CameraApi"), vexlo::test::Sorted(declared));

    const int sweeps = vexlo::test::Sweeps(20);
    vexlo::test::PrintedBy([&] {
        vexlo::models::MightexModel camera("SN-1");
        Script(camera, 5);
        vexlo::platform::ScopedTransportProvider provider(camera.Provider());
        CameraApi* api = plugin_.NewApi();
        api->SetConfigPath(path);
        ASSERT_EQ(api->Start(), 0);

        std::atomic<bool> swept{false};
        std::atomic<int> failures{0};
        std::thread capture([&] {
            vexlo::test::NameThisThread("capture");
            const auto fails = [&](int result) { failures += result != 0 && result != 1; };
            for (int round = 0; !swept; ++round) {
                if (round % 4 == 0) fails(api->CaptureFrame(1));
                fails(api->AddRegion(100 + round % 8, 1, round % 3000, round % 3000 + 40));
                fails(api->SetExposureTime(1, 10.0 + round % 4));
                fails(api->RemoveRegion(100 + (round + 4) % 8));
                if (round % 64 == 63) {
                    const std::lock_guard lock(starting);
                    fails(api->Start());
                }
            }
        });
        std::thread gui = vexlo::test::SweepingThread("gui", *api, operations, sweeps, swept);
        gui.join();
        capture.join();
        EXPECT_EQ(failures, 0);
    });
}

TEST_F(CameraThreadsTest, TwoFacadesOnTwoThreadsShareTheFrameShift) {
    const std::string printed = vexlo::test::PrintedBy([&] {
        vexlo::models::MightexModel first("SN-1", "LINE-3648", 1);
        vexlo::models::MightexModel second("SN-2", "LINE-3648", 2);
        Script(first, 3);
        Script(second, 11);
        vexlo::platform::ScopedTransportProvider provider(vexlo::models::MightexModel::Provider({&first, &second}));
        CameraApi* one = plugin_.NewApi();
        CameraApi* two = plugin_.NewApi();
        one->SetConfigPath(folder_.Write("one.cfg", Configuration({{1, "SN-1"}})));
        two->SetConfigPath(folder_.Write("two.cfg", Configuration({{1, "SN-2"}})));
        ASSERT_EQ(one->Start(), 0);
        ASSERT_EQ(two->Start(), 0);

        std::atomic<int> failures{0};
        const auto deadline = Clock::now() + kRunFor;
        std::mutex firstLock, secondLock;
        std::thread a(CaptureUntil, one, std::ref(first), 1, deadline, std::ref(failures), std::ref(firstLock));
        std::thread b(CaptureUntil, two, std::ref(second), 1, deadline, std::ref(failures), std::ref(secondLock));
        a.join();
        b.join();
        EXPECT_EQ(failures, 0);
    });
    // Nothing but the cameras' search is printed: no capture failed.
    EXPECT_EQ(printed, "Found LINE-3648 (SN: SN-1)\nFound LINE-3648 (SN: SN-2)\n");
}

TEST_F(CameraThreadsTest, AnAlphalasCaptureEndsWhileAMightexCaptureOfTheSameFacadeWaitsForItsExposure) {
    const std::string instrument = folder_.Write("instrument.json", R"({"devices": [
        {"kind": "Mightex", "serialNumber": "SN-1", "name": "LSC-3648M"},
        {"kind": "Alphalas", "deviceText": "-LA3648B", "serialBytes": [1, 2, 3, 4, 5, 6, 7, 8], "baud": 12000000}]})");
    const vexlo::test::ScopedEnvironment simulation("VEXLO_SIMULATION", instrument.c_str());
    CameraApi* api = plugin_.NewApi();
    api->SetConfigPath(folder_.Write(
        "camera.cfg",
        vexlo::test::CameraConfigXml({{"Mightex", "SN-1", {{1, {}}}}, {"Alphalas", "FT-LA3648", {{2, {}}}}})));
    const std::string printed = vexlo::test::PrintedBy([&] {
        ASSERT_EQ(api->Start(), 0);
        ASSERT_EQ(api->SetExposureTime(1, 1500.0), 0);
        ASSERT_EQ(api->SetExposureTime(2, 1.0), 0);
        // A frame of the new exposure is then waiting, and the capture's
        // restart waits out one more exposure for the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        std::atomic<bool> mightexDone{false};
        const auto begin = Clock::now();
        std::thread mightex([&] {
            EXPECT_EQ(api->CaptureFrame(1), 0);
            mightexDone = true;
        });
        // The Mightex capture is by then inside its wait of one exposure.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int pixels = 0;
        EXPECT_EQ(api->CaptureFrame(2), 0);
        EXPECT_EQ(api->GetPixelCount(2, &pixels), 0);
        EXPECT_EQ(pixels, 3648);
        EXPECT_FALSE(mightexDone) << "the Alphalas capture waited for the Mightex camera";
        mightex.join();
        EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(1500)) << "the Mightex capture waits its exposure";
        EXPECT_EQ(api->GetPixelCount(1, &pixels), 0);
        EXPECT_EQ(pixels, 3648);
    });
    EXPECT_EQ(printed.find("error"), std::string::npos) << printed;
}

}  // namespace
