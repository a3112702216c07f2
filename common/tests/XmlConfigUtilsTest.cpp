/*
 * Runs ConfigFile and the library from GetConfigUtils against real files in a temporary folder
 * that each test gets afresh. Hand-written XML goes in through Load, records go out through Save
 * and are read back, and failures are expected as exceptions. ReadEntry and WriteEntry are the
 * callbacks that turn a node into an Entry and back. The search test instead calls FindFile
 * directly, under environment variables that are restored when it ends.
 */
#include "platform/VexloDeviceCommon/XmlConfigUtils.h"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ConfigFile.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

// Module comes first here, so Entry{"M", "C"} has module M and connection C.
struct Entry {
    std::string module;
    std::string connection;
};

// Looks texts up by key, so the order of the elements in the file does not matter; Connection is
// asked for first, so it is the one named when both are missing.
std::unique_ptr<Entry> ReadEntry(const ConfigTree& node) {
    auto entry = std::make_unique<Entry>();
    entry->connection = ConfigTreeAccess::Text(node, "Connection");
    entry->module = ConfigTreeAccess::Text(node, "Module");
    return entry;
}

ConfigTree WriteEntry(const Entry& entry) {
    ConfigTree node;
    ConfigTreeAccess::PutText(node, "Module", entry.module);
    ConfigTreeAccess::PutText(node, "Connection", entry.connection);
    return node;
}

class XmlConfigUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_.path = "";
        file_.utils = GetConfigUtils();
    }

    // Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
    // search for text.
    static std::string Read(const fs::path& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    const TemporaryFolder folder_{"vexlo-config"};
    ConfigFile file_;
};

TEST_F(XmlConfigUtilsTest, HandWrittenFileLoadsWithoutCommentsOrAttributesAndKeepsBlanks) {
    const std::string path = folder_.Write("camera.cfg", R"(<?xml version="1.0"?>
<!-- written by hand -->
<Config version="7">
  <Controllers>
    <!-- the line camera -->
    <Controller kind="first"><Module> Mightex </Module><Connection>AB12</Connection></Controller>
    <Anything><Connection/><Module>Alphalas</Module></Anything>
  </Controllers>
</Config>
)");
    // Blanks around a leaf's text belong to the value, so " Mightex " keeps both. The second entry
    // shows that its element name is free, that Connection may precede Module, and that an empty
    // element reads as an empty text.
    const auto records = file_.Load(path, ReadEntry);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->module, " Mightex ");
    EXPECT_EQ(records[0]->connection, "AB12");
    EXPECT_EQ(records[1]->module, "Alphalas");
    EXPECT_EQ(records[1]->connection, "");

    // Goes below ConfigFile to see the tree itself: a kept attribute or comment would be a further
    // child of Config, and the line breaks between its children would be its data.
    const ConfigTree config = GetConfigUtils()->ExtractConfig(GetConfigUtils()->LoadTree(path));
    for (const auto& child : config) EXPECT_EQ(child.first, "Controllers");
    EXPECT_EQ(config.data(), "");
}

TEST_F(XmlConfigUtilsTest, LoadFailuresNameWhatIsWrong) {
    // Each document gets one step further than the last: no Config, then a Config without
    // Controllers. The message names the single key that was missing, not a dotted path.
    const std::string noConfig = folder_.Write("a.cfg", "<Settings><Controllers/></Settings>");
    try {
        file_.Load(noConfig, ReadEntry);
        FAIL() << "loaded";
    } catch (const pt::ptree_bad_path& error) {
        EXPECT_STREQ(error.what(), "No such node (Config)");
    }
    const std::string noControllers = folder_.Write("b.cfg", "<Config><FormatVersion>1</FormatVersion></Config>");
    try {
        file_.Load(noControllers, ReadEntry);
        FAIL() << "loaded";
    } catch (const pt::ptree_bad_path& error) {
        EXPECT_STREQ(error.what(), "No such node (Controllers)");
    }
    // The end tag of Controllers is missing, so this fails in parsing, before any key is looked
    // up.
    const std::string broken = folder_.Write("c.cfg", "<Config><Controllers></Config>");
    EXPECT_THROW(file_.Load(broken, ReadEntry), std::runtime_error);
    EXPECT_THROW(file_.Load((folder_.Path() / "missing.cfg").string(), ReadEntry), std::runtime_error);
    // An empty Controllers is a valid configuration with no records, unlike a missing one.
    EXPECT_TRUE(file_.Load(folder_.Write("d.cfg", "<Config><Controllers/></Config>"), ReadEntry).empty());
}

TEST_F(XmlConfigUtilsTest, SaveWritesIndentedXmlThatLoadsBack) {
    RecordList<Entry> records;
    records.push_back(std::make_unique<Entry>(Entry{"MIGHTEX", " AB 12 "}));
    // These characters have a meaning in XML, so the text survives only if it is escaped on
    // writing and decoded on reading.
    records.push_back(std::make_unique<Entry>(Entry{"", "x<&>y"}));
    const std::string path = (folder_.Path() / "saved.cfg").string();
    file_.Save(path, records, WriteEntry);

    const std::string text = Read(path);
    // Controllers sits one level below Config, hence a new line and two blanks.
    EXPECT_NE(text.find("\n  <Controllers>"), std::string::npos) << text;
    EXPECT_NE(text.find("<FormatVersion>1</FormatVersion>"), std::string::npos) << text;
    const auto loaded = file_.Load(path, ReadEntry);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->module, "MIGHTEX");
    EXPECT_EQ(loaded[0]->connection, " AB 12 ");
    EXPECT_EQ(loaded[1]->connection, "x<&>y");

    // "Controllers" comes last in "Config", and is written when empty too.
    file_.Save(path, RecordList<Entry>{}, WriteEntry);
    const ConfigTree config = GetConfigUtils()->ExtractConfig(GetConfigUtils()->LoadTree(path));
    EXPECT_EQ(config.back().first, "Controllers");
    EXPECT_TRUE(config.back().second.empty());
}

TEST_F(XmlConfigUtilsTest, FailedSaveRaisesNamingThePathAndLeavesNothingBehind) {
    RecordList<Entry> records;
    records.push_back(std::make_unique<Entry>(Entry{"M", "C"}));
    // Neither "no" nor "such" exists, and Save is expected to raise, not to create them.
    const std::string missingFolder = (folder_.Path() / "no" / "such" / "camera.cfg").string();
    try {
        file_.Save(missingFolder, records, WriteEntry);
        FAIL() << "saved";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(missingFolder), std::string::npos) << error.what();
    }

    // A target that cannot be replaced stays as it was, and no temporary file is left.
    const fs::path occupied = folder_.Path() / "occupied.cfg";
    // A folder that holds something cannot be replaced by a file, so the save fails at its target
    // although the folder around it is writable.
    fs::create_directories(occupied / "inside");
    EXPECT_THROW(file_.Save(occupied.string(), records, WriteEntry), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    std::size_t files = 0;
    // Counts the top level only, so "inside" does not add to it. The one item is occupied.cfg; a
    // leftover temporary file, or a folder "no" from the failed save above, would make it two.
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder_.Path())) ++files;
    EXPECT_EQ(files, 1u);

    EXPECT_THROW(file_.Save("", records, WriteEntry), std::runtime_error);
}

TEST_F(XmlConfigUtilsTest, SaveReplacesAnExistingFileAndKeepsItsMode) {
    // The old content is not XML, so the save must succeed without being able to parse what it
    // replaces.
    const std::string path = folder_.Write("camera.cfg", "old");
    // Mode 0640 is neither the 0644 that new files often get nor the 0600 of a private temporary
    // file, so a save that forgot to carry the mode over would likely show.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    file_.Save(path, RecordList<Entry>{}, WriteEntry);
    EXPECT_NE(Read(path).find("<Controllers/>"), std::string::npos) << Read(path);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The files are created from the lowest-ranked folder to the highest, so each new one must win
// over those already there: user, then second, then first.
TEST_F(XmlConfigUtilsTest, FindFileSearchesInTheDocumentedOrder) {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", (folder_.Path() / "user").string());
    // The doubled colon makes an empty item between the two folders; the search path checked at
    // the end shows it is dropped.
    ScopedEnvironment list("VEXLO_CONFIG_PATH",
                           (folder_.Path() / "first").string() + "::" + (folder_.Path() / "second").string());
    ConfigUtils* utils = GetConfigUtils();

    // Holds only while neither the working folder nor /etc/vexlo has a camera.cfg.
    EXPECT_EQ(utils->FindFile("camera.cfg"), "");
    const std::string user = folder_.Write("user/vexlo/camera.cfg", "u");
    EXPECT_EQ(utils->FindFile("camera.cfg"), user);
    const std::string second = folder_.Write("second/camera.cfg", "s");
    EXPECT_EQ(utils->FindFile("camera.cfg"), second);
    const std::string first = folder_.Write("first/camera.cfg", "f");
    EXPECT_EQ(utils->FindFile("camera.cfg"), first);

    // A name that is a file as given wins, and comes back absolute.
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back below, before the fixture
    // removes this one.
    fs::current_path(folder_.Path());
    folder_.Write("camera.cfg", "here");
    EXPECT_EQ(utils->FindFile("camera.cfg"), (folder_.Path() / "camera.cfg").string());
    // The answer is normalized as well as absolute: "first/.." cancels out, and the file in first
    // is not the one found.
    EXPECT_EQ(utils->FindFile("./first/../camera.cfg"), (folder_.Path() / "camera.cfg").string());
    fs::current_path(previous);

    EXPECT_EQ(utils->FindFile(""), "");
    EXPECT_EQ(utils->FindFile((folder_.Path() / "nowhere.cfg").string()), "");
    EXPECT_EQ(utils->FindFile("first"), "") << "a folder is not a configuration file";

    const ConfigInfo info = utils->GetConfigInfo();
    EXPECT_EQ(info.FormatVersion, 1);
    // Lists the folders in the order searched: those of VEXLO_CONFIG_PATH, the user's with "vexlo"
    // appended, and the system's last.
    EXPECT_EQ(info.SearchPath, (folder_.Path() / "first").string() + ":" + (folder_.Path() / "second").string() + ":" +
                                   (folder_.Path() / "user" / "vexlo").string() + ":/etc/vexlo");
}

}  // namespace
