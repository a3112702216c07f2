/*
 * Tests loading, saving and finding XML configuration files against a real temporary folder.
 * Records pass through ReadEntry and WriteEntry, while tests of the layer below load and save
 * whole trees and compare them with what Boost's property tree library reads or writes. Many cases
 * cover failure: a refused or killed save must leave the old target whole, and a refused load must
 * name the file and the reason. Saves go through a hidden temporary file beside the target, so
 * several tests list the folder afterwards to see what stayed. Others change process-wide state,
 * such as the environment, the umask or the current folder, and put it back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "common/ConfigFile.h"
#include "common/testing/ScopedCurrentPath.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SmallStackThread.h"
#include "common/testing/TemporaryFolder.h"
#include "common/testing/TreeLibraryXml.h"
#include "platform/VexloDeviceCommon/files/ConfigFileRead.h"
#include "platform/VexloDeviceCommon/files/XmlConfigUtils.h"
#include "platform/VexloDeviceCommon/files/XmlNesting.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using vexlo::test::ScopedCurrentPath;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

// The smallest record that shows a round trip: two texts, each stored in a child element of its
// own.
struct Entry {
    std::string module;
    std::string connection;
};

// Turns one child of "Controllers" into a record. The children are looked up by name, so their
// order in the file does not matter.
std::unique_ptr<Entry> ReadEntry(const ConfigTree& node) {
    auto entry = std::make_unique<Entry>();
    entry->connection = ConfigTreeAccess::Text(node, "Connection");
    entry->module = ConfigTreeAccess::Text(node, "Module");
    return entry;
}

// The counterpart of ReadEntry; both must use the same two element names, or a saved record would
// not load back.
ConfigTree WriteEntry(const Entry& entry) {
    ConfigTree node;
    ConfigTreeAccess::PutText(node, "Module", entry.module);
    ConfigTreeAccess::PutText(node, "Connection", entry.connection);
    return node;
}

// Gives each test a fresh folder and a ConfigFile on the shared utilities. The tests hand the path
// to each Load and Save themselves.
class XmlConfigUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_.path = "";
        file_.utils = GetConfigUtils();
    }

    // Returns the bytes of the file as they are, without any parsing. A file that is missing or
    // empty gives "", because inserting no characters only sets the stream's fail bit.
    static std::string Read(const fs::path& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    // The names in the test's folder.
    std::vector<std::string> Names() const {
        // A folder is listed in no particular order, hence the sort before any comparison. Hidden
        // files are included, which is how a leftover temporary file shows up; subfolders are
        // named but not entered.
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder_.Path())) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The message of what call raised, or "" when it did not raise.
    template <class Call>
    static std::string Raised(Call call) {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // A document of one controller whose Connection is written as text.
    static std::string WithConnection(const std::string& text) {
        // The text goes in unescaped, so that character references and raw bytes reach the parser
        // as the test wrote them.
        return "<Config><Controllers><Controller><Module>M</Module><Connection>" + text +
               "</Connection></Controller></Controllers></Config>";
    }

    // One record with module "M", for tests in which only the connection, or just the fact of a
    // save, matters.
    static RecordList<Entry> OneRecord(const std::string& connection = "C") {
        RecordList<Entry> records;
        records.push_back(std::make_unique<Entry>(Entry{"M", connection}));
        return records;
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
    // Any element inside "Controllers" is a record, whatever its name, so "Anything" counts as the
    // second one. The comment beside them must not count as a third.
    const auto records = file_.Load(path, ReadEntry);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->module, " Mightex ");
    EXPECT_EQ(records[0]->connection, "AB12");
    EXPECT_EQ(records[1]->module, "Alphalas");
    EXPECT_EQ(records[1]->connection, "");

    const ConfigTree config = GetConfigUtils()->ExtractConfig(GetConfigUtils()->LoadTree(path));
    // Had the version attribute been kept, the tree would hold a child for it next to
    // "Controllers"; the text check after the loop shows that the indentation is gone too.
    for (const auto& child : config) EXPECT_EQ(child.first, "Controllers");
    EXPECT_EQ(config.data(), "");
}

TEST_F(XmlConfigUtilsTest, LoadFailuresNameWhatIsWrong) {
    const std::string noConfig = folder_.Write("a.cfg", "<Settings><Controllers/></Settings>");
    // The exact text is compared because it tells the user which of the two levels is missing:
    // here the root has the wrong name, further down the root is right but has no "Controllers".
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
    const std::string broken = folder_.Write("c.cfg", "<Config><Controllers></Config>");
    EXPECT_THROW(file_.Load(broken, ReadEntry), std::runtime_error);
    EXPECT_THROW(file_.Load((folder_.Path() / "missing.cfg").string(), ReadEntry), std::runtime_error);
    // An empty "Controllers" is a valid file with no records, unlike a missing one.
    EXPECT_TRUE(file_.Load(folder_.Write("d.cfg", "<Config><Controllers/></Config>"), ReadEntry).empty());
}

TEST_F(XmlConfigUtilsTest, SaveWritesIndentedXmlThatLoadsBack) {
    RecordList<Entry> records;
    // The blanks at the ends and the characters with a meaning in XML are what a careless writer
    // would lose; both have to come back unchanged.
    records.push_back(std::make_unique<Entry>(Entry{"MIGHTEX", " AB 12 "}));
    records.push_back(std::make_unique<Entry>(Entry{"", "x<&>y"}));
    const std::string path = (folder_.Path() / "saved.cfg").string();
    file_.Save(path, records, WriteEntry);

    const std::string text = Read(path);
    // The line break and two blanks show that the file is indented for people to read, with
    // "Controllers" one level below the root.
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

// The file holds the bytes the tree library's own writer gives, for every
// kind of node it knows.
TEST_F(XmlConfigUtilsTest, SaveWritesTheBytesOfTheTreeLibrarysWriter) {
    pt::ptree empty;
    pt::ptree nested;
    nested.put("Config.FormatVersion", "1");
    // Adding by path reuses the inner nodes that exist and appends only the last one. The first
    // three calls therefore fill one "Controller", and the fourth appends a second, empty one.
    nested.add("Config.Controllers.Controller.Module", "x<&>\"'y");
    // Text of blanks alone is a case of its own: the library writes the first blank as a character
    // reference so that it survives a reload.
    nested.add("Config.Controllers.Controller.Connection", "   ");
    nested.add("Config.Controllers.Controller.Blank", " a ");
    nested.add("Config.Controllers.Controller", "");
    nested.add_child("Config.Empty", pt::ptree());
    pt::ptree marked;
    // Combines text, attributes, a comment and children on one element, then elements with
    // attributes only and with text and attributes, since the layout the writer chooses depends on
    // which of them are present.
    marked.put("Root", "text beside children");
    marked.put("Root.<xmlattr>.id", "7&\"");
    marked.add("Root.<xmlcomment>", " note ");
    marked.add("Root.Child", "v");
    marked.add("Root.<xmltext>", "more");
    marked.put("Root.OnlyAttributes.<xmlattr>.a", "1");
    marked.put("Root.TextOnly.<xmltext>", "t");
    marked.put("Root.TextOnly.<xmlattr>.b", "2");
    // Values that differ from plain text in one byte each: one entity, a
    // blank, bytes that start a refused character elsewhere.
    pt::ptree bytes;
    // The two three-byte values in the middle are U+D7FF, the last before the surrogates, and
    // U+FFFD, the last before U+FFFE: both are allowed, yet share their first byte with refused
    // characters.
    for (const char* value : {"a<b", "a>b", "a&b", "a\"b", "a'b", " ", "a\tb\nc\rd", "\xED\x9F\xBF", "\xEF\xBF\xBD",
                              "x\xED", "\xEF\xBB\xBF", "\x7F\xC3\xA9"})
        bytes.add("Values.Value", value);
    pt::ptree topText("document text");
    topText.put("Root", "r");
    // Text of many times the writer's piece, with a value longer than one.
    pt::ptree large;
    pt::ptree& regions = large.add_child("Config.Regions", pt::ptree());
    // The lengths run from 0 to 89 and start over, so the ends of a writer's pieces fall at ever
    // different places inside values and tags. With the two values added below, this makes 416104
    // characters of text.
    for (int i = 0; i < 6000; ++i)
        regions.add("Region.Value", std::string(static_cast<std::size_t>(i % 90), static_cast<char>('a' + i % 26)));
    regions.add("Long", std::string(150000, 'L'));
    // Starts with an entity right after the long value, where a mistake in moving on to the next
    // piece would show.
    regions.add("After", "&end");
    const struct {
        const char* name;
        const pt::ptree& tree;
    } cases[] = {{"empty", empty},
                 {"nested", nested},
                 {"markup", marked},
                 {"values of one byte's difference", bytes},
                 {"text on the document", topText},
                 {"larger than many pieces", large}};
    const std::string path = (folder_.Path() / "written.cfg").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GetConfigUtils()->SaveTree(c.tree, path);
        std::ostringstream expected;
        // The library's output with an indentation of two blanks is the reference, so a change of
        // layout in SaveTree fails here even if the file would still load.
        pt::write_xml(expected, c.tree, pt::xml_writer_make_settings<std::string>(' ', 2));
        EXPECT_EQ(Read(path), expected.str());
    }
}

TEST_F(XmlConfigUtilsTest, FailedSaveRaisesNamingThePathAndLeavesNothingBehind) {
    RecordList<Entry> records;
    records.push_back(std::make_unique<Entry>(Entry{"M", "C"}));
    // Neither "no" nor "such" exists, and a save does not create folders; the count further down
    // would notice if it did.
    const std::string missingFolder = (folder_.Path() / "no" / "such" / "camera.cfg").string();
    try {
        file_.Save(missingFolder, records, WriteEntry);
        FAIL() << "saved";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(missingFolder), std::string::npos) << error.what();
    }

    // A target that cannot be replaced stays as it was, and no temporary file is left.
    const fs::path occupied = folder_.Path() / "occupied.cfg";
    // The folder inside makes the target one that a rename cannot replace, and its survival shows
    // that nothing was cleared to make room.
    fs::create_directories(occupied / "inside");
    EXPECT_THROW(file_.Save(occupied.string(), records, WriteEntry), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder_.Path())) ++files;
    // The one entry is occupied.cfg itself. A second one would be a temporary file of the failed
    // save.
    EXPECT_EQ(files, 1u);

    EXPECT_THROW(file_.Save("", records, WriteEntry), std::runtime_error);
}

TEST_F(XmlConfigUtilsTest, SaveReplacesAnExistingFileAndKeepsItsMode) {
    const std::string path = folder_.Write("camera.cfg", "old");
    // Mode 0640 differs from what a common umask gives a new file, so it can only come from the
    // file being replaced.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    file_.Save(path, RecordList<Entry>{}, WriteEntry);
    EXPECT_NE(Read(path).find("<Controllers/>"), std::string::npos) << Read(path);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(XmlConfigUtilsTest, NewFileGetsWhatTheUmaskAllows) {
    // A new file starts from 0666, and the mask 027 takes away group write and all access for
    // others, which leaves 0640. The umask belongs to the whole process, so it is put back right
    // after the save.
    const mode_t previous = ::umask(027);
    const std::string path = (folder_.Path() / "new.cfg").string();
    file_.Save(path, OneRecord(), WriteEntry);
    ::umask(previous);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(XmlConfigUtilsTest, SaveThroughSymbolicLinksWritesTheFileTheyNameAndKeepsThem) {
    const fs::path real = folder_.Write("real/camera.cfg", "old");
    fs::create_directory(folder_.Path() / "links");
    const fs::path relative = folder_.Path() / "links" / "relative.cfg";
    // This text is resolved from the folder that holds the link, not from the current one; a save
    // that got this wrong would miss the real file.
    fs::create_symlink("../real/camera.cfg", relative);
    const fs::path chained = folder_.Path() / "chained.cfg";
    fs::create_symlink(relative, chained);
    const fs::path dangling = folder_.Path() / "dangling.cfg";
    // Names a file that does not exist yet. The save has to create it there and must not turn the
    // link into a file.
    fs::create_symlink("real/later.cfg", dangling);

    for (const fs::path& link : {relative, chained, dangling}) {
        SCOPED_TRACE(link);
        // Each save stores the name of its link as the connection, so the checks after the loop
        // can tell which save reached which file.
        file_.Save(link.string(), OneRecord(link.filename().string()), WriteEntry);
        EXPECT_TRUE(fs::is_symlink(link));
        ASSERT_EQ(file_.Load(link.string(), ReadEntry).at(0)->connection, link.filename().string());
    }
    // Both relative.cfg and chained.cfg lead here, and chained.cfg was saved last.
    EXPECT_EQ(file_.Load(real.string(), ReadEntry).at(0)->connection, "chained.cfg");
    EXPECT_EQ(file_.Load((folder_.Path() / "real" / "later.cfg").string(), ReadEntry).at(0)->connection,
              "dangling.cfg");
    EXPECT_EQ(Names(), (std::vector<std::string>{"chained.cfg", "dangling.cfg", "links", "real"}));

    const fs::path loop = folder_.Path() / "loop.cfg";
    // A link to itself never ends at a file. The save must give up with an error that names the
    // link and leave it in place.
    fs::create_symlink("loop.cfg", loop);
    EXPECT_NE(Raised([&] { file_.Save(loop.string(), OneRecord(), WriteEntry); }).find(loop.string()),
              std::string::npos);
    EXPECT_TRUE(fs::is_symlink(loop));
}

TEST_F(XmlConfigUtilsTest, SaveRefusesTargetsThatAreNoRegularFilesAndTouchesNothing) {
    const fs::path fifo = folder_.Path() / "fifo.cfg";
    // Opening a FIFO for writing waits for a reader, and none comes here, so the kind of the
    // target must be known before any such open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = folder_.Path() / "folder.cfg";
    fs::create_directory(folder);
    const fs::path device = folder_.Path() / "device.cfg";
    // A link to a device must be judged by what it leads to, otherwise it would pass for an
    // ordinary link to a file.
    fs::create_symlink("/dev/null", device);
    const auto before = Names();

    const std::pair<fs::path, const char*> cases[] = {
        {fifo, "a FIFO"}, {folder, "a folder"}, {device, "a character device"}};
    for (const auto& [target, kind] : cases) {
        SCOPED_TRACE(target);
        const std::string message =
            Raised([&, &target = target] { file_.Save(target.string(), OneRecord(), WriteEntry); });
        EXPECT_NE(message.find('"' + target.string() + '"'), std::string::npos) << message;
        EXPECT_NE(message.find(kind), std::string::npos) << message;
    }
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Children save over one target until they are killed at a random moment,
// most of them inside the write or its flush. The target stays whole, and
// what a killed save left is gone after the next save.
TEST_F(XmlConfigUtilsTest, SavesKilledAtRandomLeaveOnlyTheWholeTarget) {
    const std::string path = (folder_.Path() / "camera.cfg").string();
    RecordList<Entry> records;
    // Two thousand records make a save take long enough for the random delays to hit it in the
    // middle.
    for (int i = 0; i < 2000; ++i) records.push_back(std::make_unique<Entry>(Entry{"MIGHTEX", std::to_string(i)}));
    file_.Save(path, records, WriteEntry);

    std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same delays in every run
    std::uniform_int_distribution<int> delayUs(0, 4000);
    for (int round = 0; round < 100; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves without end; the loop is left only by the kill, so the child never runs the
            // rest of the test or the clean-up of the folder.
            for (;;) file_.Save(path, records, WriteEntry);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting matters beyond the status: a killed child keeps its process number until it is
        // waited for, and the next save takes leftovers away only when their process is gone.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The target and one leftover. For this to hold over the rounds, a save has to clear the
        // old leftover before it makes its own temporary file.
        ASSERT_LE(Names().size(), 2u) << "leftovers pile up";
        // A load after each kill shows all 2000 records, so the target is replaced in one step and
        // never seen half written.
        ASSERT_EQ(file_.Load(path, ReadEntry).size(), records.size());
    }
    file_.Save(path, records, WriteEntry);
    EXPECT_EQ(Names(), std::vector<std::string>{"camera.cfg"});
}

TEST_F(XmlConfigUtilsTest, ValuesAnXmlDocumentCannotHoldAreRefusedNamingTheKey) {
    // References and a raw byte are both tried, since a check of the file's bytes alone would miss
    // a character that appears only when a reference is decoded.
    const std::pair<std::string, std::string> refused[] = {{"&#0;", "U+0000"},     {"&#1;", "U+0001"},
                                                           {"&#x1F;", "U+001F"},   {"&#xFFFE;", "U+FFFE"},
                                                           {"&#xFFFF;", "U+FFFF"}, {"\x01", "U+0001"}};
    for (const auto& [text, code] : refused) {
        SCOPED_TRACE(text);
        // The character sits between digits, as in "13&#0;8", where cutting the text at it would
        // give a plausible but different value.
        const std::string path = folder_.Write("bad.cfg", WithConnection("13" + text + "8"));
        const std::string message = Raised([&] { file_.Load(path, ReadEntry); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("Config.Controllers.Controller.Connection"), std::string::npos) << message;
        EXPECT_NE(message.find(code), std::string::npos) << message;
    }
    // Just inside what is allowed: the three control characters XML permits, DEL, characters of
    // two and four bytes, and a byte that is not UTF-8 at all. They come back byte for byte, line
    // ends included.
    const std::string kept = "\t\n\r\x7F\xC3\xA9\xF0\x90\x80\x80\xFF";
    const std::string path = folder_.Write("good.cfg", WithConnection(kept + "&#9;&#x10000;"));
    // The two references decode to a tab and to U+10000, which is F0 90 80 80 in UTF-8.
    EXPECT_EQ(file_.Load(path, ReadEntry).at(0)->connection, kept + "\t\xF0\x90\x80\x80");

    const std::pair<std::string, std::string> unsaved[] = {
        {std::string(1, '\0'), "U+0000"}, {"\x02", "U+0002"}, {"\xED\xA0\x80", "U+D800"}, {"\xEF\xBF\xBF", "U+FFFF"}};
    for (const auto& [value, code] : unsaved) {
        SCOPED_TRACE(code);
        const std::string target = (folder_.Path() / "saved.cfg").string();
        const std::string message =
            Raised([&, &value = value] { file_.Save(target, OneRecord("13" + value + "8"), WriteEntry); });
        EXPECT_NE(message.find(target), std::string::npos) << message;
        EXPECT_NE(message.find("Config.Controllers.Controller.Connection"), std::string::npos) << message;
        EXPECT_NE(message.find(code), std::string::npos) << message;
        // The values are checked before the target comes into being, so a refusal does not leave
        // an empty or partial file.
        EXPECT_FALSE(fs::exists(target));
    }
}

// The layout a save adds around child elements must not grow the text of
// their parent with every save and reload.
TEST_F(XmlConfigUtilsTest, TextBesideChildElementsLosesItsBlanksSoSavesOfReloadsAreStable) {
    ConfigUtils* utils = GetConfigUtils();
    const std::string given = folder_.Write("given.cfg", R"(<Config><Controllers>
  <Controller>  stray
    <Module> M </Module>text<Connection/>
  </Controller>
</Controllers></Config>)");
    const ConfigTree document = utils->LoadTree(given);
    const ConfigTree& controller = document.get_child("Config.Controllers.Controller");
    // The pieces "  stray\n    ", "text" and the line end before the closing tag are joined, then
    // lose the blanks at both ends. Those between the words stay.
    EXPECT_EQ(controller.data(), "stray\n    text");
    // An element without children keeps its blanks, since there they are part of the value and not
    // layout.
    EXPECT_EQ(controller.get<std::string>("Module"), " M ");

    const std::string saved = (folder_.Path() / "saved.cfg").string();
    const std::string resaved = (folder_.Path() / "resaved.cfg").string();
    utils->SaveTree(document, saved);
    const ConfigTree reloaded = utils->LoadTree(saved);
    // Saving puts "stray" and "text" on an indented line of their own; loading trims that again,
    // so the trees match and the second save repeats the first byte for byte.
    EXPECT_EQ(reloaded, document);
    utils->SaveTree(reloaded, resaved);
    EXPECT_EQ(Read(resaved), Read(saved));
}

TEST_F(XmlConfigUtilsTest, LoadRefusesAtOnceWhatIsNoRegularFileOrTooLarge) {
    const fs::path fifo = folder_.Path() / "fifo.cfg";
    // Opening it for reading would wait for a writer that never comes, so the load has to learn
    // the kind of the file without blocking.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = folder_.Path() / "large.cfg";
    std::ofstream(large).close();
    // Sets the length without writing the content, one byte past the limit of 16777216.
    fs::resize_file(large, vexlo::platform::kMaxConfigFileBytes + 1);
    const fs::path linkToZero = folder_.Path() / "zero.cfg";
    fs::create_symlink("/dev/zero", linkToZero);

    // "/dev/zero" never ends, so a load that only read up to the end of the file would not return.
    // The link to it must be refused for the same reason as the device itself.
    const std::pair<fs::path, const char*> cases[] = {{"/dev/zero", "a character device"},
                                                      {linkToZero, "a character device"},
                                                      {fifo, "a FIFO"},
                                                      {folder_.Path(), "a folder"},
                                                      {large, "larger than 16777216 bytes"}};
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        const std::string message = Raised([&path = path] { GetConfigUtils()->LoadTree(path.string()); });
        EXPECT_NE(message.find('"' + path.string() + '"'), std::string::npos) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }

    // A link to a file loads what the file holds; a parse error names the file.
    fs::create_symlink(folder_.Write("real.cfg", "<Config><Controllers/></Config>"), folder_.Path() / "link.cfg");
    EXPECT_TRUE(file_.Load((folder_.Path() / "link.cfg").string(), ReadEntry).empty());
    const std::string broken = folder_.Write("broken.cfg", "<Config>\n<Controllers></Config>");
    // The library's errors begin with the file name and the line in brackets; the wrong closing
    // tag is on the second line.
    EXPECT_NE(Raised([&] { file_.Load(broken, ReadEntry); }).find(broken + "(2)"), std::string::npos);
}

// Every file loads to the tree, or fails with the message and line, that
// the tree library's reader gives, from the markup it skips to the errors
// it reports.
TEST_F(XmlConfigUtilsTest, FilesLoadAndFailAsWithTheTreeLibrarysReader) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"declaration, document type, markup and entities",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE Config [<!ELEMENT Config ANY>]>\n"
         "<Config a='1' b=\"&lt;\"><!-- c --><?pi x?><A>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&unknown;</A>"
         "<B><![CDATA[ <raw> ]]>tail</B></Config>"},
        {"carriage returns and blanks", "<Config>\r\n  <A> x \r\n</A>\r\n  text\r\n  <B/>\r\n</Config>\r\n"},
        {"blanks alone and an escaped blank", "<Config><A>   </A><B>&#32;  </B><C>\t</C></Config>"},
        {"byte order mark", "\xEF\xBB\xBF<Config><A>1</A></Config>"},
        {"two roots and an unmatched closing tag", "<Config><A>1</B></Config><Other/>"},
        {"names the parser lets pass", "<Config><1a>x</1a><a:b>y</a:b><c.d>z</c.d></Config>"},
        {"bytes that are not UTF-8", "<Config><A>\xFF\xFE\xC3</A></Config>"},
        {"nothing", ""},
        {"an element left open", "<Config>\n<A>\n"},
        {"an attribute without quotes", "<Config>\n<A x=1/></Config>"},
        {"text before the root", "text<Config/>"},
        {"a character beyond Unicode", "<Config>\n\n<A>&#x110000;</A></Config>"},
        {"a character reference without its end", "<Config><A>&#65</A></Config>"},
        {"a comment left open", "<Config>\n\n<!-- never closed"},
        {"a closing tag left open", "<Config></Config"},
        {"entities and markup between pieces of text",
         "<?xml version=\"1.0\"?>\n<!-- c --><Config>\n  <A>a&amp;b&lt;c&gt;&quot;&apos;&unknown;&a</A>\n"
         "  <B>x<!-- c -->y<?pi z?>w<!---->v</B><C  /><D> 1 </D  ><E> <F/> </E>\n</Config>"},
        {"a processing instruction whose end is looked for after its '?'", "<?><Config>?></Config>"},
        {"a NUL ends the document", std::string("<Config><A>1</A></Config>\0<B/>", 30)},
        {"a NUL inside an element", std::string("<Config><A>1\0</A></Config>", 26)},
        {"markup the direct reading leaves to the parser, then an error",
         "<Config>\n<![CDATA[x]]><!DOCTYPE y><!z><A b='c'>&#65;</A>\n<B></Config>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.Write("given.cfg", c.text);
        // Stays empty when the library's reader fails, in which case expectedError holds the
        // message and line to compare. One of the two outcomes is set for each text before
        // LoadTree runs.
        std::optional<pt::ptree> expected;
        std::string expectedError;
        try {
            expected = vexlo::test::ReadByTheTreeLibrary(c.text);
        } catch (const pt::xml_parser_error& error) {
            expectedError = error.message() + " at line " + std::to_string(error.line());
        }
        try {
            const pt::ptree loaded = GetConfigUtils()->LoadTree(path);
            // Stops the case before the empty optional is read, and prints the error that should
            // have come.
            ASSERT_TRUE(expected) << "loaded, but the tree library's reader fails: " << expectedError;
            EXPECT_EQ(loaded, *expected);
        } catch (const pt::xml_parser_error& error) {
            EXPECT_EQ(error.filename(), path);
            // If the library loaded the text, expectedError is still empty, so a failure of
            // LoadTree alone does not match it. The file name is checked separately, because the
            // reference reader gets only text.
            EXPECT_EQ(error.message() + " at line " + std::to_string(error.line()), expectedError);
        }
    }
}

// levels elements nested inside Config after before, each on a line of its
// own, with inside in the deepest (before comes ahead of Config).
std::string Nested(std::size_t levels, const std::string& inside = "", const std::string& before = "") {
    std::string text = before + "<Config>";
    for (std::size_t i = 0; i < levels; ++i) text += "\n<a>";
    text += inside;
    for (std::size_t i = 0; i < levels; ++i) text += "</a>";
    return text + "</Config>";
}

// The parse counts the levels as it enters them: on a small thread stack a
// deep file must be refused at the first element too deep, whatever markup
// comes before it, and the deepest allowed one must load.
TEST_F(XmlConfigUtilsTest, DocumentsNestedDeeperThanTheLimitAreRefusedNamingTheLine) {
    constexpr std::size_t kLimit = vexlo::platform::kMaxXmlDepth;
    // Nothing in here opens a level that stays open: tags inside a comment, CDATA or an
    // instruction are text, the brackets in the attributes are quoted, and the last two elements
    // close themselves.
    const std::string skipped = "<!-- <b><b><b> --><![CDATA[<b><b>]]><?pi <b> ?><c x='>b' y=\"/>\"/><d/>";
    // Markup in which a quote or bracket is no quoting to the parser.
    const std::string names = "<q\"x/><q'x/><r\"x a='\"'></r\"x>";
    struct Case {
        const char* name;
        std::string text;
        std::size_t refusedLine;  // 0: it loads
    };
    // The root holds an element whose name has a quote, and the levels in it.
    std::string quoteInName = Nested(200);
    quoteInName.insert(std::string("<Config>").size(), "<q\"x>");
    quoteInName.insert(quoteInName.size() - std::string("</Config>").size(), "</q\"x>");
    // The file that crashed the hosts: the levels end with the file.
    std::string unclosed = "<Connection><q\"x>";
    // About 900000 bytes, well below the size limit, so it is the depth that must stop this file.
    for (int i = 0; i < 300000; ++i) unclosed += "<a>";
    // Line ends where the parser writes the ends of the names before them.
    std::string lineEndsAfterNames = "<Config><c\n/><c\n/><c\n/>";
    for (std::size_t i = 0; i < kLimit; ++i) lineEndsAfterNames += "<a>";
    const Case cases[] = {
        {"at the limit", Nested(kLimit - 1), 0},
        {"markup that opens nothing", Nested(kLimit - 2, skipped + skipped), 0},
        {"quotes in names and a document type", Nested(kLimit - 2, names, "<!DOCTYPE c \"x [ ' ]>"), 0},
        {"one level beyond", Nested(kLimit), kLimit + 1},
        {"an empty element one level beyond", Nested(kLimit - 1, "<d/>"), kLimit},
        {"thirty thousand levels", Nested(30000), kLimit + 1},
        {"two hundred levels behind skipped markup", Nested(200, "", skipped), kLimit + 1},
        {"behind a quote in a name", quoteInName, kLimit},
        {"behind a quote in a document type", Nested(200, "", "<!DOCTYPE c \"x>"), kLimit + 1},
        {"behind a quoted bracket in a document type", Nested(200, "", "<!DOCTYPE c [ \"]\" >"), kLimit + 1},
        {"behind a quote inside the brackets of a document type", Nested(200, "", "<!DOCTYPE c [ ' ]>"), kLimit + 1},
        {"three hundred thousand unclosed levels behind a quote in a name", unclosed, 1},
        {"line ends right after names", lineEndsAfterNames, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.Write("deep.cfg", c.text);
        std::string message;
        // The exception is turned into text inside the call, so it does not have to leave the
        // function that runs on the small stack.
        vexlo::test::RunOnSmallStack([&] { message = Raised([&] { GetConfigUtils()->LoadTree(path); }); });
        if (c.refusedLine == 0) {
            EXPECT_EQ(message, "");
            continue;
        }
        // The message holds the quoted path and the line of the first element too deep, not the
        // line where the file ends.
        EXPECT_NE(message.find('"' + path + "\": line " + std::to_string(c.refusedLine) + ":"), std::string::npos)
            << message;
        EXPECT_NE(message.find("more than 100 levels"), std::string::npos) << message;
    }

    // A save never writes what a load refuses, and leaves the target as it was.
    ConfigTree tree;
    ConfigTree* node = &tree.add_child("Config", ConfigTree());
    // Starts at 1 because "Config" is the first level, so the finished tree is exactly at the
    // limit and the first save succeeds. node ends at the deepest element, where one more child is
    // then one too many.
    for (std::size_t i = 1; i < kLimit; ++i) node = &node->add_child("a", ConfigTree());
    const std::string target = folder_.Write("saved.cfg", "old");
    GetConfigUtils()->SaveTree(tree, target);
    node->add_child("a", ConfigTree());
    const std::string message = Raised([&] { GetConfigUtils()->SaveTree(tree, target); });
    EXPECT_NE(message.find(target), std::string::npos) << message;
    EXPECT_NE(message.find("more than 100 levels"), std::string::npos) << message;
    // The target holds the tree of the first save, since the refused one did not touch it.
    EXPECT_NO_THROW(GetConfigUtils()->LoadTree(target));
}

TEST_F(XmlConfigUtilsTest, SaveLargerThanALoadReadsIsRefused) {
    const std::string target = folder_.Write("camera.cfg", "old");
    const std::string message = Raised(
        [&] { file_.Save(target, OneRecord(std::string(vexlo::platform::kMaxConfigFileBytes, 'x')), WriteEntry); });
    EXPECT_NE(message.find(target), std::string::npos) << message;
    EXPECT_NE(message.find("16777216"), std::string::npos) << message;
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"camera.cfg"});
}

// A number that names no running process, as the leftover of a killed save has.
pid_t GoneProcess() {
    // The child leaves by _exit, which skips destructors and exit handlers: it must neither delete
    // the test's folder nor write buffered output a second time. Waiting for it frees its number,
    // which a child not waited for would keep.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Only what a save itself leaves is removed: a regular file of this user
// with the marker and the number of a process that is gone.
TEST_F(XmlConfigUtilsTest, SaveRemovesOnlyTheLeftoversOfSavesThatWereKilled) {
    const std::string gone = std::to_string(GoneProcess());
    const std::string marked = ".camera.cfg.~vexlo-save-";
    // Each name misses the pattern by one thing: no marker, text behind the last number, no last
    // number, or the number of a process that still runs, namely this one.
    std::vector<std::string> kept = {
        ".camera.cfg.2024-06-01",     ".camera.cfg.31337-before-recalibration",
        ".camera.cfg." + gone + "-7", marked + gone + "-12345.orig",
        marked + gone + "-",          marked + std::to_string(::getpid()) + "-1",
    };
    for (const std::string& name : kept) folder_.Write(name, "backup");
    // A folder and a link with a leftover's name are no leftovers either.
    kept.push_back(marked + gone + "-1");
    // These two match the pattern in full, so the name alone is not enough to decide; the kind of
    // the entry has to be looked at, without following the link.
    fs::create_directory(folder_.Path() / kept.back());
    kept.push_back(marked + gone + "-2");
    fs::create_symlink("camera.cfg", folder_.Path() / kept.back());
    // Nor is another user's file (only root can make one here).
    if (::geteuid() == 0) {
        kept.push_back(marked + gone + "-3");
        ASSERT_EQ(::chown(folder_.Write(kept.back(), "theirs").c_str(), 65534, 65534), 0);
    }
    // The one name that fits in every respect, and the only one missing from the list compared at
    // the end.
    folder_.Write(marked + gone + "-12345", "partial");

    file_.Save((folder_.Path() / "camera.cfg").string(), OneRecord(), WriteEntry);
    kept.push_back("camera.cfg");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(), kept);
}

// A temporary name is longer than its target's; for names near the file
// system's limit it is shortened, never past the middle of a character.
TEST_F(XmlConfigUtilsTest, TargetsWithTheLongestNamesAreSavedAndTheirLeftoversRemoved) {
    const std::string gone = std::to_string(GoneProcess());
    const std::string twoBytes = "\xC3\xA9";
    // A file name may have 255 bytes, which the second and the last of these reach. In the third,
    // the two-byte character fills bytes 222 and 223, so a cut after 222 bytes would split it; in
    // the fourth, such a cut falls right before it.
    for (const std::string& name :
         {std::string(239, 'c'), std::string(254, 'c') + "g", std::string(221, 'c') + twoBytes,
          std::string(222, 'c') + twoBytes, std::string(251, 'c') + twoBytes + twoBytes}) {
        SCOPED_TRACE(name.size());
        const fs::path target = folder_.Path() / name;
        file_.Save(target.string(), OneRecord(), WriteEntry);
        EXPECT_EQ(file_.Load(target.string(), ReadEntry).size(), 1u);
        EXPECT_EQ(Names(), std::vector<std::string>{name});
        // Taken away so that the next name is again the only entry in the folder.
        fs::remove(target);
    }
    // What a killed save of a long name leaves goes with the next save.
    const std::string name(250, 'c');
    // The dot, 222 bytes of the name and the 13 of the marker make 236, which leaves 19 of 255 for
    // the two numbers and the dash. A save must shorten the name the same way when it looks for
    // leftovers, or it would not find this one.
    const std::string leftover = "." + name.substr(0, 222) + ".~vexlo-save-" + gone + "-1";
    folder_.Write(leftover, "partial");
    file_.Save((folder_.Path() / name).string(), OneRecord(), WriteEntry);
    EXPECT_EQ(Names(), std::vector<std::string>{name});
}

TEST_F(XmlConfigUtilsTest, FindFileSearchesInTheDocumentedOrder) {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", (folder_.Path() / "user").string());
    // The double colon makes an empty entry in the middle of the list, which must be skipped and
    // not taken as the current folder.
    ScopedEnvironment list("VEXLO_CONFIG_PATH",
                           (folder_.Path() / "first").string() + "::" + (folder_.Path() / "second").string());
    ConfigUtils* utils = GetConfigUtils();
    // A name no installation puts into /etc/vexlo, the last place searched.
    const std::string name = "vexlo-search-test.cfg";

    EXPECT_EQ(utils->FindFile(name), "");
    // The files are made from the last place searched to the first, so each new one has to win
    // over those already there.
    const std::string user = folder_.Write("user/vexlo/" + name, "u");
    EXPECT_EQ(utils->FindFile(name), user);
    const std::string second = folder_.Write("second/" + name, "s");
    EXPECT_EQ(utils->FindFile(name), second);
    const std::string first = folder_.Write("first/" + name, "f");
    EXPECT_EQ(utils->FindFile(name), first);

    // A name that is a file as given wins, and comes back absolute.
    {
        const ScopedCurrentPath inFolder(folder_.Path());
        folder_.Write(name, "here");
        EXPECT_EQ(utils->FindFile(name), (folder_.Path() / name).string());
        // The result is also tidied: the step into "first" and back out is gone from the path.
        EXPECT_EQ(utils->FindFile("./first/../" + name), (folder_.Path() / name).string());
    }

    EXPECT_EQ(utils->FindFile(""), "");
    EXPECT_EQ(utils->FindFile((folder_.Path() / "nowhere.cfg").string()), "");
    EXPECT_EQ(utils->FindFile("first"), "") << "a folder is not a configuration file";

    const ConfigInfo info = utils->GetConfigInfo();
    EXPECT_EQ(info.FormatVersion, 1);
    // The path shows the places in the order they are searched, and the empty entry of the
    // variable is gone.
    EXPECT_EQ(info.SearchPath, (folder_.Path() / "first").string() + ":" + (folder_.Path() / "second").string() + ":" +
                                   (folder_.Path() / "user" / "vexlo").string() + ":/etc/vexlo");
}

// A save removes what saves of the same file by processes that no longer
// run left beside it, and keeps a running process's temporary file (its save
// may be about to rename it) and whatever is not such a temporary file.
TEST_F(XmlConfigUtilsTest, ASaveRemovesTheTemporaryFilesOfDeadProcessesOnly) {
    const std::string dead = std::to_string(GoneProcess());
    const std::string live = std::to_string(::getpid());
    const std::string marked = ".camera.cfg.~vexlo-save-";
    // The pattern is a dot, the target's name, the marker, a process number, a dash and a second
    // number. A file goes only if all of it fits and the process is gone; the first two rows do,
    // the others each break one part.
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {marked + dead + "-12345", false},
        {marked + dead + "-0", false},
        {marked + live + "-12345", true},
        {marked + dead, true},                              // no number after a dash
        {marked + "-" + dead, true},                        // no process number
        {marked + "x" + dead + "-1", true},                 // not a number
        {".stepper.cfg.~vexlo-save-" + dead + "-1", true},  // another file's
        {"camera.cfg.~vexlo-save-" + dead + "-1", true},    // not hidden
        {".camera.cfg." + dead + "-1", true},               // without the marker
    };
    for (const auto& c : cases) folder_.Write(c.name, "left over");
    const std::string path = (folder_.Path() / "camera.cfg").string();
    file_.Save(path, OneRecord(), WriteEntry);
    // The target did not exist before the save, so it joins the files that stay.
    std::vector<std::string> expected{"camera.cfg"};
    for (const auto& c : cases) {
        if (c.stays) expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(file_.Load(path, ReadEntry).size(), 1u);
}

// The user's folder is $XDG_CONFIG_HOME/vexlo only when that is set and
// absolute, otherwise ~/.config/vexlo.
TEST_F(XmlConfigUtilsTest, TheUsersFolderFallsBackFromXdgConfigHomeToHome) {
    const std::string home = (folder_.Path() / "home").string();
    const std::string xdg = (folder_.Path() / "xdg").string();
    const ScopedEnvironment homeVariable("HOME", home);
    // Unset, so that the user's folder is the first place in the search path and the expected text
    // can be written out in full.
    const ScopedEnvironment list("VEXLO_CONFIG_PATH", std::nullopt);
    const std::string name = "vexlo-search-test.cfg";
    // The file exists in both places, so the path that comes back tells which folder was used.
    const std::string inHome = folder_.Write("home/.config/vexlo/" + name, "h");
    const std::string inXdg = folder_.Write("xdg/vexlo/" + name, "x");
    const struct {
        const char* name;
        std::optional<std::string> xdg;
        std::string folder, found;
    } cases[] = {
        {"absolute", xdg, xdg + "/vexlo", inXdg},
        {"relative", std::string("xdg"), home + "/.config/vexlo", inHome},
        {"empty", std::string(), home + "/.config/vexlo", inHome},
        {"unset", std::nullopt, home + "/.config/vexlo", inHome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From the temporary folder, where a relative "xdg" would name a folder.
        const ScopedCurrentPath inFolder(folder_.Path());
        // Replaced for each case within one process, so the search path has to be worked out from
        // the environment at the time of the call.
        const ScopedEnvironment xdgVariable("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(GetConfigUtils()->GetConfigInfo().SearchPath, c.folder + ":/etc/vexlo");
        // The current folder is tried before the search path, but it holds no file of this name,
        // so the result depends on the user's folder alone.
        EXPECT_EQ(GetConfigUtils()->FindFile(name), c.found);
    }
}

}  // namespace
