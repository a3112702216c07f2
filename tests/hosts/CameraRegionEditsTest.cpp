// Region edits on the bundled instrument, simulated, through the plug-in as a
// host loads it: every sequence of edits leaves each identifier on a region
// with a range or on none, no call raises, and a save starts again with every
// cell as it ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"
#include "vexlo/CameraApi.h"

namespace {

namespace fs = std::filesystem;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

struct Range {
    int start = 0;
    int stop = 0;
    bool operator==(const Range&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Range& range) { return out << range.start << ".." << range.stop; }

constexpr int kChannels = 3;
constexpr int kAlphalasChannel = 3;

// The bundled instrument with its Alphalas camera on the fastest serial line,
// so that the many captures take little time.
std::string FastInstrument(const TemporaryFolder& folder) {
    std::ifstream file(VEXLO_EXAMPLES_DIR "/instrument.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string camera = R"("kind": "Alphalas",)";
    text.insert(text.find(camera) + camera.size(), R"( "baud": 12000000,)");
    return folder.Write("instrument.json", text);
}

// The bundled camera.cfg: cells 1 to 8, three to a channel (two on channel 3).
std::map<int, Range> BundledCells() {
    return {{1, {120, 420}},   {2, {550, 850}},   {3, {980, 1280}},  {4, {1410, 1710}},
            {5, {1840, 2140}}, {6, {2270, 2570}}, {7, {2700, 3000}}, {8, {3130, 3430}}};
}

// What region edits do: each channel's regions by key, and the key each
// identifier designates. An identifier registered on another channel moves
// to a free key of its own; elsewhere an edit keeps the identifier's key,
// and each region it creates gets the edit's range.
class RegionModel {
public:
    RegionModel() {
        for (const auto& [cell, range] : BundledCells()) {
            const int channel = (cell - 1) / 3 + 1;
            const int key = (cell - 1) % 3;
            regions_[channel][key] = range;
            ids_[cell] = {channel, key};
        }
    }

    bool Add(int id, int channel, Range range) {
        const bool onLine = range.start >= 0 && range.start <= 3648 && range.stop >= 0 && range.stop <= 3648;
        if (channel < 1 || channel > kChannels || !onLine) return false;
        const auto found = ids_.find(id);
        if (found == ids_.end() && id < 0) return false;
        auto& keys = regions_[channel];
        if (found != ids_.end() && found->second.channel != channel) {
            int key = id;
            while (InUse(channel, key)) key = key == INT_MAX ? INT_MIN : key + 1;
            const Place old = found->second;
            keys[key] = range;
            found->second = {channel, key};
            if (!Designated(old)) regions_[old.channel].erase(old.key);
            return true;
        }
        const int key = found != ids_.end() ? found->second.key : id;
        keys.try_emplace(id, range);
        keys[key] = range;
        ids_[id] = {channel, key};
        return true;
    }

    void Remove(int id) {
        const auto found = ids_.find(id);
        if (found == ids_.end()) return;
        regions_[found->second.channel].erase(found->second.key);
        ids_.erase(found);
    }

    void Clear() {
        ids_.clear();
        regions_.clear();
    }

    // A save writes each region once under the smallest identifier that
    // designates it, when that is not negative; a start files them by their
    // place on the channel.
    void Restart() {
        std::map<int, std::map<int, Range>> regions;
        std::map<int, Place> ids;
        for (const auto& [channel, keys] : regions_) {
            int place = 0;
            for (const auto& [key, range] : keys) {
                const std::optional<int> smallest = SmallestDesignator({channel, key});
                if (!smallest || *smallest < 0) continue;
                regions[channel][place] = range;
                ids[*smallest] = {channel, place};
                ++place;
            }
        }
        regions_ = std::move(regions);
        ids_ = std::move(ids);
    }

    int Count() const { return static_cast<int>(ids_.size()); }
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const auto& entry : ids_) ids.push_back(entry.first);
        return ids;
    }
    // None for an identifier that is not registered or designates no region.
    std::optional<Range> RangeOf(int id) const {
        const auto found = ids_.find(id);
        if (found == ids_.end()) return std::nullopt;
        const auto channel = regions_.find(found->second.channel);
        if (channel == regions_.end()) return std::nullopt;
        const auto region = channel->second.find(found->second.key);
        return region == channel->second.end() ? std::nullopt : std::optional<Range>(region->second);
    }

private:
    struct Place {
        int channel;
        int key;
        bool operator==(const Place&) const = default;
    };

    std::optional<int> SmallestDesignator(const Place& place) const {
        for (const auto& [id, at] : ids_) {
            if (at == place) return id;
        }
        return std::nullopt;
    }
    bool Designated(const Place& place) const { return SmallestDesignator(place).has_value(); }
    bool InUse(int channel, int key) const {
        const auto found = regions_.find(channel);
        return (found != regions_.end() && found->second.count(key) != 0) || Designated({channel, key});
    }

    std::map<int, std::map<int, Range>> regions_;
    std::map<int, Place> ids_;
};

class CameraRegionEditsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(fs::path(VEXLO_EXAMPLES_DIR) / "camera.cfg", config_); }

    // What a call answers; a call that raises fails the test and answers -1.
    template <class Call>
    static int Answer(Call call) {
        try {
            return call();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "raised: " << error.what();
        } catch (...) {
            ADD_FAILURE() << "raised something that is no std::exception";
        }
        return -1;
    }

    // A new facade on the file; the simulated cameras serve one at a time,
    // so the previous facade goes first.
    void Restart() {
        if (api_ != nullptr) plugin_.DeleteApi(api_);
        api_ = plugin_.NewApi();
        api_->SetConfigPath(config_.string());
        const auto [started, printed] = vexlo::test::CapturedStdout([this] { return api_->Start(); });
        ASSERT_EQ(started, 0) << printed;
        // The Alphalas camera exposes before it sends each frame.
        ASSERT_EQ(api_->SetExposureTime(kAlphalasChannel, 0.1), 0);
    }

    // Every call a host makes on a cell, none of which may raise: the
    // width, indices, pixels and statistics of a cell with a range, and 1
    // for one without.
    void ExpectCell(int id, const std::optional<Range>& range) {
        SCOPED_TRACE(::testing::Message() << "cell " << id);
        int width = -1;
        ASSERT_EQ(Answer([&] { return api_->GetRegionWidth(id, &width); }), range ? 0 : 1);
        if (!range) return;
        ASSERT_EQ(width, range->stop - range->start) << *range;
        std::vector<int> indices(static_cast<std::size_t>(std::max(width, 1)), -7);
        std::vector<int> pixels(indices.size(), -7);
        int minimum = 0, maximum = 0, average = 0, position = 0;
        EXPECT_EQ(Answer([&] { return api_->GetRegionPixelIndices(id, indices.data()); }), 0);
        EXPECT_EQ(Answer([&] { return api_->GetRegionPixels(id, pixels.data()); }), 0);
        EXPECT_EQ(Answer([&] { return api_->GetRegionMinimum(id, &minimum, &position); }), 0);
        EXPECT_EQ(Answer([&] { return api_->GetRegionMaximum(id, &maximum, &position); }), 0);
        EXPECT_EQ(Answer([&] { return api_->GetRegionAverage(id, &average); }), 0);
        if (width > 0) {
            EXPECT_EQ(indices.front(), range->start);
            EXPECT_EQ(minimum, *std::min_element(pixels.begin(), pixels.begin() + width));
            EXPECT_EQ(maximum, *std::max_element(pixels.begin(), pixels.begin() + width));
        }
    }

    void ExpectCells(const std::map<int, Range>& cells) {
        int count = -1;
        api_->GetRegionCount(&count);
        EXPECT_EQ(count, static_cast<int>(cells.size()));
        for (const auto& [id, range] : cells) ExpectCell(id, range);
    }

    void CaptureAll() {
        EXPECT_EQ(vexlo::test::PrintedBy([&] {
                      for (int channel = 1; channel <= kChannels; ++channel) EXPECT_EQ(api_->CaptureFrame(channel), 0);
                  }),
                  "")
            << "every simulated camera delivers";
    }

    const TemporaryFolder folder_{"vexlo-region-edits"};
    const ScopedEnvironment simulation_{"VEXLO_SIMULATION", FastInstrument(folder_).c_str()};
    const fs::path config_ = folder_.Path() / "camera.cfg";
    vexlo::test::LoadedPlugin<CameraApi> plugin_{VEXLO_CAMERA_PLUGIN};
    CameraApi* api_ = nullptr;
};

TEST_F(CameraRegionEditsTest, EditsAcrossChannelsKeepEveryCellAndStartAgain) {
    Restart();
    // Cell 5 moves to channel 1, cell 2 goes and cell 1 is re-ranged; then
    // cell 1 moves to channel 2, where cell 4 sits at its place.
    ASSERT_NO_THROW({
        EXPECT_EQ(api_->AddRegion(5, 1, 100, 200), 0);
        EXPECT_EQ(api_->RemoveRegion(2), 0);
        EXPECT_EQ(api_->AddRegion(1, 1, 120, 420), 0);
        EXPECT_EQ(api_->AddRegion(1, 2, 100, 200), 0);
    });
    std::map<int, Range> cells = BundledCells();
    cells.erase(2);
    cells[5] = {100, 200};
    cells[1] = {100, 200};
    CaptureAll();
    ExpectCells(cells);

    const fs::path saved = folder_.Path() / "saved.cfg";
    EXPECT_EQ(Answer([&] { return api_->SaveConfigAs(saved.string()); }), 0);
    EXPECT_EQ(Answer([&] { return api_->SaveConfig(); }), 0);
    ASSERT_TRUE(fs::exists(saved));
    Restart();
    CaptureAll();
    ExpectCells(cells);
}

// Random edits on a few identifiers and every channel, so that cells move,
// share regions and lose them, checked after every step against the model;
// saves and new starts in between.
TEST_F(CameraRegionEditsTest, RandomEditsFollowTheModel) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        fs::copy_file(fs::path(VEXLO_EXAMPLES_DIR) / "camera.cfg", config_, fs::copy_options::overwrite_existing);
        Restart();
        RegionModel model;
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        auto index = [&] { return pick(0, 19) == 0 ? pick(-5, 3700) : pick(0, 3648); };

        for (int step = 0; step < 150; ++step) {
            const int id = pick(-2, 12);
            std::string edit;
            const int what = pick(0, 99);
            if (what < 55) {
                const int channel = pick(0, 10) == 0 ? pick(-1, 5) : pick(1, kChannels);
                const Range range{index(), index()};
                edit = "AddRegion(" + std::to_string(id) + ", " + std::to_string(channel) + ", " +
                       std::to_string(range.start) + ", " + std::to_string(range.stop) + ")";
                const bool accepted = model.Add(id, channel, range);
                ASSERT_EQ(Answer([&] { return api_->AddRegion(id, channel, range.start, range.stop); }),
                          accepted ? 0 : 1)
                    << edit;
            } else if (what < 80) {
                edit = "RemoveRegion(" + std::to_string(id) + ")";
                ASSERT_EQ(Answer([&] { return api_->RemoveRegion(id); }), 0) << edit;
                model.Remove(id);
            } else if (what < 82) {
                edit = "ClearRegions()";
                ASSERT_EQ(Answer([&] { return api_->ClearRegions(); }), 0);
                model.Clear();
            } else if (what < 88) {
                edit = "SaveConfig() and a new start";
                ASSERT_EQ(Answer([&] { return api_->SaveConfig(); }), 0);
                Restart();
                model.Restart();
            } else if (what < 92) {
                edit = "CaptureFrame on every channel";
                CaptureAll();
            } else {
                edit = "AddKeyPoint(" + std::to_string(id) + ", 3, 7)";
                ASSERT_EQ(Answer([&] { return api_->AddKeyPoint(id, 3, 7); }), model.RangeOf(id) ? 0 : 1);
            }

            SCOPED_TRACE(::testing::Message() << "step " << step << ": " << edit);
            int count = -1;
            api_->GetRegionCount(&count);
            ASSERT_EQ(count, model.Count());
            for (int cell = -2; cell <= 12; ++cell) {
                ExpectCell(cell, model.RangeOf(cell));
                if (HasFatalFailure() || HasNonfatalFailure()) return;
            }
        }
    }
}

}  // namespace
