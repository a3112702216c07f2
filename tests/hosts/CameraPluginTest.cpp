// The plug-in as a host uses it: loaded by path, reached through the one
// exported factory, with no camera attached.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <fstream>
#include <locale>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/TemporaryFolder.h"
#include "vexlo/CameraApi.h"

namespace {

using vexlo::test::PrintedBy;
using vexlo::test::TemporaryFolder;

// Two cameras; a Module and a RegionType in lower case, read without regard to case.
const std::string kConfig = vexlo::test::CameraConfigXml({
    {"Mightex", "SN-1", {{1, {{10, 0, 100, "Line"}, {11, 200, 350, "line"}}}}},
    {"mightex", "SN-2", {{2, {{20, 1000, 1007, "Line"}}}}},
});

// Drives the camera plug-in purely through the CameraApi facade and compares three things: the
// returned status, the values written through pointers and the text printed. A status of 0 means
// the call was carried out and 1 that it was refused, while a save that cannot be made throws. A
// test sets a configuration path, starts a facade and then queries or edits it. Edits are often
// proved by saving and starting a second facade from the saved file, since that shows what was
// really written. The cameras in the configuration are absent, so channels and regions exist but
// hold no pixels.
class CameraPluginTest : public ::testing::Test {
protected:
    CameraApi* NewApi() { return plugin_.NewApi(); }

    // A facade started quietly from kConfig in labFile_, with no camera attached.
    CameraApi* Started() {
        CameraApi* api = NewApi();
        api->SetConfigPath(labFile_);
        int result = -1;
        // A failed expectation here is recorded, but the facade is returned all the same and the
        // test goes on with it.
        EXPECT_EQ(PrintedBy([&] { result = api->Start(); }), "");
        EXPECT_EQ(result, 0);
        return api;
    }

    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison at the caller.
    static std::string Read(const std::string& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    // The default fill of 7 is neither 0 nor -1, the two values the facade answers for missing
    // data, so an element the call did not write stands out.
    static std::vector<int> Values(int count, int fill = 7) {
        return std::vector<int>(static_cast<std::size_t>(count), fill);
    }

    // The order of these members matters: labFile_ is written through folder_, which must exist
    // first. Destruction runs the other way, so the plug-in goes before the folder does.
    const TemporaryFolder folder_{"vexlo-plugin"};
    const std::string labFile_ = folder_.Write("lab.cfg", kConfig);
    vexlo::test::LoadedPlugin<CameraApi> plugin_{VEXLO_CAMERA_PLUGIN};
};

TEST_F(CameraPluginTest, BeforeStartNothingIsRegistered) {
    CameraApi* api = NewApi();
    int count = -1;
    EXPECT_EQ(api->GetChannelCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(api->CaptureFrame(1), 1);
    // Preset to a value no exposure has, to show that a refused call leaves the caller's variable
    // as it was. The region width below is preset for the same reason.
    double ms = -1;
    EXPECT_EQ(api->GetExposureTime(1, &ms), 1);
    EXPECT_EQ(ms, -1);
    int width = -1;
    EXPECT_EQ(api->GetRegionWidth(10, &width), 1);
    EXPECT_NE(NewApi(), api) << "every call makes a facade of its own";
}

TEST_F(CameraPluginTest, AFoundFileStartsQuietlyWithTheCamerasAbsent) {
    const std::string& path = labFile_;
    CameraApi* api = NewApi();
    // Any path is accepted here without looking for the file. FindConfigFile does look, and its
    // success below must replace this path, or Start would fail.
    EXPECT_EQ(api->SetConfigPath("/nowhere/camera.cfg"), 0);
    EXPECT_EQ(api->FindConfigFile((folder_.Path() / "missing.cfg").string()), 1);
    EXPECT_EQ(api->FindConfigFile(path), 0);
    int result = -1;
    EXPECT_EQ(PrintedBy([&] { result = api->Start(); }), "") << "absent Mightex cameras are not reported";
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
}

// The exposure pass left 10 ms, and a closed camera keeps it; a capture
// reports the camera's error and the frame stays empty.
TEST_F(CameraPluginTest, ChannelsOfAbsentCamerasKeepTheirExposureAndAnswerZeros) {
    CameraApi* api = Started();
    double ms = 0;
    EXPECT_EQ(api->GetExposureTime(2, &ms), 0);
    EXPECT_EQ(ms, 10.0);
    // The call answers 0 although the closed camera does not take the new time; only reading it
    // back shows that 10 ms is still in force.
    EXPECT_EQ(api->SetExposureTime(1, 12.5), 0);
    EXPECT_EQ(api->GetExposureTime(1, &ms), 0);
    EXPECT_EQ(ms, 10.0);
    ms = -1;
    EXPECT_EQ(api->GetExposureTime(3, &ms), 1);
    EXPECT_EQ(ms, -1);
    int result = -1;
    // The camera's own error is printed while the call still answers 0. An unknown channel, below,
    // is the opposite: status 1 and nothing printed. A host therefore can't tell from the status
    // alone that a frame arrived.
    EXPECT_EQ(PrintedBy([&] { result = api->CaptureFrame(1); }), "GetFrameBufferCount error in capture frame! (-1)\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(PrintedBy([&] { result = api->CaptureFrame(3); }), "");
    EXPECT_EQ(result, 1);
    int value = -1;
    EXPECT_EQ(api->GetPixelCount(1, &value), 0);
    EXPECT_EQ(value, 0);
    // The pixel count is 0 at this point, yet the call fills a whole line of 3648 values, so the
    // buffer may not be sized from that count.
    std::vector<int> frame = Values(3648);
    EXPECT_EQ(api->GetFramePixels(1, frame.data()), 0);
    EXPECT_EQ(frame, Values(3648, 0));
    value = -1;
    EXPECT_EQ(api->GetSampleAverage(1, &value), 0);
    EXPECT_EQ(value, 0);
    value = -1;
    EXPECT_EQ(api->GetLeadInValue(2, &value), 0);
    EXPECT_EQ(value, 0);
}

TEST_F(CameraPluginTest, ConfiguredRegionsBeforeAnyCaptureHaveTheirRangesAndKeyPointsButNoValues) {
    CameraApi* api = Started();
    double ms = 0;
    EXPECT_EQ(api->GetRegionExposureTime(20, &ms), 0);
    EXPECT_EQ(ms, 10.0);
    EXPECT_EQ(api->SetRegionExposureTime(20, 5.0), 0);
    EXPECT_EQ(api->SetRegionExposureTime(99, 5.0), 1);
    int width = 0;
    EXPECT_EQ(api->GetRegionWidth(11, &width), 0);
    // Ranges are half-open, so 200 to 350 is 350 - 200 = 150 pixels. Region 20, from 1000 to 1007,
    // likewise ends at pixel 1006.
    EXPECT_EQ(width, 150);
    std::vector<int> pixels = Values(7);
    EXPECT_EQ(api->GetRegionPixelIndices(20, pixels.data()), 0);
    EXPECT_EQ(pixels, (std::vector<int>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
    EXPECT_EQ(api->GetRegionPixels(20, pixels.data()), 0);
    // A region without a capture answers -1 for its pixels and statistics, but its sample average
    // is 0, the same as the channel's.
    EXPECT_EQ(pixels, Values(7, -1));
    int value = -1;
    EXPECT_EQ(api->GetRegionSampleAverage(20, &value), 0);
    EXPECT_EQ(value, 0);
    int position = 9;
    EXPECT_EQ(api->GetRegionMinimum(10, &value, &position), 0);
    EXPECT_EQ(value, -1);
    // Positions count from the region's start, not from the start of the line, and fall back to 0
    // when there is no value.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(api->GetRegionMaximum(10, &value, &position), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(api->GetRegionAverage(10, &value), 0);
    EXPECT_EQ(value, -1);
    int count = 0;
    EXPECT_EQ(api->GetKeyPointCount(11, &count), 0);
    EXPECT_EQ(count, 16);
    std::vector<int> points = Values(16);
    EXPECT_EQ(api->GetKeyPointIndices(10, points.data()), 0);
    // Sixteen points divide the range into 15 steps, each rounded down: 1 * 100 / 15 gives 6 and 2
    // * 100 / 15 gives 13. The last lands on the stop index itself, one past the region's last
    // pixel.
    EXPECT_EQ(points, (std::vector<int>{0, 6, 13, 20, 26, 33, 40, 46, 53, 60, 66, 73, 80, 86, 93, 100}));
    EXPECT_EQ(api->GetKeyPointValues(11, points.data()), 0);
    EXPECT_EQ(points, Values(16, -1));
    EXPECT_EQ(api->GetKeyPointValue(11, 4, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(api->GetKeyPointIndex(11, 15, &value), 0);
    EXPECT_EQ(value, 350);
}

TEST_F(CameraPluginTest, RegionsAndKeyPointsAreEditedAndCleared) {
    CameraApi* api = Started();
    int width = 0, count = 0, value = 0;
    EXPECT_EQ(api->RemoveRegion(11), 0);
    EXPECT_EQ(api->RemoveRegion(11), 0) << "no longer registered: nothing changes";
    EXPECT_EQ(api->GetRegionWidth(11, &width), 1);
    EXPECT_EQ(api->AddRegion(7, 1, 10, 20), 0);
    EXPECT_EQ(api->AddRegion(8, 99, 10, 20), 1);
    EXPECT_EQ(api->GetRegionCount(&count), 0);
    // Three were configured; one was removed, region 7 was added, and region 8 was refused because
    // channel 99 does not exist.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(api->GetKeyPointCount(7, &count), 0);
    EXPECT_EQ(count, 0) << "an added region has no key points";
    EXPECT_EQ(api->AddKeyPoint(7, 0, 5), 0);
    EXPECT_EQ(api->GetKeyPointIndex(7, 0, &value), 0);
    // A key point is given as an offset from the region's start and read back as an index on the
    // line: 10 + 5.
    EXPECT_EQ(value, 15);
    EXPECT_EQ(api->SetKeyPoint(7, 0, 3), 0);
    // Only key point 0 exists so far, so setting number 1 adds it. Its index is 10 - 11 = -1,
    // which is the position itself and not a sign of failure.
    EXPECT_EQ(api->SetKeyPoint(7, 1, -11), 0) << "any offset; index -1 reads -1";
    EXPECT_EQ(api->GetKeyPointIndex(7, 0, &value), 0);
    EXPECT_EQ(value, 13);
    EXPECT_EQ(api->RemoveKeyPoint(7, 0), 0);
    EXPECT_EQ(api->ClearKeyPoints(10), 0);
    EXPECT_EQ(api->GetKeyPointCount(10, &count), 0);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(api->ClearRegions(), 0);
    EXPECT_EQ(api->GetRegionCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(api->GetRegionWidth(10, &width), 1);
}

TEST_F(CameraPluginTest, ASaveElsewhereKeepsTheStoredPathAndEachSavedFileStartsANewFacade) {
    CameraApi* api = Started();
    EXPECT_EQ(api->RemoveRegion(11), 0);
    EXPECT_EQ(api->AddRegion(7, 1, 10, 20), 0);
    EXPECT_EQ(api->ClearKeyPoints(10), 0);
    const std::string copy = (folder_.Path() / "copy.cfg").string();
    EXPECT_EQ(api->SaveConfigAs(copy), 0);
    // Added between the two saves so that the files differ: the copy holds 3 regions and the
    // stored path's file 4. Had SaveConfigAs changed the stored path, SaveConfig would have
    // overwritten the copy and left the original as it was.
    EXPECT_EQ(api->AddRegion(30, 2, 2000, 2010), 0);
    EXPECT_EQ(api->SaveConfig(), 0);
    for (const auto& [file, regions] : {std::pair{copy, 3}, std::pair{labFile_, 4}}) {
        SCOPED_TRACE(file);
        CameraApi* reloaded = NewApi();
        reloaded->SetConfigPath(file);
        EXPECT_EQ(reloaded->Start(), 0);
        int count = 0, width = 0;
        reloaded->GetChannelCount(&count);
        EXPECT_EQ(count, 2);
        reloaded->GetRegionCount(&count);
        EXPECT_EQ(count, regions);
        EXPECT_EQ(reloaded->GetRegionWidth(7, &width), 0);
        EXPECT_EQ(width, 10);
        EXPECT_EQ(reloaded->GetKeyPointCount(10, &count), 0);
        // The key points of region 10 were cleared before both saves, so the 16 found here can
        // only come from the load.
        EXPECT_EQ(count, 16) << "key points are not saved; a load seeds them";
        std::vector<int> pixels = Values(7);
        EXPECT_EQ(reloaded->GetRegionPixelIndices(20, pixels.data()), 0);
        EXPECT_EQ(pixels[0], 1000);
    }
}

TEST_F(CameraPluginTest, AFailedStartIsReportedAndTheHostMayGoOn) {
    CameraApi* api = NewApi();
    api->SetConfigPath((folder_.Path() / "absent.cfg").string());
    int result = 0;
    const std::string printed = PrintedBy([&] { result = api->Start(); });
    EXPECT_EQ(result, 1);
    // Searching backwards from position 0 can match only at the very beginning, so this checks the
    // first line and leaves the reason after it open.
    EXPECT_EQ(printed.rfind("Failed to start Camera manager.\n", 0), 0u) << printed;
    int count = -1;
    api->GetChannelCount(&count);
    EXPECT_EQ(count, 0);

    // Saving raises rather than reporting a save that did not happen.
    EXPECT_THROW(api->SaveConfigAs((folder_.Path() / "no" / "such" / "camera.cfg").string()), std::runtime_error);
}

// Files a person keeps beside the configuration survive every save, and a
// target whose name nearly fills the file system's limit is saved too.
TEST_F(CameraPluginTest, SavesKeepBackupsBesideTheTargetAndTakeTheLongestNames) {
    const std::string path = folder_.Write("camera.cfg", kConfig);
    // Both names begin with a dot and the target's own name, so a save that cleared away leftovers
    // by that prefix would delete them.
    const std::vector<std::string> backups = {".camera.cfg.2024-06-01", ".camera.cfg.31337-before-recalibration"};
    for (const std::string& name : backups) folder_.Write(name, "backup");
    CameraApi* api = NewApi();
    api->SetConfigPath(path);
    PrintedBy([&] { ASSERT_EQ(api->Start(), 0); });
    EXPECT_EQ(api->SaveConfig(), 0);
    for (const std::string& name : backups) EXPECT_EQ(Read((folder_.Path() / name).string()), "backup") << name;

    // 255 characters is the usual limit for a file name on Linux, which leaves no room to form a
    // temporary name by adding to the target's.
    const std::string longest = (folder_.Path() / std::string(255, 'c')).string();
    EXPECT_EQ(api->SaveConfigAs(longest), 0);
    // Nothing was edited between the two saves, so they must agree to the last byte.
    EXPECT_EQ(Read(longest), Read(path));
}

// Digits in groups of three, as a host whose language writes numbers so may
// set the process's global locale to write them.
struct GroupedDigits : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The character with value 3, not the digit: it is a group size, and the last size given
    // repeats, so 1234567 becomes 1,234,567.
    std::string do_grouping() const override { return "\3"; }
};

// The process's global locale for as long as it lives.
class ScopedGlobalLocale {
public:
    // Setting the global locale returns the one it replaces, so installing and remembering happen
    // in one step.
    explicit ScopedGlobalLocale(const std::locale& locale) : previous_(std::locale::global(locale)) {}
    ~ScopedGlobalLocale() { std::locale::global(previous_); }
    // A copy would restore the old locale a second time, possibly after another one had been
    // installed.
    ScopedGlobalLocale(const ScopedGlobalLocale&) = delete;
    ScopedGlobalLocale& operator=(const ScopedGlobalLocale&) = delete;

private:
    std::locale previous_;
};

// Stream output under such a locale writes 12,345, which no load reads back:
// saves write plain digits whatever the global locale, and the file starts.
TEST_F(CameraPluginTest, SavesWritePlainDigitsUnderAGroupingGlobalLocale) {
    // The first entry needs nothing installed on the system, so the loop below has at least one
    // locale to test. The locale takes ownership of the facet and deletes it.
    std::vector<std::pair<std::string, std::locale>> locales = {
        {"digits grouped by threes", std::locale(std::locale::classic(), new GroupedDigits)}};
    try {
        locales.emplace_back("de_DE.UTF-8", std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        // Not generated on this system; the facet above groups all the same.
    }
    for (const auto& [name, locale] : locales) {
        SCOPED_TRACE(name);
        // Checks the premise on a separate stream first: with a locale that does not group, the
        // rest would pass without testing anything.
        std::ostringstream grouped;
        grouped.imbue(locale);
        grouped << 12345;
        ASSERT_NE(grouped.str(), "12345") << "the locale does not group";

        // A stream takes the global locale when it is constructed, so this has to come before the
        // facade loads or saves. It stays in force through the reload as well, and ends with the
        // loop's turn.
        const ScopedGlobalLocale global(locale);
        CameraApi* api = Started();
        // Five digits in the identifier and four in the range, so each of these numbers would be
        // split if grouping reached the file.
        EXPECT_EQ(api->AddRegion(12345, 2, 2000, 3000), 0);
        const std::string saved = (folder_.Path() / "grouped.cfg").string();
        EXPECT_EQ(api->SaveConfigAs(saved), 0);
        const std::string text = Read(saved);
        for (const char* element : {"<CellId>12345</CellId>", "<StartIndex>2000</StartIndex>",
                                    "<StopIndex>3000</StopIndex>", "<StartIndex>1000</StartIndex>"}) {
            EXPECT_NE(text.find(element), std::string::npos) << element << " in\n" << text;
        }
        CameraApi* reloaded = NewApi();
        reloaded->SetConfigPath(saved);
        EXPECT_EQ(reloaded->Start(), 0);
        int width = 0;
        EXPECT_EQ(reloaded->GetRegionWidth(12345, &width), 0);
        EXPECT_EQ(width, 1000);
    }
}

// A start that failed part way built only some of the file, or none of it:
// SaveConfig must not write that over the file, SaveConfigAs still saves.
TEST_F(CameraPluginTest, SaveConfigAfterAFailedStartRefusesAndKeepsTheFile) {
    const std::string config = kConfig;
    const std::pair<const char*, std::string> broken[] = {
        {"a later controller fails",
         [&] {
             std::string text = config;
             // The last region in the file belongs to the second camera, so the first has already
             // been read when this type is refused. 16 is the length of the text replaced,
             // "<RegionType>Line".
             text.replace(text.rfind("<RegionType>Line"), 16, "<RegionType>Point");
             return text;
         }()},
        {"a value the reader refuses",
         [&] {
             std::string text = config;
             // A reference to control character 1, which XML 1.0 does not allow even in this form,
             // so the reading itself fails.
             text.replace(text.find("SN-1"), 4, "SN&#1;1");
             return text;
         }()},
    };
    for (const auto& [name, text] : broken) {
        SCOPED_TRACE(name);
        const std::string path = folder_.Write("camera.cfg", text);
        CameraApi* api = NewApi();
        api->SetConfigPath(path);
        int result = 0;
        PrintedBy([&] { result = api->Start(); });
        ASSERT_EQ(result, 1);
        try {
            api->SaveConfig();
            // Reached only when SaveConfig returns normally, which is the failure being tested
            // for.
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& error) {
            // The message has to help whoever sees it: it names the protected file in quotes and
            // the call that still works.
            EXPECT_NE(std::string(error.what()).find('"' + path + '"'), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("SaveConfigAs"), std::string::npos) << error.what();
        }
        EXPECT_EQ(Read(path), text);
        const std::string other = (folder_.Path() / "running.cfg").string();
        EXPECT_EQ(api->SaveConfigAs(other), 0);
        // Even after the failed start, what is written elsewhere is a configuration document and
        // not an empty file.
        EXPECT_NE(Read(other).find("<Controllers"), std::string::npos);

        // Once a start succeeds, SaveConfig writes again.
        folder_.Write("camera.cfg", config);
        // The same facade is started again, so the refusal must be lifted by a successful start
        // and not last for the facade's lifetime.
        PrintedBy([&] { result = api->Start(); });
        ASSERT_EQ(result, 0);
        EXPECT_EQ(api->SaveConfig(), 0);
        // The second camera is the part a partial start would have lost.
        EXPECT_NE(Read(path).find("SN-2"), std::string::npos);
    }
}

// One Mightex camera on ChannelId 1 with these regions (cell, start, stop).
std::string RegionsFile(const std::vector<std::array<int, 3>>& regions) {
    vexlo::test::SensorSpec sensor{1, {}};
    for (const auto& [cell, start, stop] : regions) sensor.regions.push_back({cell, start, stop, "Line"});
    return vexlo::test::CameraConfigXml({{"Mightex", "SN-1", {sensor}}});
}

TEST_F(CameraPluginTest, OneRangeRuleAtTheStartAndAtEveryEdit) {
    // The whole line as a half-open range, and a reversed range, load; the
    // last default key point of the whole line sits on 3648 and reads -1.
    CameraApi* api = NewApi();
    api->SetConfigPath(folder_.Write("whole.cfg", RegionsFile({{7, 0, 3648}, {8, 3648, 0}})));
    int result = -1;
    EXPECT_EQ(PrintedBy([&] { result = api->Start(); }), "");
    EXPECT_EQ(result, 0);
    int value = 0;
    EXPECT_EQ(api->GetKeyPointCount(7, &value), 0);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(api->GetKeyPointIndex(7, 15, &value), 0);
    // With the whole line as the range, the last of the 16 points is 15 * 3648 / 15 = 3648, one
    // past the last pixel 3647, and so it has no value.
    EXPECT_EQ(value, 3648);
    EXPECT_EQ(api->GetKeyPointValue(7, 15, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(api->GetRegionWidth(8, &value), 0);
    // The width is stop minus start, negative for a reversed range. A caller sizing a buffer from
    // it has to check the sign first.
    EXPECT_EQ(value, -3648);

    // The refused edits of region 9 come before the accepted one, so none of them can lean on an
    // existing region. Stop minus start overflows an int for the first pair, so the limits must be
    // checked on each index and not on the width. The accepted edits add regions 9 and 10, the
    // latter empty at the very end of the line, and change 7 and 8 in place.
    const struct {
        int region, start, stop;
        int answer;
    } edits[] = {
        {9, 2147483647, INT_MIN, 1},
        {9, 100, INT_MIN, 1},
        {9, -1, -1, 1},
        {9, 5000, 10, 1},
        {9, 0, 3649, 1},
        {9, 0, 3648, 0},
        {7, 3500, 3648, 0},
        {8, 10, 0, 0},
        {10, 3648, 3648, 0},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(::testing::Message() << edit.region << ": " << edit.start << ".." << edit.stop);
        EXPECT_EQ(api->AddRegion(edit.region, 1, edit.start, edit.stop), edit.answer);
    }
    EXPECT_EQ(api->GetRegionWidth(7, &value), 0);
    // Adding region 7 again replaced its range: 3648 - 3500.
    EXPECT_EQ(value, 148);
    // Key points take any offset; off the line they read -1.
    EXPECT_EQ(api->SetKeyPoint(7, 20, INT_MAX), 0);
    EXPECT_EQ(api->AddKeyPoint(7, 21, INT_MIN), 0);
    // The start of 3500 plus INT_MAX does not fit an int, so the lookup has to recognise the point
    // as off the line without relying on that sum.
    EXPECT_EQ(api->GetKeyPointValue(7, 20, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(api->GetKeyPointIndex(7, 21, &value), 0);
    // This sum does fit, at -2147480148, and is returned unchanged although it is far off the
    // line.
    EXPECT_EQ(value, 3500 + INT_MIN);

    // Every accepted edit survives a save and a new start.
    const std::string saved = (folder_.Path() / "saved.cfg").string();
    EXPECT_EQ(api->SaveConfigAs(saved), 0);
    CameraApi* again = NewApi();
    again->SetConfigPath(saved);
    EXPECT_EQ(PrintedBy([&] { result = again->Start(); }), "");
    EXPECT_EQ(result, 0);
    again->GetRegionCount(&value);
    // Regions 7, 8, 9 and 10; the refused edits left nothing behind.
    EXPECT_EQ(value, 4);

    // A file with a range off the line fails naming the CellId and the rule.
    CameraApi* refused = NewApi();
    refused->SetConfigPath(folder_.Write("off.cfg", RegionsFile({{5, 0, 10}, {6, 0, 3649}})));
    // The whole text is compared, with no line break at its end. Region 5 is valid and must not be
    // mentioned.
    EXPECT_EQ(PrintedBy([&] { result = refused->Start(); }),
              "Failed to start Camera manager.\n"
              "Region with CellId 6 has StartIndex 0 and StopIndex 3649; both must lie in 0 to 3648");
    EXPECT_EQ(result, 1);
}

// Random sequences of region and key-point edits, checked against a model of
// the regions each identifier holds; the saved file starts a new facade with
// the same regions. Identifiers from 100 on never meet the keys of the six
// configured regions (0 to 5), so no two designate one region.
TEST_F(CameraPluginTest, RandomEditsSurviveASaveAndANewStart) {
    // What the facade should hold, as identifier to start and stop. Each seed edits a copy of it
    // alongside the facade.
    std::map<int, std::pair<int, int>> initial;
    std::vector<std::array<int, 3>> configured;
    for (int i = 0; i < 6; ++i) {
        initial[100 + i] = {i * 600, i * 600 + 100};
        configured.push_back({100 + i, i * 600, i * 600 + 100});
    }
    const std::string file = folder_.Write("random.cfg", RegionsFile(configured));

    for (unsigned seed = 1; seed <= 20; ++seed) {
        // A failure names its seed, so the run can be repeated. The draws may still differ between
        // standard libraries, because the distribution's algorithm is not fixed by the C++
        // standard.
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        // One draw in six is each end of the line and one in six is any int at all; the other half
        // fall between -20 and 3670, so both sides of the two limits are met often.
        auto index = [&] {
            switch (pick(0, 5)) {
                case 0:
                    return 0;
                case 1:
                    return 3648;
                case 2:
                    return pick(INT_MIN, INT_MAX);
                default:
                    return pick(-20, 3670);
            }
        };

        CameraApi* api = NewApi();
        api->SetConfigPath(file);
        ASSERT_EQ(api->Start(), 0);
        std::map<int, std::pair<int, int>> model = initial;
        for (int step = 0; step < 200; ++step) {
            // One step in ten uses a negative identifier, which can't be added. The other steps
            // draw from 31 identifiers, few enough for 200 steps to change, remove and re-add the
            // same regions.
            const int region = pick(0, 9) == 0 ? -3 : pick(100, 130);
            // Looked up before the edit, because the expected answer depends on what existed then.
            const bool known = model.count(region) != 0;
            switch (pick(0, 5)) {
                case 0:
                case 1: {
                    // The file has only channel 1, so one add in eight must be refused for its
                    // channel, whatever the range.
                    const int channel = pick(0, 7) == 0 ? 2 : 1;
                    const int start = index(), stop = index();
                    // Both ends are checked singly, with 0 and 3648 included and no demand that
                    // start come before stop. A new region also needs an identifier of at least 0.
                    const bool accepted = channel == 1 && (known || region >= 0) && start >= 0 && start <= 3648 &&
                                          stop >= 0 && stop <= 3648;
                    ASSERT_EQ(api->AddRegion(region, channel, start, stop), accepted ? 0 : 1)
                        << region << ": " << start << ".." << stop;
                    if (accepted) model[region] = {start, stop};
                    break;
                }
                case 2:
                    // Removing an unknown region answers 0, unlike the key-point calls below, and
                    // erasing a missing key leaves the model unchanged too.
                    ASSERT_EQ(api->RemoveRegion(region), 0);
                    model.erase(region);
                    break;
                case 3:
                    // Neither the key-point number, down to -2, nor the offset affects the answer;
                    // only an unknown region is refused. The model keeps no key points because a
                    // save drops them.
                    ASSERT_EQ(api->SetKeyPoint(region, pick(-2, 20), pick(INT_MIN, INT_MAX)), known ? 0 : 1);
                    break;
                case 4:
                    ASSERT_EQ(api->RemoveKeyPoint(region, pick(0, 20)), known ? 0 : 1);
                    break;
                default:
                    ASSERT_EQ(api->ClearKeyPoints(region), known ? 0 : 1);
                    break;
            }
        }

        const std::string saved = (folder_.Path() / ("saved-" + std::to_string(seed) + ".cfg")).string();
        ASSERT_EQ(api->SaveConfigAs(saved), 0);
        CameraApi* reloaded = NewApi();
        reloaded->SetConfigPath(saved);
        int result = -1;
        ASSERT_EQ(PrintedBy([&] { result = reloaded->Start(); }), "");
        ASSERT_EQ(result, 0);
        // The edited facade is checked as well as the reloaded one, which tells a wrong edit from
        // a wrong save or load.
        for (CameraApi* facade : {api, reloaded}) {
            int count = -1;
            facade->GetRegionCount(&count);
            EXPECT_EQ(count, static_cast<int>(model.size()));
            for (const auto& [region, range] : model) {
                int width = 0;
                ASSERT_EQ(facade->GetRegionWidth(region, &width), 0) << region;
                EXPECT_EQ(width, range.second - range.first) << region;
                // Reversed and empty ranges have a width of 0 or less and so no indices to fetch;
                // for those the width alone is compared here.
                if (width > 0) {
                    std::vector<int> indices = Values(width);
                    ASSERT_EQ(facade->GetRegionPixelIndices(region, indices.data()), 0);
                    EXPECT_EQ(indices.front(), range.first) << region;
                }
            }
        }
        int start = 0;
        for (const auto& [region, range] : model) {
            // Asked of the reloaded facade only, since random edits may have removed the key
            // points in the other. The first seeded point sits at offset 0, so it gives the start
            // index even for the reversed and empty ranges passed over above.
            ASSERT_EQ(reloaded->GetKeyPointIndex(region, 0, &start), 0) << "a load seeds key points";
            EXPECT_EQ(start, range.first) << region;
        }
    }
}

}  // namespace
