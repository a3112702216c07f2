/*
 * Drives a CameraManager against fake cameras and pins down how the identifiers in a configuration
 * lead to controllers, channels and regions. Spec literals become records through Records,
 * Configure turns those into controllers, and the tests then read the manager's lookups, its
 * counts, the fakes' alive flags and the records of ExportConfig. Two numbers matter throughout:
 * the CellId a caller uses, and the key under which a channel holds the region that the CellId
 * designates. Configured regions take keys 0, 1, 2 in the order of their sensor entry, so
 * identifiers can share a region and can outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "camera/CameraManager.h"
#include "camera/tests/ConfigSpecs.h"
#include "camera/tests/FakeCameras.h"

namespace {

using Range = std::pair<int, int>;

// Tests that need a fresh manager for each case build a local one from cameras_.Drivers(). The
// fakes then add up in cameras_ over the cases of one test.
class CameraManagerTest : public ::testing::Test {
protected:
    void Configure(const std::vector<ControllerSpec>& controllers) { manager_.Configure(Records(controllers)); }

    // The connection of the camera behind a channel identifier ("no channel",
    // "no camera" otherwise); fake cameras report it as their serial number.
    std::string CameraOf(int channel) {
        const SensorChannel* sensor = manager_.FindChannel(channel);
        if (sensor == nullptr) return "no channel";
        if (sensor->Camera() == nullptr) return "no camera";
        std::string serial;
        sensor->Camera()->GetSerialNumber(serial);
        return serial;
    }

    // {-99, -99} stands for no region. Ranges on the line stay within 0 to 3648, so the mark
    // cannot be mistaken for a real result.
    Range RangeOf(int region) {
        const CellRegion* cell = manager_.FindCellRegion(region);
        return cell == nullptr ? Range{-99, -99} : Range{cell->GetStart(), cell->GetStop()};
    }

    // Per controller of the export: ChannelId, then (CellId, start, stop) per region.
    std::vector<std::vector<int>> Exported() {
        // One row per exported sensor record: {1, 10, 0, 100} reads as ChannelId 1 with CellId 10
        // on 0 to 100. SensorId and the type names are checked here on each export, so the rows
        // leave them out.
        std::vector<std::vector<int>> out;
        for (const auto& controller : manager_.ExportConfig()) {
            for (const auto& sensor : controller->Sensors) {
                EXPECT_EQ(sensor->SensorId, 0);
                EXPECT_EQ(sensor->SensorType, "Line");
                std::vector<int> row{sensor->ChannelId};
                for (const auto& region : sensor->Regions) {
                    EXPECT_EQ(region.RegionType, "Line");
                    row.insert(row.end(), {region.CellId, region.StartIndex, region.StopIndex});
                }
                out.push_back(row);
            }
        }
        return out;
    }

    // Declared before manager_ because manager_ is built from its drivers. Members are destroyed
    // in reverse order, so the manager goes first and the fakes are still there when it closes its
    // cameras.
    FakeCameras cameras_;
    CameraManager manager_{cameras_.Drivers()};
};

TEST_F(CameraManagerTest, ModuleSelectsTheDriverWithoutRegardToCase) {
    const struct {
        const char* module;
        const char* vendor;
    } cases[] = {{"mightex", "Mightex"}, {"MIGHTEX", "Mightex"}, {"aLpHaLaS", "Alphalas"},
                 {"Mightex ", nullptr},  {"", nullptr},          {"Phidgets", nullptr}};
    std::vector<ControllerSpec> controllers;
    // The running number serves as ChannelId, CellId and connection suffix at once: the first case
    // is channel 1 with region 1 on camera SN1.
    for (int channel = 1; const auto& c : cases) {
        controllers.push_back({c.module, "SN" + std::to_string(channel), {{channel, {{channel, 0, 10}}}}});
        ++channel;
    }
    Configure(controllers);

    // Index of the next camera expected. Cases without a vendor do not advance it, which keeps it
    // in step with the fakes, listed in the order they were made.
    std::size_t made = 0;
    for (int channel = 1; const auto& c : cases) {
        SCOPED_TRACE(c.module);
        if (c.vendor != nullptr) {
            EXPECT_EQ(cameras_[made++].vendor, c.vendor);
            EXPECT_EQ(CameraOf(channel), "SN" + std::to_string(channel));
        } else {
            // Kept without a camera, so its channel and regions still answer.
            EXPECT_EQ(CameraOf(channel), "no camera");
            EXPECT_EQ(RangeOf(channel), (Range{0, 10}));
        }
        ++channel;
    }
    // made ends at 3. The trailing space in "Mightex ", the empty name and the unknown one each
    // made no camera, so names are compared whole apart from case.
    EXPECT_EQ(cameras_.Count(), made);
}

TEST_F(CameraManagerTest, IdentifiersRouteToTheirControllerAndLaterEntriesWin) {
    Configure({{"Mightex", "A", {{3, {{30, 0, 10}}}}},
               {"Mightex", "B", {{8, {{80, 20, 40}, {30, 50, 60}}}}},
               {"Mightex", "C", {{3, {}}}}});
    // Three entries name two channels, since 3 comes from A and again from C. Likewise 30 comes
    // from A and again from B, which leaves the identifiers 30 and 80.
    EXPECT_EQ(manager_.ChannelCount(), 2);
    EXPECT_EQ(manager_.RegionCount(), 2);
    EXPECT_EQ(CameraOf(3), "C");
    EXPECT_EQ(CameraOf(8), "B");
    EXPECT_EQ(CameraOf(1), "no channel");
    EXPECT_EQ(RangeOf(80), (Range{20, 40}));
    EXPECT_EQ(RangeOf(30), (Range{50, 60})) << "CellId 30 taken over by the later entry, at key 1";
    // 30 has moved to B as a whole: its channel and its controller are those that channel 8 leads
    // to. No identifier is left for the region in A's entry, which is why A's exported row below
    // is just {1}.
    EXPECT_EQ(manager_.FindRegionChannel(30), manager_.FindChannel(8));
    EXPECT_EQ(manager_.FindRegionController(30), manager_.FindChannelController(8));
    EXPECT_EQ(manager_.FindCellRegion(31), nullptr);

    // Exported ChannelIds count the controllers from 1; regions keep their identifiers.
    EXPECT_EQ(Exported(), (std::vector<std::vector<int>>{{1}, {2, 80, 20, 40, 30, 50, 60}, {3}}));
}

// Configure does not start over. Both controllers end up in the export, but ChannelId 1 of the
// second call resolves to the first controller, so B is open without an identifier that reaches
// it.
TEST_F(CameraManagerTest, AnotherConfigurationAppendsButIdentifiersPointAtTheFirstControllers) {
    Configure({{"Mightex", "A", {{1, {}}}}});
    Configure({{"Mightex", "B", {{1, {}}}}});
    EXPECT_EQ(CameraOf(1), "A");
    EXPECT_TRUE(cameras_[1].alive) << "the second camera is opened all the same";
    EXPECT_EQ(manager_.ExportConfig().size(), 2u);
}

// Key points are kept as offsets from the start, in fifteen steps from id 0 to id 15. For 0 to 100
// that puts id 15 on 100, while the last pixel is 99.
TEST_F(CameraManagerTest, ConfiguredRegionsGetTheirRangeAndSixteenKeyPoints) {
    Configure({{"Mightex", "A", {{1, {{10, 0, 100}, {-1, 200, 300}}}}}});
    const CellRegion* region = manager_.FindCellRegion(10);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetWidth(), 100);
    EXPECT_EQ(region->GetKeyPointCount(), 16);
    EXPECT_EQ(region->GetKeyPointIndex(15), 100) << "on the StopIndex, one past the last pixel";
    EXPECT_EQ(RangeOf(-1), (Range{200, 300})) << "a negative CellId is usable";
    EXPECT_EQ(Exported(), (std::vector<std::vector<int>>{{1, 10, 0, 100}})) << "but not saved";
}

// Keys begin at 0 again for each sensor entry, so 10 and 20 both get key 0 of the same channel.
// The second entry overwrites range and key points of the first, and the export writes the shared
// region once, under 10, the smaller identifier.
TEST_F(CameraManagerTest, SensorEntriesOfOneControllerShareRegionKeys) {
    Configure({{"Mightex", "A", {{1, {{10, 0, 100}}}, {2, {{20, 300, 330}}}}}});
    EXPECT_EQ(manager_.RegionCount(), 2);
    EXPECT_EQ(manager_.FindCellRegion(10), manager_.FindCellRegion(20));
    EXPECT_EQ(RangeOf(10), (Range{300, 330}));
    EXPECT_EQ(manager_.FindCellRegion(10)->GetKeyPointIndex(15), 330) << "seeded again";
    EXPECT_EQ(Exported(), (std::vector<std::vector<int>>{{1, 10, 300, 330}}));
}

// Configure works through the controllers in order and does not roll back: A is complete and
// stays, B is dropped when its second sensor entry raises, and C is not reached.
TEST_F(CameraManagerTest, ASensorIdOtherThanZeroStopsTheConfigurationAtThatController) {
    for (const int sensorId : {1, -1}) {
        SCOPED_TRACE(sensorId);
        // A manager of its own for each sensorId, because a second Configure on the same one would
        // append to what the first left behind.
        CameraManager manager(cameras_.Drivers());
        auto records = Records({{"Mightex", "A", {{1, {{10, 0, 10}}}}},
                                {"Mightex", "B", {{2, {{20, 0, 10}}}, {3, {{30, 0, 10}}, sensorId}}},
                                {"Mightex", "C", {{4, {}}}}});
        EXPECT_THROW(manager.Configure(records), std::out_of_range);
        EXPECT_NE(manager.FindChannel(1), nullptr);
        EXPECT_NE(manager.FindCellRegion(10), nullptr);
        // Entries written for the dropped controller lead nowhere.
        EXPECT_EQ(manager.ChannelCount(), 2);
        // The count of 2 is made up of channels 1 and 2. Channel 2 was registered before the next
        // sensor entry raised, so it is counted but no longer resolves.
        EXPECT_EQ(manager.FindChannel(2), nullptr);
        EXPECT_EQ(manager.FindCellRegion(20), nullptr);
        EXPECT_EQ(manager.FindChannel(4), nullptr);
        EXPECT_EQ(manager.ExportConfig().size(), 1u);
        // Each pass makes two cameras, A's and then B's, and those of the earlier pass stay in the
        // list. Counting from the end finds the pair of this pass.
        EXPECT_TRUE(cameras_[cameras_.Count() - 2].alive);
        EXPECT_FALSE(cameras_[cameras_.Count() - 1].alive) << "the dropped controller's camera is closed";
    }
}

TEST_F(CameraManagerTest, RegionsThatCannotBeMeasuredAreRefusedNamingTheCell) {
    // The limits sit on either side of 3648: it is accepted as a bound further down, while 3649 is
    // refused here. The smallest int is written as a difference because 2147483648 does not fit an
    // int literal.
    const struct {
        RegionSpec region;
        // Parts the message has to contain, so that a user can find the entry: the CellId first,
        // then the type or bound that was refused.
        std::vector<std::string> named;
    } cases[] = {
        {{12, 0, 10, "POINT"}, {"12", "POINT", "Line"}},
        {{13, 0, 10, "AREA"}, {"13", "AREA"}},
        {{14, 0, 10, "SPACE"}, {"14", "SPACE"}},
        {{15, 0, 10, "LINES"}, {"15", "LINES"}},
        {{16, 0, 3649, "LINE"}, {"16", "3649", "0 to 3648"}},
        {{17, -5, 10, "LINE"}, {"17", "-5"}},
        {{18, 4000, 3000, "LINE"}, {"18", "4000"}},
        {{19, 1, -2147483647 - 1, "LINE"}, {"19", "-2147483648"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region.cellId);
        CameraManager manager(cameras_.Drivers());
        // The bad region comes second in B, after 20 was acceptable. That lets the checks below
        // tell dropping the whole controller from skipping a single region.
        auto records =
            Records({{"Mightex", "A", {{1, {{1, 0, 10}}}}}, {"Mightex", "B", {{2, {{20, 0, 10}, c.region}}}}});
        try {
            // The handler takes std::runtime_error alone. A std::out_of_range, as a wrong SensorId
            // raises, derives from std::logic_error; it would pass the handler and fail the test.
            manager.Configure(records);
            ADD_FAILURE() << "configured";
        } catch (const std::runtime_error& error) {
            for (const auto& text : c.named)
                EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
        }
        EXPECT_NE(manager.FindCellRegion(1), nullptr) << "controllers completed before stay";
        EXPECT_EQ(manager.FindCellRegion(20), nullptr) << "the refused controller's regions went with it";
        EXPECT_EQ(manager.FindCellRegion(c.region.cellId), nullptr);
    }

    // What does fit: any case of Line, the whole line, and reversed ranges on it.
    Configure({{"Mightex", "A", {{1, {{1, 0, 3648, "line"}, {2, 3648, 0, "Line"}, {3, 3548, 3648}}}}}});
    // All three were taken, including 3648 to 0, which has no pixels. A reversed range is refused
    // for leaving the line, not for its direction.
    EXPECT_EQ(manager_.RegionCount(), 3);
    EXPECT_EQ(manager_.FindCellRegion(1)->GetKeyPointCount(), 16);
    EXPECT_EQ(manager_.FindCellRegion(1)->GetKeyPointIndex(15), 3648);
}

// After Configure, 10 has key 0, 11 has key 1 and -4 has key 2. What AddRegion does depends on
// whether the identifier is registered and on what already sits under the key of the same number.
TEST_F(CameraManagerTest, AddRegionCreatesOrReRangesAsTheIdentifierSays) {
    Configure({{"Mightex", "A", {{1, {{10, 100, 200}, {11, 300, 400}, {-4, 500, 510}}}}}, {"Mightex", "B", {{2, {}}}}});
    SensorChannel* channel = manager_.FindChannel(1);

    // A new identifier gets a region under its own key, without key points.
    EXPECT_TRUE(manager_.AddRegion(7, 1, 10, 20));
    // The count is of identifiers, not of regions held: 10, 11, -4 and now 7.
    EXPECT_EQ(manager_.RegionCount(), 4);
    EXPECT_EQ(RangeOf(7), (Range{10, 20}));
    EXPECT_EQ(manager_.FindCellRegion(7), channel->FindRegion(7));
    EXPECT_EQ(manager_.FindCellRegion(7)->GetKeyPointCount(), 0);

    // A registered identifier re-ranges its region, keeps its key points, and
    // leaves an extra region under the identifier that nothing designates.
    EXPECT_TRUE(manager_.AddRegion(10, 1, 5, 50));
    EXPECT_EQ(manager_.RegionCount(), 4);
    EXPECT_EQ(RangeOf(10), (Range{5, 50}));
    EXPECT_EQ(manager_.FindCellRegion(10), channel->FindRegion(0));
    // The offset 100, seeded for 100 to 200, now counts from the new start 5. The point lies at
    // 105, outside the range of 5 to 50.
    EXPECT_EQ(manager_.FindCellRegion(10)->GetKeyPointIndex(15), 5 + 100);
    // Key 10 is the extra region. Identifier 10 still designates key 0, so the channel holds five
    // regions for four identifiers.
    EXPECT_EQ(channel->GetRegionKeys(), (std::vector<int>{0, 1, 2, 7, 10}));

    // Identifier 0 is new and its own key holds region 10, so both designate it.
    EXPECT_TRUE(manager_.AddRegion(0, 1, 6, 60));
    EXPECT_EQ(manager_.RegionCount(), 5);
    EXPECT_EQ(manager_.FindCellRegion(0), manager_.FindCellRegion(10));
    EXPECT_EQ(RangeOf(10), (Range{6, 60}));
    // Key 0 is written as 0, the smaller of 0 and 10. Key 2 belongs to -4 and key 10 to no
    // identifier, so neither appears.
    EXPECT_EQ(Exported(), (std::vector<std::vector<int>>{{1, 0, 6, 60, 11, 300, 400, 7, 10, 20}, {2}}));

    // A registered negative identifier may be re-ranged; it is still not saved.
    EXPECT_TRUE(manager_.AddRegion(-4, 1, 0, 20));
    EXPECT_EQ(RangeOf(-4), (Range{0, 20}));
}

TEST_F(CameraManagerTest, AddRegionThatCannotResolveOrWouldLeaveTheLineChangesNothing) {
    // Controller B is dropped at its SensorId 1, leaving ChannelId 5 and CellId 50 pointing nowhere.
    auto records = Records({{"Mightex", "A", {{1, {{10, 100, 200}, {11, 300, 400}}}}},
                            {"Mightex", "B", {{2, {}}}},
                            {"Mightex", "C", {{5, {{50, 0, 10}}}, {6, {}, 1}}}});
    // The exception comes from C's second sensor entry, after 5 and 50 were registered. The count
    // taken below is therefore 3: 10, 11 and 50, which does not resolve.
    EXPECT_THROW(manager_.Configure(records), std::out_of_range);
    SensorChannel* channel = manager_.FindChannel(1);
    const auto keys = channel->GetRegionKeys();
    const int count = manager_.RegionCount();

    const struct {
        const char* name;
        int region, channel, start, stop;
    } cases[] = {
        {"channel not registered", 7, 4, 0, 10},     {"channel of a dropped controller", 7, 5, 0, 10},
        {"new negative identifier", -2, 1, 0, 10},   {"pixels would leave the line", 7, 1, 3600, 3649},
        {"negative start", 12, 1, -1, 10},           {"reversed, off the line", 9, 1, 1, -2147483647 - 1},
        {"re-ranged off the line", 10, 1, 5000, 10},
    };
    // The cases share one manager, so a trace left by one of them would show up in the checks of
    // those that follow as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(manager_.AddRegion(c.region, c.channel, c.start, c.stop));
        EXPECT_EQ(manager_.RegionCount(), count);
        EXPECT_EQ(channel->GetRegionKeys(), keys);
        EXPECT_TRUE(manager_.FindChannel(2)->GetRegionKeys().empty()) << "no region created on another channel";
        EXPECT_EQ(RangeOf(10), (Range{100, 200}));
        EXPECT_EQ(RangeOf(11), (Range{300, 400}));
        EXPECT_EQ(manager_.FindRegionChannel(11), channel);
    }

    // Key points do not bound a range.
    EXPECT_TRUE(manager_.AddRegion(10, 1, 3500, 3648));
    // The offset 100 from the original range of 100 to 200, now counted from 3500.
    EXPECT_EQ(manager_.FindCellRegion(10)->GetKeyPointIndex(15), 3600);
}

// After Configure, channel 1 holds 10 at key 0 and 11 at key 1; channel 2 holds 1 at key 0 and 21
// at key 1. Moving an identifier gives it a new region on the target channel, and the old region
// goes unless another identifier still designates it.
TEST_F(CameraManagerTest, AddRegionOnAnotherChannelMovesTheIdentifierAlone) {
    Configure({{"Mightex", "A", {{1, {{10, 100, 200}, {11, 300, 400}}}}},
               {"Mightex", "B", {{2, {{1, 0, 50}, {21, 60, 70}}}}}});
    SensorChannel* first = manager_.FindChannel(1);
    SensorChannel* second = manager_.FindChannel(2);
    // 0 is new and takes the key of its own number, where channel 2 already holds the region of 1.
    // This sharing is what keeps that region in place when 1 moves away.
    EXPECT_TRUE(manager_.AddRegion(0, 2, 0, 55)) << "identifier 0 now designates the region of 1";

    // Key 1 of channel 1 is 11's, so 1 takes the next free key, 2. Its old
    // region stays for identifier 0.
    EXPECT_TRUE(manager_.AddRegion(1, 1, 5, 15));
    EXPECT_EQ(first->GetRegionKeys(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(manager_.FindCellRegion(1), first->FindRegion(2));
    // The region on the new channel is a fresh one, so the sixteen key points seeded on channel 2
    // do not come along.
    EXPECT_EQ(manager_.FindCellRegion(1)->GetKeyPointCount(), 0);
    EXPECT_EQ(RangeOf(1), (Range{5, 15}));
    EXPECT_EQ(RangeOf(11), (Range{300, 400}));
    // The range 5 to 15 went to the new region on channel 1; the shared one keeps the 0 to 55 it
    // got from the edit of 0.
    EXPECT_EQ(RangeOf(0), (Range{0, 55}));
    EXPECT_EQ(manager_.FindCellRegion(0), second->FindRegion(0));

    // Key 21 is free on channel 1; nobody else designates 21's old region, so it goes.
    EXPECT_TRUE(manager_.AddRegion(21, 1, 7, 9));
    EXPECT_EQ(manager_.FindCellRegion(21), first->FindRegion(21));
    EXPECT_EQ(second->GetRegionKeys(), (std::vector<int>{0}));
    // On its new channel a second edit re-ranges in place.
    EXPECT_TRUE(manager_.AddRegion(21, 1, 8, 9));
    EXPECT_EQ(first->GetRegionKeys(), (std::vector<int>{0, 1, 2, 21}));
    EXPECT_EQ(RangeOf(21), (Range{8, 9}));
    // 10, 11, 0, 1 and 21. A move changes where an identifier leads, not how many there are.
    EXPECT_EQ(manager_.RegionCount(), 5);
    EXPECT_EQ(Exported(),
              (std::vector<std::vector<int>>{{1, 10, 100, 200, 11, 300, 400, 1, 5, 15, 21, 8, 9}, {2, 0, 0, 55}}));
}

// The region created under the identifier beside the one it designates gets
// the call's range, so an identifier waiting on that key never meets a
// region without one.
TEST_F(CameraManagerTest, EveryRegionAnEditCreatesHasARange) {
    // Both entries name ChannelId 1 and both start at key 0. So 5 and 20 share key 0, with the
    // later range 500 to 600, and 0 has key 1.
    Configure({{"Mightex", "A", {{1, {{5, 100, 200}, {0, 300, 400}}}, {1, {{20, 500, 600}}}}}});
    manager_.RemoveRegion(20);
    EXPECT_EQ(manager_.FindCellRegion(5), nullptr) << "key 0's region went with 20";

    // 0 is registered at key 1, which is re-ranged. A region is also created at key 0, the
    // identifier's own number, and that is the key 5 still points to.
    EXPECT_TRUE(manager_.AddRegion(0, 1, 3, 9));
    ASSERT_NE(manager_.FindCellRegion(5), nullptr);
    EXPECT_EQ(RangeOf(5), (Range{3, 9}));
    EXPECT_EQ(RangeOf(0), (Range{3, 9}));
    EXPECT_NE(manager_.FindCellRegion(5), manager_.FindCellRegion(0));
    EXPECT_EQ(Exported(), (std::vector<std::vector<int>>{{1, 5, 3, 9, 0, 3, 9}}));
}

// Removing an identifier takes its entry and the region it designates, even if others share that
// region. Their entries stay and come back to life once the key is filled again.
TEST_F(CameraManagerTest, RemovingRegions) {
    auto records = Records({{"Mightex", "A", {{1, {{10, 0, 10}, {11, 20, 30}}}, {2, {{20, 40, 50}}}}},
                            {"Mightex", "B", {{3, {{30, 0, 10}}}, {4, {}, 1}}}});
    EXPECT_THROW(manager_.Configure(records), std::out_of_range);
    SensorChannel* channel = manager_.FindChannel(1);
    EXPECT_EQ(manager_.RegionCount(), 4);  // 10 and 20 share key 0; 30 leads nowhere

    manager_.RemoveRegion(99);
    EXPECT_EQ(manager_.RegionCount(), 4) << "an identifier not registered changes nothing";
    manager_.RemoveRegion(30);  // only the entry goes
    EXPECT_EQ(manager_.RegionCount(), 3);
    EXPECT_EQ(channel->GetRegionKeys(), (std::vector<int>{0, 1}));

    manager_.RemoveRegion(20);
    EXPECT_EQ(channel->GetRegionKeys(), (std::vector<int>{1}));
    EXPECT_EQ(manager_.FindCellRegion(10), nullptr) << "its region went with identifier 20";
    EXPECT_EQ(manager_.FindRegionChannel(10), channel) << "identifier 10 stays registered";
    // A region put under its key again is the one it designates.
    EXPECT_TRUE(manager_.AddRegion(0, 1, 2, 8));
    EXPECT_EQ(manager_.FindCellRegion(10), manager_.FindCellRegion(0));
    EXPECT_EQ(RangeOf(10), (Range{2, 8}));
    // This takes key 0's region away with identifier 0. 10 is then left with nothing but its
    // entry, which the next call removes.
    manager_.RemoveRegion(0);
    manager_.RemoveRegion(10);

    EXPECT_TRUE(manager_.AddRegion(5, 1, 0, 4));
    manager_.ClearRegions();
    EXPECT_EQ(manager_.RegionCount(), 0);
    EXPECT_TRUE(channel->GetRegionKeys().empty());
    EXPECT_EQ(Exported(), (std::vector<std::vector<int>>{{1}}));
    manager_.ClearRegions();
    EXPECT_EQ(manager_.RegionCount(), 0);
}

// After Configure, -1 has key 0, 7 has key 1 and 4 has key 2. Each AddRegion below uses a new
// identifier, so it goes to the key of its own number, whether or not a region is there already.
TEST_F(CameraManagerTest, ExportWritesEachRegionOnceUnderItsSmallestIdentifier) {
    Configure(
        {{"mightex", "a1", {{3, {{-1, 0, 10}, {7, 20, 30}, {4, 40, 50}}}}}, {"Other", "x", {{8, {{9, 60, 70}}}}}});
    // Key 2 holds the region of 4, so this changes 40 to 50 into 100 to 110 for both identifiers.
    EXPECT_TRUE(manager_.AddRegion(2, 3, 100, 110));
    EXPECT_TRUE(manager_.AddRegion(5, 3, 41, 51));  // new identifier 5, key 5
    EXPECT_TRUE(manager_.AddRegion(1, 3, 42, 52));  // new identifier 1, key 1: region of 7
    const auto records = manager_.ExportConfig();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->Module, "mightex");
    EXPECT_EQ(records[0]->Connection, "a1");
    EXPECT_EQ(records[1]->Module, "Other") << "a controller without camera is written back too";
    // Key 0 is first designated by -1 and dropped; key 1 by 1 and 7; key 2,
    // the region of 4 that identifier 2 re-ranged, by 2 and 4; key 5 by 5.
    EXPECT_EQ(Exported(), (std::vector<std::vector<int>>{{1, 1, 42, 52, 2, 100, 110, 5, 41, 51}, {2, 9, 60, 70}}));
}

// Identifiers and keys that differ in every byte, negative ones among them,
// in the registry's hashed order: the export still gives each key once, in
// key order, under its smallest identifier.
TEST_F(CameraManagerTest, ExportOrdersIdentifiersAndKeysOfEveryByte) {
    constexpr int kRegions = 1000;
    // 100003 is prime, so the 1000 keys give 1000 different identifiers between -50000 and 50002,
    // in scattered order: key 0 gives -50000, key 1 gives -42081, key 7 gives 5433.
    const auto configuredId = [](int key) { return key * 7919 % 100003 - 50000; };
    std::vector<RegionSpec> regions;
    // A std::map walks its keys in ascending order, which is the order the export has to show.
    std::map<int, std::pair<int, Range>> expected;  // by key: the smallest identifier and the range
    for (int key = 0; key < kRegions; ++key) {
        regions.push_back({configuredId(key), key % 3000, key % 3000 + 5});
        expected[key] = {configuredId(key), {key % 3000, key % 3000 + 5}};
    }
    Configure({{"mightex", "a1", {{3, regions}}}});
    // A new identifier designates the key of its own number.
    for (int key = 0; key < kRegions; key += 37) {
        // The number is already a configured identifier here. Adding it would re-range the region
        // it designates, not the one at this key.
        if (manager_.FindCellRegion(key) != nullptr) continue;
        ASSERT_TRUE(manager_.AddRegion(key, 3, 7, 9));
        // Key 37 was configured as 42997 and is now written as 37. Key 0 keeps -50000 as its
        // smallest identifier and stays out of the export.
        expected[key] = {std::min(key, expected[key].first), {7, 9}};
    }
    // These lie above 50002, the largest identifier the formula can give, and above the configured
    // keys, so each gets a region of its own under its own number.
    for (const int key : {70000, 0x20005, 300000, 0x7FFFFF00}) {
        ASSERT_TRUE(manager_.AddRegion(key, 3, 1, 2));
        expected[key] = {key, {1, 2}};
    }
    std::vector<int> row{1};
    for (const auto& [key, region] : expected) {
        if (region.first >= 0) row.insert(row.end(), {region.first, region.second.first, region.second.second});
    }
    EXPECT_EQ(Exported(), std::vector<std::vector<int>>{row});
}

TEST_F(CameraManagerTest, DestroyingTheManagerClosesEveryCamera) {
    {
        // The inner scope ends the manager while cameras_ lives on, so the alive flags can still
        // be read afterwards.
        CameraManager manager(cameras_.Drivers());
        manager.Configure(Records({{"Mightex", "A", {{1, {{1, 0, 10}}}}}, {"Alphalas", "B", {}}}));
        EXPECT_TRUE(cameras_[0].alive && cameras_[1].alive);
    }
    EXPECT_FALSE(cameras_[0].alive);
    EXPECT_FALSE(cameras_[1].alive);

    // A camera that raises while it opens leaves no controller and no entry.
    CameraManager manager(cameras_.Drivers());
    // The exception of the opening camera comes out of Configure with its type intact. The channel
    // entry is not written either, unlike that of a controller dropped for a later SensorId.
    EXPECT_THROW(manager.Configure(Records({{"Alphalas", "UNPLUGGED", {{1, {}}}}})), std::invalid_argument);
    EXPECT_EQ(manager.ChannelCount(), 0);
    EXPECT_TRUE(manager.ExportConfig().empty());
}

}  // namespace
