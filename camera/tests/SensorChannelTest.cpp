#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "camera/CellRegion.h"
#include "camera/SensorChannel.h"
#include "camera/tests/FakeCameras.h"
#include "common/Mutex.h"

namespace {

// A capture as the facade makes it: the exchange, then the publish of what it fetched.
CaptureOutcome CaptureOn(SensorChannel& channel) {
    const vexlo::ScopedLock exchange(channel.ExchangeLock());
    const CaptureOutcome outcome = channel.Exchange();
    if (outcome.fetchResult.has_value()) channel.PublishStaged(*outcome.fetchResult);
    return outcome;
}

TEST(SensorChannelTest, ACaptureAttachesEveryRegionToTheFirstFrame) {
    auto state = std::make_shared<FakeCameraState>();
    FakeCamera camera(state);
    SensorChannel channel(&camera, 0);
    channel.InsertRegion(5, CreateCellRegion(RegionType::Line));
    channel.InsertRegion(1, CreateCellRegion(RegionType::Line));
    channel.InsertRegion(9, CreateCellRegion(RegionType::Line));
    CellRegion* kept = channel.FindRegion(1);
    channel.InsertRegion(1, CreateCellRegion(RegionType::Line));
    EXPECT_EQ(channel.FindRegion(1), kept) << "a region already under the key stays";
    EXPECT_EQ(channel.GetRegionKeys(), (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(channel.FindRegion(2), nullptr);
    channel.RemoveRegion(9);

    channel.FindRegion(1)->SetRange(0, 2);
    channel.FindRegion(5)->SetRange(2, 4);
    const int line[] = {1, 3, 10, 30};
    std::copy(std::begin(line), std::end(line), state->frame.Pixels());
    int value = 0;
    channel.FindRegion(1)->GetAverage(value);
    EXPECT_EQ(value, -1);

    // No frame waiting: nothing fetched, nothing attached.
    state->framesWaiting = 0;
    CaptureOutcome outcome = CaptureOn(channel);
    EXPECT_EQ(outcome.countResult, 0);
    EXPECT_FALSE(outcome.fetchResult.has_value());
    channel.FindRegion(1)->GetAverage(value);
    EXPECT_EQ(value, -1);

    // A failed fetch is reported, and the regions take up the latest frame
    // all the same; what the camera wrote before it failed is not published.
    const auto averages = [&] {
        int first = 0, second = 0;
        channel.FindRegion(1)->GetAverage(first);
        channel.FindRegion(5)->GetAverage(second);
        return std::pair{first, second};
    };
    state->framesWaiting = 1;
    state->newFramesResult = 4;
    outcome = CaptureOn(channel);
    EXPECT_EQ(outcome.fetchResult, 4);
    EXPECT_EQ(averages(), std::pair(0, 0));
    // Frames that arrive whole take turns in the two records.
    state->newFramesResult = 0;
    CaptureOn(channel);
    EXPECT_EQ(averages(), std::pair(2, 20));
    std::fill_n(state->frame.Pixels(), 4, 7);
    state->newFramesResult = 4;
    CaptureOn(channel);
    EXPECT_EQ(averages(), std::pair(2, 20));
    state->newFramesResult = 0;
    CaptureOn(channel);
    EXPECT_EQ(averages(), std::pair(7, 7));

    state->frameCountResult = -1;
    EXPECT_EQ(CaptureOn(channel).countResult, -1);
    EXPECT_EQ(state->newFramesCalls, 4);

    channel.RemoveRegion(1);
    channel.RemoveRegion(7);
    EXPECT_EQ(channel.GetRegionKeys(), (std::vector<int>{5}));
}

TEST(SensorChannelTest, ASlotFollowsItsKeyWhileDesignated) {
    SensorChannel channel(nullptr, 0);
    RegionSlot* slot = channel.Designate(3);
    EXPECT_EQ(slot->region, nullptr);
    EXPECT_TRUE(channel.GetRegionKeys().empty()) << "a designated key without region is no region";
    channel.InsertRegion(3, CreateCellRegion(RegionType::Line));
    EXPECT_EQ(slot->region, channel.FindRegion(3));
    EXPECT_EQ(channel.Designate(3), slot);
    channel.RemoveRegion(3);
    EXPECT_EQ(slot->region, nullptr);
    channel.InsertRegion(3, CreateCellRegion(RegionType::Line));
    EXPECT_EQ(slot->region, channel.FindRegion(3)) << "a new region under the key shows in the same slot";
    channel.Undesignate(3);
    channel.Undesignate(3);
    EXPECT_EQ(channel.GetRegionKeys(), (std::vector<int>{3}));
}

}  // namespace
