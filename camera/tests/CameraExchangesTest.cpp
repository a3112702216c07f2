// Captures on different channels of one facade, from several threads: a
// channel's exchange with its camera holds up no other channel, and Start,
// ClearRegions and the facade's destruction during a capture in flight
// neither deadlock nor free what the capture uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "camera/CameraImpl.h"
#include "camera/tests/FakeCameras.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/TemporaryFolder.h"

namespace {

using vexlo::test::TemporaryFolder;

// Generous: only a lock that holds a call up for good runs into it.
constexpr auto kLimit = std::chrono::seconds(20);

// Camera i (channel i + 1) delivers a flat frame at Level(i); region 10 ×
// channel covers pixels 100 to 199 of the channel.
int Level(std::size_t camera) { return 1000 * static_cast<int>(camera + 1); }

// Runs work on a thread of its own; a call that never comes back ends the
// test program, since its thread could not be joined.
void WithinLimit(const char* what, const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(kLimit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not come back within %lld s: a call waits for a lock for good\n", what,
                     static_cast<long long>(kLimit.count()));
        std::_Exit(1);
    }
    thread.join();
    done.get();
}

class CameraExchangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        facade_->SetConfigPath(
            folder_.Write("camera.cfg", vexlo::test::CameraConfigXml({{"Mightex", "A", {{1, {{10, 100, 200}}}}},
                                                                      {"Mightex", "B", {{2, {{20, 100, 200}}}}},
                                                                      {"Alphalas", "FT-C", {{3, {{30, 100, 200}}}}}})));
        ASSERT_EQ(facade_->Start(), 0);
        for (std::size_t i = 0; i < cameras_.Count(); ++i) {
            std::fill_n(cameras_[i].frame.Pixels(), FrameRecord::kPixelCount, Level(i));
            cameras_[i].frame.values[FrameRecord::kPixelCountPos] = FrameRecord::kPixelCount;
        }
    }

    // The channel's latest frame at pixel 100, which its region (pixels 100
    // to 199; by default the configured one), once it has a frame, must
    // agree with.
    int Seen(int channel, int region = 0) {
        int minimum = -1, position = -1;
        std::vector<int> pixels(FrameRecord::kPixelCount);
        EXPECT_EQ(facade_->GetRegionMinimum(region != 0 ? region : 10 * channel, &minimum, &position), 0);
        EXPECT_EQ(facade_->GetFramePixels(channel, pixels.data()), 0);
        if (pixels[100] != 0) {
            EXPECT_EQ(minimum, pixels[100]) << "channel " << channel;
        }
        return pixels[100];
    }

    // Channel 1's capture, on a thread of its own, inside its camera's fetch.
    std::thread CaptureHeldOnChannel1(const std::shared_ptr<FetchGate>& gate, std::atomic<bool>& done) {
        cameras_[0].gate = gate;
        std::thread capture([this, &done] {
            EXPECT_EQ(facade_->CaptureFrame(1), 0);
            done = true;
        });
        EXPECT_TRUE(gate->AwaitEntered(kLimit));
        return capture;
    }

    const TemporaryFolder folder_{"vexlo-exchanges"};
    FakeCameras cameras_;
    std::unique_ptr<CameraImpl> facade_ = std::make_unique<CameraImpl>(GetConfigUtils(), cameras_.Drivers());
};

TEST_F(CameraExchangesTest, ACaptureWaitingOnItsCameraHoldsUpNoOtherChannel) {
    const auto gate = std::make_shared<FetchGate>();
    std::atomic<bool> done{false};
    std::thread held = CaptureHeldOnChannel1(gate, done);
    WithinLimit("a capture and exposure change on other channels", [&] {
        EXPECT_EQ(facade_->CaptureFrame(3), 0);
        EXPECT_EQ(facade_->SetExposureTime(2, 20.0), 0);
        EXPECT_EQ(facade_->CaptureFrame(2), 0);
        double ms = 0.0;
        EXPECT_EQ(facade_->GetRegionExposureTime(20, &ms), 0);
        EXPECT_EQ(ms, 20.0);
    });
    EXPECT_FALSE(done) << "channel 1's capture is still waiting for its camera";
    EXPECT_EQ(Seen(3), Level(2));
    EXPECT_EQ(Seen(2), Level(1));
    EXPECT_EQ(Seen(1), 0) << "no frame on channel 1 until its capture is done";
    gate->Open();
    held.join();
    EXPECT_EQ(Seen(1), Level(0));
}

TEST_F(CameraExchangesTest, StartAndRegionEditsDuringACaptureNeitherDeadlockNorLoseItsFrame) {
    FakeCameraState& first = cameras_[0];
    const auto gate = std::make_shared<FetchGate>();
    std::atomic<bool> done{false};
    std::thread held = CaptureHeldOnChannel1(gate, done);
    // A second start appends controllers and sets every channel's exposure
    // time, channel 1's once its capture is done.
    std::promise<int> started;
    std::thread start([&] { started.set_value(facade_->Start()); });
    WithinLimit("calls during a start that waits for a capture", [&] {
        // Identifiers the file does not hold, so that the start, before or
        // after these, leaves them where they are put.
        EXPECT_EQ(facade_->ClearRegions(), 0);
        EXPECT_EQ(facade_->AddRegion(40, 1, 100, 200), 0);
        EXPECT_EQ(facade_->AddRegion(50, 3, 100, 200), 0);
        EXPECT_EQ(facade_->CaptureFrame(3), 0);
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(Seen(3, 50), Level(2));
    gate->Open();
    WithinLimit("the start and the capture it waited for", [&] {
        EXPECT_EQ(started.get_future().get(), 0);
        held.join();
        start.join();
    });
    EXPECT_EQ(Seen(1, 40), Level(0)) << "the capture's frame reaches the region added while it waited";
    EXPECT_EQ(first.exposuresSet.back(), CameraImpl::kResetExposureMs);
    int channels = 0;
    facade_->GetChannelCount(&channels);
    EXPECT_EQ(channels, 3);
}

TEST_F(CameraExchangesTest, DestroyingTheFacadeWaitsForACaptureInFlight) {
    FakeCameraState& first = cameras_[0];
    const auto gate = std::make_shared<FetchGate>();
    std::atomic<bool> done{false};
    std::thread held = CaptureHeldOnChannel1(gate, done);
    std::atomic<bool> destroyed{false};
    std::thread destroy([&] {
        facade_.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(first.alive) << "the camera of a capture in flight is not closed under it";
    EXPECT_FALSE(destroyed);
    gate->Open();
    WithinLimit("the destruction and the capture it waited for", [&] {
        held.join();
        destroy.join();
    });
    EXPECT_TRUE(done);
    EXPECT_FALSE(first.alive);
}

// Every channel captured from a thread of its own while another sets their
// exposure times and reads their regions: each channel keeps its own
// camera's frames.
TEST_F(CameraExchangesTest, ChannelsCapturedFromThreadsOfTheirOwnKeepTheirFrames) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int channel = 1; channel <= 3; ++channel) {
        threads.emplace_back([&, channel] {
            while (std::chrono::steady_clock::now() < until) {
                if (facade_->CaptureFrame(channel) != 0) ++wrong;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
            for (int channel = 1; channel <= 3; ++channel) {
                facade_->SetRegionExposureTime(10 * channel, 1.0 + round % 7);
                double ms = 0.0;
                facade_->GetExposureTime(channel, &ms);
                int minimum = 0, position = 0;
                facade_->GetRegionMinimum(10 * channel, &minimum, &position);
                if (minimum != -1 && minimum != Level(static_cast<std::size_t>(channel - 1))) ++wrong;
            }
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    for (int channel = 1; channel <= 3; ++channel)
        EXPECT_EQ(Seen(channel), Level(static_cast<std::size_t>(channel - 1)));
}

}  // namespace
