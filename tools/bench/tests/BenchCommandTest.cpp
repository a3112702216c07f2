// Runs vexlo-bench as a person at the bench does and checks what it leaves:
// its exit status, its one-line reasons, and the files it writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/testing/FileSyncLog.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/testing/usb/EmulatedUsbBus.h"

namespace fs = std::filesystem;

namespace {

// What one run of the bench left behind. The default status of -1 is none the bench can exit with,
// so a run that did not exit normally cannot pass for a success or for an expected failure.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as bytes, with no line-end conversion. A file that cannot be opened gives
// an empty string rather than an error, which lets a test poll a file that the bench has not
// created yet.
std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Makes the text one word for the shell: inside single quotes the shell expands nothing. A single
// quote in the text closes the quoting, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // Both branches are made a std::string because a conditional expression needs one type for its
    // two results.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The prefix that runs the bench under umockdev-wrapper, on the emulated bus
// of the test (empty), whatever is plugged into the machine.
std::string OnEmulatedBus() { return "env ASAN_OPTIONS=verify_asan_link_order=0 " + Quoted(UMOCKDEV_WRAPPER) + " "; }

// Gives each test its own temporary folder with copies of the demo's configuration, so a test may
// change, break or replace them without touching the demo folder or another test.
class BenchCommandTest : public ::testing::Test {
protected:
    // The copies keep their names because OnInstrument passes the folder, not a file, as --config,
    // and the bench then picks camera.cfg and stepper.cfg in it.
    void SetUp() override {
        for (const char* name : {"camera.cfg", "stepper.cfg"}) fs::copy_file(fs::path(DEMO_DIR) / name, folder_ / name);
    }

    // Runs the bench with the arguments, after the prefix (a command that runs
    // the rest, such as timeout).
    Outcome Bench(const std::vector<std::string>& arguments, const std::string& prefix = "") const {
        // The prefix is joined on with nothing between, so it has to end in a space.
        // VEXLO_SIMULATION is taken out of the environment so that a value set in the tester's
        // shell cannot choose the instrument; a test that wants the simulated one says so with
        // --simulate.
        std::string command = prefix + "env -u VEXLO_SIMULATION " + Quoted(BENCH);
        for (const std::string& argument : arguments) command += " " + Quoted(argument);
        // Both files are truncated by each run, so they hold the output of the latest run only.
        // They also lie in the test's folder, which matters to a test that lists that folder.
        command += " >" + Quoted((folder_ / "out.txt").string()) + " 2>" + Quoted((folder_ / "err.txt").string());
        Outcome outcome;
        // This is a wait status, not an exit status, and has to be taken apart with the W macros.
        // With a prefix such as timeout, it is the prefix's exit status that arrives here.
        const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): a shell line on purpose
        // A status of -1 stands for a shell that was ended by a signal or could not be started;
        // WEXITSTATUS means nothing in those cases.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = Read(folder_ / "out.txt");
        outcome.err = Read(folder_ / "err.txt");
        return outcome;
    }

    // On the simulated instrument, from the copy of the demo's configuration.
    Outcome OnInstrument(std::vector<std::string> arguments, const std::string& prefix = "") const {
        // The options go at the end because the arguments begin with the subcommand they belong
        // to. The vector is taken by value, so the caller's list, such as a row of a table, stays
        // as it was.
        arguments.insert(arguments.end(), {"--simulate", BUNDLED_INSTRUMENT, "--config", folder_.string()});
        return Bench(arguments, prefix);
    }

    // A path in the test's folder; nothing is created, and the name need not exist.
    fs::path File(const std::string& name) const { return folder_ / name; }

    // Has to be declared before folder_, which refers to the path held in it: members are
    // initialised in the order of their declaration.
    const vexlo::test::TemporaryFolder temporary_{"vexlo-bench-test"};
    const fs::path& folder_ = temporary_.Path();
};

// Takes four bytes, the most significant first. The bytes 00 00 04 B0 give 4 * 256 + 176 = 1200.
// The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the bytes
// already shifted in, and at() throws if the string ends too early.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// Checks the head of a PNG, not its picture: the signature in bytes 0 to 7, the length of the
// first chunk in 8 to 11, its type in 12 to 15, then width and height of four bytes each. A fatal
// failure here leaves this helper only, and the calling test goes on.
void ExpectPng(const fs::path& path) {
    const std::string png = Read(path);
    // The height ends at byte 23, so the reads below need 24 bytes; a missing file reads as empty
    // and stops here.
    ASSERT_GT(png.size(), 24u) << path;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian(png, 16), 1200u);
    EXPECT_EQ(BigEndian(png, 20), 520u);
}

// Counts line ends, not lines: a last line without its line end is not counted. Tests that care
// about a cut-off last line therefore look at the last character as well.
int Lines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Each capture waits until its camera has a new frame, and no longer than
// the camera needs: a Mightex channel two exposures after its last capture
// began, an Alphalas channel after its exposure and its frame's time on the
// line. The rate is printed; its aim is a benchmark's.
TEST_F(BenchCommandTest, CaptureTakesANewFrameEachTimeAndPrintsTheRate) {
    // One channel of each kind of camera, since the two kinds wait for a new frame in different
    // ways.
    for (const char* channel : {"1", "3"}) {
        SCOPED_TRACE(channel);
        const Outcome run = OnInstrument({"camera", "capture", "--channel", channel, "--frames", "4", "--exposure",
                                          "10", "--json", File("frames.json")});
        // Fatal, because without a successful run there may be no JSON to read, and parsing an
        // empty text would throw instead of showing the bench's reason.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("4 frames in "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(" frames/s\n"), std::string::npos) << run.out;
        const nlohmann::json frames = nlohmann::json::parse(Read(File("frames.json")));
        // The second channel writes to the same path as the first, so a count of 4 there also
        // shows that the file is begun afresh and not added to.
        ASSERT_EQ(frames.size(), 4u);
        // Starts at the second frame, as each is compared with the one before it. Two equal lines
        // of pixels would mean that one exposure was handed out twice. The message counts frames
        // from 1, so k = 1 is reported as frame 2.
        for (std::size_t k = 1; k < frames.size(); ++k) {
            EXPECT_NE(frames[k]["pixels"], frames[k - 1]["pixels"]) << "frame " << k + 1 << " is the one before";
        }
    }
}

TEST_F(BenchCommandTest, CaptureWritesJsonCsvAndPlots) {
    // One capture feeds the JSON, the CSV and the plot, so the three writers are also shown to
    // work side by side.
    const Outcome png = OnInstrument({"camera", "capture", "--channel", "1", "--frames", "2", "--json", File("c.json"),
                                      "--csv", File("c.csv"), "--plot", File("c.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_NE(png.out.find("minimum"), std::string::npos) << png.out;

    const nlohmann::json frames = nlohmann::json::parse(Read(File("c.json")));
    ASSERT_EQ(frames.size(), 2u);
    // Frames are numbered from 1 in the file while the array counts from 0, so entry 1 is frame 2.
    EXPECT_EQ(frames[1]["frame"], 2);
    EXPECT_EQ(frames[1]["pixels"].size(), 3648u);
    ASSERT_EQ(frames[1]["cells"].size(), 3u);
    // A reference into frames, which has to outlive it; cell 1 of the demo's configuration has the
    // range 120 to 420.
    const nlohmann::json& cell = frames[1]["cells"][0];
    EXPECT_EQ(cell["cell"], 1);
    EXPECT_EQ(cell["start"], 120);
    EXPECT_EQ(cell["stop"], 420);
    EXPECT_EQ(cell["key_points"].size(), 16u);
    // The extremes are line indices inside the cell, with the pixel value there.
    const int at = cell["minimum"]["index"];
    // The range is half open: the start belongs to the cell and the stop does not, so 419 is the
    // last index the minimum may have.
    EXPECT_GE(at, 120);
    EXPECT_LT(at, 420);
    EXPECT_EQ(frames[1]["pixels"][static_cast<std::size_t>(at)], cell["minimum"]["value"]);

    const std::string csv = Read(File("c.csv"));
    // The header is compared whole, because scripts that read the CSV depend on the names and the
    // order of its columns.
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "frame,channel,exposure_ms,cell,start,stop,minimum,minimum_index,maximum,maximum_index,average,"
              "key_points");
    // One header line and a row for each cell of each frame: 1 + 2 frames * 3 cells = 7.
    EXPECT_EQ(Lines(csv), 1 + 2 * 3);
    ExpectPng(File("c.png"));

    // The ending of the plot's name selects the format, so the same option now has to give an SVG.
    // The exposure differs from the configured one so that the printed line shows the option was
    // taken.
    const Outcome svg =
        OnInstrument({"camera", "capture", "--channel", "2", "--exposure", "75", "--plot", File("c.svg")});
    ASSERT_EQ(svg.status, 0) << svg.err;
    boost::property_tree::ptree document;
    // Parsing is the check here: read_xml throws on text that is not well-formed XML.
    ASSERT_NO_THROW(boost::property_tree::read_xml(File("c.svg").string(), document));
    EXPECT_TRUE(document.get_child_optional("svg")) << "no svg root element";
    EXPECT_NE(svg.out.find("exposure 75.0 ms"), std::string::npos) << svg.out;
}

// Frames reach their files as they are captured: a long run killed part way
// keeps every frame it wrote, whole.
TEST_F(BenchCommandTest, AKilledCaptureKeepsTheFramesItWrote) {
    // Both strings are made before the fork, so that the child has only to redirect its output and
    // replace itself with the bench.
    const std::string csv = File("c.csv").string();
    const std::string config = folder_.string();
    // Forked directly and not run through Bench: the test needs the process id of the bench
    // itself, as a kill sent to a shell would leave the bench running, and it has to look at the
    // file while the bench still writes.
    const pid_t bench = ::fork();
    ASSERT_GE(bench, 0);
    if (bench == 0) {
        // Only the CSV matters here, so what the bench prints is dropped and does not mix with the
        // test's own output.
        std::freopen("/dev/null", "w", stdout);
        ::execl(BENCH, BENCH, "camera", "capture", "--channel", "1", "--frames", "1000000", "--csv", csv.c_str(),
                "--simulate", BUNDLED_INSTRUMENT, "--config", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Bounds the wait, so that a bench that writes nothing fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the header and three frames of three cells, 10 lines. Until the bench has created
    // the file it reads as empty and counts 0 lines.
    while (Lines(Read(csv)) < 1 + 3 * 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(bench, SIGKILL);
    // Waits until the process is really gone, so that the file can no longer change when it is
    // read below, and leaves no zombie.
    ASSERT_EQ(::waitpid(bench, nullptr, 0), bench);
    const std::string text = Read(csv);
    EXPECT_GE(Lines(text), 1 + 3 * 3) << "three frames of three cells within the deadline";
    // With three rows to a frame, a file of whole frames has 3n + 1 lines: 10 or 13 pass, while 11
    // would mean a frame that was cut after its first cell.
    EXPECT_EQ(Lines(text) % 3, 1) << "whole frames only";
    // Lines does not count a row without its line end, so a row broken off in the middle shows
    // only here.
    EXPECT_EQ(text.back(), '\n');
}

// A hand-written file may hold a reversed range, which the plug-in loads
// with no pixels; the tool reports the range the file gave.
TEST_F(BenchCommandTest, ACellWithoutPixelsKeepsItsRange) {
    std::string config = Read(File("camera.cfg"));
    const std::string range = "<StartIndex>120</StartIndex><StopIndex>420</StopIndex>";
    // Checked first, because replace throws when it is given a position that was not found, and a
    // changed demo file should be named as the cause.
    ASSERT_NE(config.find(range), std::string::npos);
    config.replace(config.find(range), range.size(), "<StartIndex>420</StartIndex><StopIndex>120</StopIndex>");
    // The stream is a temporary and is closed at the end of this statement, so the text is in the
    // file before the bench starts.
    std::ofstream(File("camera.cfg"), std::ios::trunc) << config;

    const Outcome capture = OnInstrument({"camera", "capture", "--channel", "1", "--json", File("c.json")});
    ASSERT_EQ(capture.status, 0) << capture.err;
    // Copied by value, since the parsed document is a temporary that is gone after this line.
    const nlohmann::json cell = nlohmann::json::parse(Read(File("c.json")))[0]["cells"][0];
    EXPECT_EQ(cell["cell"], 1);
    // The start and stop come back as the file gave them, neither swapped nor set to zero, so a
    // user can find the entry at fault.
    EXPECT_EQ(cell["start"], 420);
    EXPECT_EQ(cell["stop"], 120);
    const Outcome info = OnInstrument({"camera", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    // A cell with pixels is shown with its last pixel, so a stop of 420 would appear as 419. A
    // reversed range has no last pixel and is shown with the numbers of the file instead.
    EXPECT_NE(info.out.find("cell 1: no pixels (range 420 to 120)"), std::string::npos) << info.out;
}

// Run through Bench, so without --simulate and --config: the demo has to find its instrument and
// its configuration itself.
TEST_F(BenchCommandTest, DemoPrintsTheCellsPlotsEveryLineAndMovesEveryMotor) {
    const Outcome demo = Bench({"demo", "--out", File("plots")});
    ASSERT_EQ(demo.status, 0) << demo.err;
    // Standard error has to stay empty, so a warning during the demo fails the test too, even with
    // an exit status of 0.
    EXPECT_EQ(demo.err, "");
    EXPECT_NE(demo.out.find("cell  pixels"), std::string::npos) << demo.out;
    // Motor 1 is given without a position because it moves by velocity only; the other two have to
    // stop exactly where the demo sends them.
    for (const char* motor : {"motor 1 stopped", "motor 2 stopped at 2.5000 rev", "motor 3 stopped at -1.0000 rev"}) {
        EXPECT_NE(demo.out.find(motor), std::string::npos) << motor << "\n" << demo.out;
    }
    // The test does not create the folder plots, so the bench has to. Each path must be printed as
    // well as written, so that the user can find the file.
    for (const char* plot : {"channel-1.png", "channel-2.png"}) {
        EXPECT_NE(demo.out.find((File("plots") / plot).string()), std::string::npos) << demo.out;
        ExpectPng(File("plots") / plot);
    }
}

// Each command is a process of its own, so what a later one shows can only have come from the file
// that an earlier one saved.
TEST_F(BenchCommandTest, ARegionAddedAndSavedIsThereOnTheNextStart) {
    const Outcome added = OnInstrument(
        {"camera", "regions", "add", "--cell", "9", "--channel", "1", "--start", "2700", "--stop", "3000"});
    ASSERT_EQ(added.status, 0) << added.err;
    const Outcome info = OnInstrument({"camera", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    // The stop is exclusive: 2700 to 3000 covers the pixels 2700 to 2999, which is 3000 - 2700 =
    // 300 of them.
    EXPECT_NE(info.out.find("cell 9: pixels 2700-2999 (300)"), std::string::npos) << info.out;

    // Saved elsewhere, the file it started from keeps its cells.
    const Outcome removed = OnInstrument({"camera", "regions", "remove", "--cell", "2", "--as", File("other.cfg")});
    ASSERT_EQ(removed.status, 0) << removed.err;
    // Cell 2 was removed only in the copy saved under the other name, so the file that --config
    // leads to must still list it.
    const Outcome original = OnInstrument({"camera", "info"});
    EXPECT_NE(original.out.find("cell 2:"), std::string::npos) << original.out;
    // The bench is given a folder and reads camera.cfg in it, so the other file has to take that
    // name to be loaded.
    fs::copy_file(File("other.cfg"), File("camera.cfg"), fs::copy_options::overwrite_existing);
    const Outcome fromOther = OnInstrument({"camera", "info"});
    ASSERT_EQ(fromOther.status, 0) << fromOther.err;
    // Cell 2 is gone and cell 9 is there: a file saved with --as holds the whole configuration,
    // with the region saved before, and not just the latest change.
    EXPECT_EQ(fromOther.out.find("cell 2:"), std::string::npos) << fromOther.out;
    EXPECT_NE(fromOther.out.find("cell 9:"), std::string::npos) << fromOther.out;
}

// A cell's number belongs to one channel at a time. Cell 5 starts on channel 2, so adding it on
// channel 1 has to take it away there and give it the new range, and the output has to mention the
// move.
TEST_F(BenchCommandTest, ACellAddedOnAnotherChannelMovesThere) {
    const Outcome moved =
        OnInstrument({"camera", "regions", "add", "--cell", "5", "--channel", "1", "--start", "10", "--stop", "100"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_NE(moved.out.find("cell 5 on channel 1, pixels 10-99 (moved from channel 2)"), std::string::npos)
        << moved.out;
    const Outcome info = OnInstrument({"camera", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    // Cell 5 now has 100 - 10 = 90 pixels. The other three cells are listed to show that the move
    // leaves its neighbours' ranges alone.
    for (const char* cell : {"cell 5: pixels 10-99 (90)", "cell 4: pixels 1410-1709 (300)",
                             "cell 1: pixels 120-419 (300)", "cell 6: pixels 2270-2569 (300)"}) {
        EXPECT_NE(info.out.find(cell), std::string::npos) << cell << "\n" << info.out;
    }
}

TEST_F(BenchCommandTest, ARegionSaveKeepsThePreviousFileAsBak) {
    const std::string before = Read(File("camera.cfg"));
    // The comment is what tells the hand-written file from a saved one. If the demo file had none,
    // the last check of this test would pass even when nothing had been saved.
    ASSERT_NE(before.find("<!--"), std::string::npos) << "the demo file has comments a save drops";
    const Outcome added = OnInstrument(
        {"camera", "regions", "add", "--cell", "9", "--channel", "1", "--start", "2700", "--stop", "3000"});
    ASSERT_EQ(added.status, 0) << added.err;
    // Compared byte for byte with the text from before the command: the backup is the old file
    // itself, comments included, not the old configuration written out again.
    EXPECT_EQ(Read(File("camera.cfg.bak")), before);
    EXPECT_EQ(Read(File("camera.cfg")).find("<!--"), std::string::npos);
}

// A save that cannot be made fails the command, and the file it would have
// replaced, its NAME.bak and the folder stay as they were.
TEST_F(BenchCommandTest, ASaveThatCannotBeMadeFailsAndLeavesTheFilesAsTheyWere) {
    const fs::path file = File("camera.cfg");
    const std::string before = Read(file);
    // A folder under the backup's name stands in the way, because a file cannot be renamed onto a
    // folder. Unlike a missing permission, this holds for a superuser too.
    fs::create_directory(File("camera.cfg.bak"));
    // Lists the folder without out.txt and err.txt, which Bench itself writes there and which say
    // nothing about the command. Any other name that turns up later, such as a temporary file left
    // behind, is a difference.
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) found.insert(entry.path().filename().string());
        found.erase("out.txt");
        found.erase("err.txt");
        return found;
    };
    // Taken after the folder in the backup's place was made, so that this folder counts as part of
    // the state to be kept.
    const std::set<std::string> namesBefore = names();
    // The second case uses the regular file camera.cfg as if it were a folder, so nothing can be
    // created at that path, whoever runs the test.
    const struct {
        const char* what;
        std::vector<std::string> command;
        std::string reason;
    } cases[] = {
        {"NAME.bak cannot be replaced",
         {"camera", "regions", "remove", "--cell", "2"},
         "cannot keep " + file.string() + " as " + file.string() + ".bak before saving: "},
        {"the target cannot be written",
         {"camera", "regions", "remove", "--cell", "2", "--as", (file / "other.cfg").string()},
         "cannot save the camera configuration to " + (file / "other.cfg").string() + ": Cannot save configuration"},
    };
    // The cases share one folder without a reset in between, which works because each of them has
    // to leave it unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome saved = OnInstrument(c.command);
        EXPECT_EQ(saved.status, 1) << saved.out;
        EXPECT_NE(saved.err.find(c.reason), std::string::npos) << saved.err;
        EXPECT_EQ(Read(file), before);
        // A save that moved its backup into the folder instead of replacing it would leave an
        // entry here.
        EXPECT_TRUE(fs::is_empty(File("camera.cfg.bak")));
        EXPECT_EQ(names(), namesBefore);
    }
}

// The backup and the saved file both survive a crash of the machine: each is
// flushed, renamed into place, and its folder flushed, as the library that
// the bench is given here notes.
TEST_F(BenchCommandTest, ARegionSaveFlushesTheBackupAndTheFileAroundTheirRenames) {
    // The library writes its notes to this file, inside the test's folder, and the test reads them
    // once the bench has ended.
    const fs::path log = File("sync.log");
    // A prefix for Bench, so it ends in a space. AddressSanitizer expects to come first among the
    // loaded libraries and stops the program if another is preloaded ahead of it; the option turns
    // that check off and has no effect in a build without the sanitizer.
    const std::string noting = "env LD_PRELOAD=" + Quoted(FILE_SYNC_LOG_LIBRARY) +
                               " VEXLO_FILE_SYNC_LOG=" + Quoted(log.string()) +
                               " ASAN_OPTIONS=verify_asan_link_order=0 ";
    const Outcome added = OnInstrument(
        {"camera", "regions", "add", "--cell", "9", "--channel", "1", "--start", "2700", "--stop", "3000"}, noting);
    ASSERT_EQ(added.status, 0) << added.err;
    const std::vector<vexlo::test::SyncCall> calls = vexlo::test::ReadFileSyncLog(log);
    // Both files are looked up in the same list of calls, as one command writes the backup and
    // then the new configuration.
    EXPECT_EQ(vexlo::test::DurabilityFault(calls, File("camera.cfg.bak")), "");
    EXPECT_EQ(vexlo::test::DurabilityFault(calls, File("camera.cfg")), "");
}

TEST_F(BenchCommandTest, InitCopiesTheExamplesAndKeepsFilesThere) {
    // This folder does not exist yet, so init has to create it before it can copy into it.
    const fs::path mine = File("mine");
    const Outcome first = Bench({"init", mine.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    for (const char* name : {"camera.cfg", "stepper.cfg", "instrument.json"}) {
        EXPECT_EQ(Read(mine / name), Read(fs::path(DEMO_DIR) / name)) << name;
    }
    // A text unlike the example's, so that a second init that overwrote the file would be noticed.
    std::ofstream(mine / "camera.cfg", std::ios::trunc) << "<Config/>";
    const Outcome again = Bench({"init", mine.string()});
    // Finding files already there is no failure: init succeeds and says which it kept.
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Read(mine / "camera.cfg"), "<Config/>");
    EXPECT_NE(again.out.find("kept " + (mine / "camera.cfg").string() + " as it was"), std::string::npos) << again.out;
    // By default into the folder the plug-ins search.
    const Outcome home = Bench({"init"}, "env -u XDG_CONFIG_HOME HOME=" + Quoted(File("home").string()) + " ");
    // With XDG_CONFIG_HOME removed, the folder follows from HOME, which points into the test's
    // folder; the configuration of whoever runs the tests is neither read nor written.
    ASSERT_EQ(home.status, 0) << home.err;
    EXPECT_TRUE(fs::is_regular_file(File("home") / ".config" / "vexlo" / "stepper.cfg"));
}

// What init prints next runs as printed, from another folder, in a home
// with no configuration of its own, for the folder the plug-ins search and
// for one they do not, and for the working folder; before it, the doctor
// names the places it searched.
TEST_F(BenchCommandTest, InitPrintsANextCommandThatRunsAsPrinted) {
    // Has to exist before the first command, since the prefix changes into it.
    fs::create_directories(File("elsewhere"));
    const std::string home = File("home").string();
    // The cd comes first and applies to the whole shell line; the variables that could lead to
    // another configuration are removed, and HOME names a folder that does not exist yet.
    const std::string fresh = "cd " + Quoted(File("elsewhere")) +
                              " && env -u VEXLO_CONFIG_PATH -u XDG_CONFIG_HOME HOME=" + Quoted(home) + " ";
    // Has to run before the first init, which would leave a configuration for the doctor to find.
    const Outcome doctor = Bench({"doctor"}, fresh);
    EXPECT_EQ(doctor.status, 1) << doctor.out;
    // The places are listed in the order they are searched: the working folder, the home's
    // configuration folder, then /etc/vexlo. The test relies on the machine having no
    // configuration of its own in /etc/vexlo.
    EXPECT_NE(doctor.err.find("no configuration found; looked for camera.cfg, " + home +
                              "/.config/vexlo/camera.cfg, /etc/vexlo/camera.cfg and for stepper.cfg, " + home +
                              "/.config/vexlo/stepper.cfg, /etc/vexlo/stepper.cfg; run \"vexlo-bench init\""),
              std::string::npos)
        << doctor.err;
    EXPECT_NE(doctor.err.find("--config"), std::string::npos) << doctor.err;

    // Each row holds the arguments of init and the folder whose copies the printed command must
    // then use. The space in the first folder's name shows whether the printed command is quoted
    // for the shell.
    const std::vector<std::pair<std::vector<std::string>, fs::path>> cases{
        {{"init", File("my instrument").string()}, File("my instrument")},
        {{"init"}, fs::path(home) / ".config" / "vexlo"},
        // Last: the copies in the working folder then come before the others.
        {{"init", "."}, File("elsewhere")}};
    for (const auto& [arguments, folder] : cases) {
        SCOPED_TRACE(folder);
        const Outcome init = Bench(arguments, fresh);
        ASSERT_EQ(init.status, 0) << init.err;
        const std::size_t next = init.out.find("next, on the simulated instrument");
        ASSERT_NE(next, std::string::npos) << init.out;
        // The command stands on an indented line after the heading. The 3 skips the line end and
        // the two spaces of the indent, so begin is at the command's first character, and the next
        // line end closes it.
        const std::size_t begin = init.out.find("\n  ", next) + 3;
        const std::string command = init.out.substr(begin, init.out.find('\n', begin) - begin);
        // Put in a script so that the shell reads the command exactly as a user would have typed
        // it, with the quoting that init printed and none added here.
        std::ofstream(File("next.sh")) << command << "\n";
        // The script inherits the folder and the variables of the prefix. Writing over out.txt
        // does no harm, because Bench has already read init's output into memory.
        const std::string shell = fresh + "sh " + Quoted(File("next.sh")) + " >" + Quoted(File("out.txt")) + " 2>&1";
        const int status = std::system(shell.c_str());  // NOLINT(cert-env33-c): a shell line on purpose
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << Read(File("out.txt"));
        // An exit status of 0 is not enough, as the command could have found another
        // configuration; the path it prints has to be in the folder just filled. For the argument
        // "." this is the full path of the working folder.
        EXPECT_NE(Read(File("out.txt")).find("configuration " + (folder / "camera.cfg").string() + " "),
                  std::string::npos)
            << command << "\n"
            << Read(File("out.txt"));
    }
}

// A relative --config names a place in the working folder, never one in the
// plug-ins' search folders.
TEST_F(BenchCommandTest, ARelativeConfigIsTakenFromTheWorkingFolder) {
    // A file that the search path would lead to if a relative --config were looked up there; the
    // first run below must not find it.
    fs::create_directories(File("search") / "sub");
    fs::copy_file(File("camera.cfg"), File("search") / "sub" / "camera.cfg");
    // Makes the test's folder the working folder and the folder search the plug-ins' search path,
    // so the two readings of a relative name give different results.
    const std::string here = "cd " + Quoted(folder_.string()) + " && VEXLO_CONFIG_PATH=" + Quoted(File("search")) + " ";
    const Outcome elsewhere = Bench({"camera", "info", "--config", "sub"}, here);
    EXPECT_EQ(elsewhere.status, 1);
    // The reason names the place as a full path under the working folder, so the user sees how the
    // relative name was read.
    EXPECT_NE(elsewhere.err.find("no camera configuration found; looked for " + File("sub").string() + "; "),
              std::string::npos)
        << elsewhere.err;
    // The same prefix, but now the name leads to a folder that does hold camera.cfg, which shows
    // that the refusal above was about the place and not about relative names as such.
    const Outcome found = Bench({"camera", "info", "--config", ".", "--simulate", BUNDLED_INSTRUMENT}, here);
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("configuration " + File("camera.cfg").string() + " "), std::string::npos) << found.out;
}

// The bench's page of the manual shows a session; it runs as written, in a
// fresh home, with the bench found on the PATH.
TEST_F(BenchCommandTest, ManualSessionRuns) {
    const std::string page = Read(BENCH_PAGE);
    // Finds the session by its first command, so the page may have other shell blocks before it.
    const std::size_t begin = page.find("```sh\nvexlo-bench init\n");
    ASSERT_NE(begin, std::string::npos) << "no session on the bench's page";
    const std::size_t end = page.find("\n```\n", begin);
    // The opening fence and its line end are six characters, which are skipped; the + 1 keeps the
    // line end of the last command, so the script ends in a whole line.
    const std::string session = page.substr(begin + 6, end + 1 - (begin + 6));
    std::ofstream(File("session.sh")) << session;
    fs::create_directories(File("bin"));
    fs::create_directories(File("work"));
    // The session calls the bench by its plain name, so a link of that name is put where the PATH
    // below looks first.
    fs::create_symlink(BENCH, File("bin") / "vexlo-bench");

    const std::string home = File("home").string();
    // The short PATH keeps an installed bench elsewhere from being picked up before the link. With
    // -e the shell stops at the first command that fails, so its exit status does not just tell
    // how the last command went.
    const std::string shell = "cd " + Quoted(File("work")) +
                              " && env -u VEXLO_CONFIG_PATH -u XDG_CONFIG_HOME HOME=" + Quoted(home) +
                              " PATH=" + Quoted(File("bin").string() + ":/usr/bin:/bin") + " sh -e " +
                              Quoted(File("session.sh")) + " >" + Quoted(File("out.txt")) + " 2>&1";
    const int status = std::system(shell.c_str());  // NOLINT(cert-env33-c): a shell line on purpose
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << session << "\n" << Read(File("out.txt"));
    EXPECT_TRUE(fs::is_regular_file(File("work") / "line.png"));
    // A header and three frames of three cells, 10 lines: the manual's capture has to keep these
    // counts for the test to pass.
    EXPECT_EQ(Lines(Read(File("work") / "cells.csv")), 1 + 3 * 3);
    EXPECT_NE(Read(File("work") / "mine.cfg").find("<CellId>9</CellId>"), std::string::npos);
    // The session saves over the copy that init made in the home, so the file from before has to
    // be there as the backup.
    EXPECT_TRUE(fs::is_regular_file(fs::path(home) / ".config" / "vexlo" / "camera.cfg.bak"));
}

TEST_F(BenchCommandTest, AMoveEndsWhereTheMotorStopped) {
    const Outcome moved = OnInstrument(
        {"stepper", "move", "--motor", "3", "--to", "-1.5", "--velocity", "300", "--acceleration", "36000"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    // The line reports the motor's own position at the end of the move, with four decimals, rather
    // than repeating the target as it was typed.
    EXPECT_NE(moved.out.find("stopped: motor 3 at -1.5000 rev"), std::string::npos) << moved.out;
}

TEST_F(BenchCommandTest, AnInterruptedMoveStopsTheMotorAndFails) {
    // A move or a run of many minutes, interrupted as Ctrl-C would once the
    // bench shows its first progress line, which it prints only while it
    // watches for one.
    const std::string folder = folder_.string();
    // In both commands the third word is the motor's number, which the progress text below is
    // built from; a command added here has to keep that order.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"move", "--motor", "2", "--to", "500"}, {"jog", "--motor", "1", "--velocity", "60", "--for", "600"}}) {
        SCOPED_TRACE(command[0]);
        // Truncated on each pass, so the second command's reason is not mixed with the first
        // one's. The descriptor closes when the bench starts, but the copy that dup2 makes as its
        // standard error does not carry that flag and stays open.
        const int errors = ::open(File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(errors, 0);
        int pipe[2];
        // Carries the bench's output while it runs. The parent closes its own write end after the
        // fork, since the reads below would otherwise never come to an end of file when the bench
        // exits.
        ASSERT_EQ(::pipe(pipe), 0);
        std::vector<std::string> arguments = {BENCH, "stepper"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.insert(arguments.end(), {"--simulate", BUNDLED_INSTRUMENT, "--config", folder});
        // These pointers lead into the strings of arguments, so that vector may not change from
        // here until the exec; execv finds the end of the list by the null pointer.
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Without a shell in between, the process id is the bench's own and the interrupt reaches
        // the bench itself.
        const pid_t bench = ::fork();
        ASSERT_GE(bench, 0);
        if (bench == 0) {
            ::dup2(pipe[1], STDOUT_FILENO);
            ::dup2(errors, STDERR_FILENO);
            ::close(pipe[0]);
            ::close(pipe[1]);
            ::unsetenv("VEXLO_SIMULATION");  // NOLINT(concurrency-mt-unsafe): the child has one thread
            ::execv(BENCH, argv.data());
            ::_exit(127);
        }
        ::close(pipe[1]);
        ::close(errors);
        // The two spaces on each side are part of the progress line's layout and keep the text
        // from matching another message that mentions the motor.
        const std::string progress = "  motor " + command[2] + "  ";
        std::string out;
        // Output is read a byte at a time so that the loop stops as soon as the progress text is
        // complete, and the interrupt is sent while the motor still moves.
        char c = 0;
        while (out.find(progress) == std::string::npos && ::read(pipe[0], &c, 1) == 1) out += c;
        // If the bench ended early, the loop stopped at the end of file instead, and this shows
        // what it had printed.
        EXPECT_NE(out.find(progress), std::string::npos) << out;
        ::kill(bench, SIGINT);
        // Takes the rest of the output until the bench closes it, so that the bench cannot block
        // on a full pipe or be ended by a closed one while it stops the motor.
        while (::read(pipe[0], &c, 1) == 1) {
        }
        ::close(pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(bench, &status, 0), bench);
        const std::string err = Read(File("err.txt"));
        // The bench has to catch the interrupt and exit by itself. Death by the signal would mean
        // that it had no chance to stop the motor.
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        EXPECT_NE(err.find("interrupted; its velocity limit is now 0"), std::string::npos) << err;
    }
}

// One row of the table of failures: how to run the bench, and what it must answer.
struct FailureCase {
    const char* what;
    // True adds --simulate and the test's configuration folder through OnInstrument. False runs
    // the arguments as they stand on an empty emulated bus, so such a row brings whatever options
    // it needs.
    bool onInstrument;
    std::vector<std::string> arguments;
    // In the table, 2 goes with a missing or unknown command or option or a malformed count, and 1
    // with a command that was understood but could not be carried out.
    int status;
    // A part of the expected line, not the whole of it.
    std::string reason;
};

// No simulation and an empty emulated bus: the board's driver is there, the
// board is not, and stepper info says so rather than blaming a driver.
TEST_F(BenchCommandTest, StepperInfoWithoutTheBoardSaysTheBoardIsMissing) {
    // Not used by name, but it has to stay alive while the bench runs, as the emulated bus lasts
    // no longer than this object.
    const vexlo::test::EmulatedUsbBus emptyBus;
    const Outcome outcome = Bench({"stepper", "info", "--config", folder_.string()}, OnEmulatedBus());
    // A missing board is an answer to what info asks, so the command succeeds. Engaging a motor of
    // the same board fails, as the table of failures shows.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\nPhidgets board 52000 did not attach within 2 s: motors 2, 3, 4, 5 are not there\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("no driver"), std::string::npos) << outcome.out;
}

// The copy of a demo file with one text replaced, as broken by hand.
void WriteReplaced(const fs::path& from, const fs::path& to, const std::string& text, const std::string& by) {
    // Only the first occurrence of the text is replaced. If it is missing, the fatal check ends
    // this helper before the second file is written.
    std::string content = Read(from);
    ASSERT_NE(content.find(text), std::string::npos) << text;
    content.replace(content.find(text), text.size(), by);
    std::ofstream(to, std::ios::trunc) << content;
}

// Runs the bench once for each row and holds it to the same form: the expected exit status and a
// single line on standard error that begins with the program's name and contains the reason.
TEST_F(BenchCommandTest, FailuresExitNonZeroWithAOneLineReason) {
    {
        // The braces end the stream's life, so the file is closed and complete before the bench
        // reads it.
        std::ofstream broken(File("broken.cfg"));
        broken << "<Config><Controllers><Controller><Connection>1</Connection></Controller></Controllers></Config>";
    }
    // The second controller (line 14) without its motors.
    const std::string drivers = R"(<Drivers>
        <Driver><MotorId>2</MotorId>)";
    std::string stepper = Read(File("stepper.cfg"));
    // The text has to match the demo file exactly, with its line break and its indentation.
    const std::size_t second = stepper.find(drivers);
    ASSERT_NE(second, std::string::npos);
    // Removes the block with its closing tag, which is 10 characters long. The cut lies below the
    // line where the controller starts, so the line number that the reason gives stays the same.
    stepper.replace(second, stepper.find("</Drivers>", second) + 10 - second, "");
    std::ofstream(File("no-drivers.cfg")) << stepper;
    // A serial number that the simulated instrument does not have, so the reason has to name both
    // the camera asked for and those found.
    WriteReplaced(File("camera.cfg"), File("other-camera.cfg"), "13-1208-042", "13-1208-099");
    const std::string missing = File("missing.cfg").string();
    // Nothing waits for a reader or a writer that never comes.
    const std::string fifo = File("fifo").string();
    // Nobody opens the other end of this FIFO, so a plain open of it would wait for ever; the
    // bench has to look at the kind of file before opening it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The rows run one after another on the same folder, so a row must not change the files that a
    // later one relies on.
    const std::vector<FailureCase> cases{
        {"camera file",
         false,
         {"camera", "info", "--config", missing},
         1,
         "no camera configuration found; looked for " + missing},
        {"stepper file",
         false,
         {"stepper", "info", "--config", missing},
         1,
         "no stepper configuration found; looked for " + missing + "; run \"vexlo-bench init\""},
        {"doctor without a file",
         false,
         {"doctor", "--config", missing},
         1,
         "no configuration found; looked for " + missing + " and for " + missing + "; run \"vexlo-bench init\""},
        {"start",
         false,
         {"camera", "info", "--config", File("broken.cfg")},
         1,
         "did not start from " + File("broken.cfg").string() +
             ", line 1 (controller 1): Failed to start Camera manager. No such node"},
        {"entry at fault",
         false,
         {"stepper", "info", "--config", File("no-drivers.cfg")},
         1,
         "did not start from " + File("no-drivers.cfg").string() +
             ", line 14 (controller 2): Failed to start Stepper manager. No such node (Drivers)"},
        {"no devices",
         false,
         {"camera", "info", "--config", folder_.string()},
         1,
         "no frame from the camera of channel 1, 2, 3"},
        {"camera not there",
         false,
         {"camera", "capture", "--channel", "1", "--config", folder_.string()},
         1,
         "channel 1: no camera with serial 13-1208-042 on the bus; cameras found: none"},
        {"other camera there",
         false,
         {"camera", "capture", "--channel", "1", "--config", File("other-camera.cfg"), "--simulate",
          BUNDLED_INSTRUMENT},
         1,
         "channel 1: no camera with serial 13-1208-099 on the bus; cameras found: 13-1208-077"},
        {"board not there",
         false,
         {"stepper", "engage", "--motor", "3", "--config", folder_.string()},
         1,
         "motor 3: Phidgets board 52000 did not attach within 2 s"},
        {"bundled examples",
         false,
         {"camera", "regions", "clear", "--config", DEMO_DIR, "--simulate", BUNDLED_INSTRUMENT},
         1,
         "will not save to " + (fs::path(DEMO_DIR) / "camera.cfg").string() + ": " + DEMO_DIR +
             " holds the bundled examples; run \"vexlo-bench init\""},
        {"package folder",
         true,
         {"camera", "save", "--as", "/usr/share/doc/dpkg/vexlo-bench-test.cfg"},
         1,
         "/usr/share/doc/dpkg belongs to an installed package; run \"vexlo-bench init\""},
        {"channel", true, {"camera", "capture", "--channel", "9"}, 1, "no channel 9 in"},
        {"channel list", true, {"camera", "exposure", "--channel", "9"}, 1, "its channels are 1, 2, 3"},
        {"cell", true, {"camera", "regions", "remove", "--cell", "42"}, 1, "its cells are 1, 2, 3, 4, 5, 6, 7, 8"},
        {"motor", true, {"stepper", "move", "--motor", "7", "--to", "1"}, 1, "no motor 7 in"},
        {"motor list", true, {"stepper", "engage", "--motor", "7"}, 1, "its motors are 1, 2, 3, 4, 5"},
        {"off the line",
         true,
         {"camera", "regions", "add", "--cell", "9", "--channel", "1", "--start", "3000", "--stop", "3649"},
         1,
         "must satisfy 0 <= start < stop <= 3648"},
        {"exposure",
         true,
         {"camera", "exposure", "--channel", "1", "--ms", "7000"},
         1,
         "channel 1 refused an exposure time of 7000 ms: a Mightex camera takes 0 ms up to below 6553.6 ms; it keeps "
         "10 ms"},
        {"plot format",
         true,
         {"camera", "capture", "--channel", "1", "--plot", File("p.gif")},
         1,
         "must end in .png or .svg"},
        {"unwritable plot",
         true,
         {"camera", "capture", "--channel", "1", "--plot", "/nonexistent/p.png"},
         1,
         "cannot write /nonexistent/p.png: No such file or directory"},
        {"unwritable",
         true,
         {"camera", "capture", "--channel", "1", "--json", "/nonexistent/c.json"},
         1,
         "cannot write /nonexistent/c.json"},
        {"JSON to a FIFO",
         true,
         {"camera", "capture", "--channel", "1", "--json", fifo},
         1,
         "cannot write " + fifo + ": it is a FIFO"},
        {"CSV to a folder",
         true,
         {"camera", "capture", "--channel", "1", "--csv", folder_.string()},
         1,
         "cannot write " + folder_.string() + ": it is a folder"},
        {"simulation from a FIFO",
         false,
         {"camera", "info", "--simulate", fifo, "--config", folder_.string()},
         1,
         "Instrument description " + fifo + " (VEXLO_SIMULATION) cannot be read: it is a FIFO"},
        {"timeout",
         true,
         {"stepper", "move", "--motor", "2", "--to", "100", "--timeout", "0.2"},
         1,
         "did not stop within the timeout; its velocity limit is now 0"},
        {"out of range",
         true,
         {"stepper", "move", "--motor", "2", "--to", "1e6"},
         1,
         "cannot reach 1000000.0000 rev: its range is -625.0 to 625.0 rev"},
        {"velocity only", true, {"stepper", "move", "--motor", "1", "--to", "1"}, 1, "moves by velocity only"},
        {"jog to positions",
         true,
         {"stepper", "jog", "--motor", "2", "--velocity", "60", "--for", "1"},
         1,
         "motor 2 moves to positions: use \"vexlo-bench stepper move --motor 2 --to REV\""},
        {"no command", false, {}, 2, "A subcommand is required"},
        {"no frames",
         false,
         {"camera", "capture", "--channel", "1", "--frames", "0"},
         2,
         "--frames: 0 is not a count of 1 or more"},
        {"mistyped command",
         false,
         {"camera", "capure"},
         2,
         "unknown command \"capure\" for \"vexlo-bench camera\"; the nearest is \"capture\""},
        {"mistyped option",
         false,
         {"camera", "capture", "--chanel", "1"},
         2,
         "unknown option --chanel for \"vexlo-bench camera capture\"; the nearest is --channel"},
        {"required option", false, {"camera", "capture"}, 2, "--channel is required"},
    };
    // Off the simulated instrument, the bench meets a USB bus that umockdev
    // emulates with nothing on it, whatever is plugged into the machine.
    const vexlo::test::EmulatedUsbBus emptyBus;
    for (const FailureCase& failure : cases) {
        // Ends a bench that hangs. timeout then exits with 124, which is neither of the expected
        // statuses, so the row fails and the rest still run.
        const std::string deadline = "timeout 60 ";
        // The prefixes nest from left to right: timeout runs the emulated bus's wrapper, which
        // runs the bench.
        const Outcome outcome = failure.onInstrument ? OnInstrument(failure.arguments, deadline)
                                                     : Bench(failure.arguments, deadline + OnEmulatedBus());
        EXPECT_EQ(outcome.status, failure.status) << failure.what << ": " << outcome.err;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the prefix.
        EXPECT_EQ(outcome.err.rfind("vexlo-bench: ", 0), 0u) << failure.what << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(failure.reason), std::string::npos) << failure.what << ": " << outcome.err;
        // Exactly one line end: a second line, such as a usage text or a plug-in's own message,
        // would fail the row.
        EXPECT_EQ(Lines(outcome.err), 1) << failure.what << ": " << outcome.err;
        // A plug-in's message without a line end leaves the terminal's line ended.
        if (!outcome.out.empty()) {
            EXPECT_EQ(outcome.out.back(), '\n') << failure.what << ": " << outcome.out;
        }
    }
}

// The exposure times the drivers take, at their edges: what the command line
// takes and refuses, as the live view and Python do (their tests hold the same
// rows).
TEST_F(BenchCommandTest, ExposureTakesTheRangeTheDriverSets) {
    // Each row holds the channel, the exposure time in ms and the complete output. The upper limit
    // is exclusive: channel 1 takes 6553.55 and refuses 6553.6. The refusals still name 10 ms
    // after the rows that set other values, so an exposure set by one run is not carried over to
    // the next.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"1", "0", "channel 1: exposure 0 ms\n"},
        {"1", "6553.55", "channel 1: exposure 6553.55 ms\n"},
        {"1", "6553.6",
         "vexlo-bench: channel 1 refused an exposure time of 6553.6 ms: a Mightex camera takes 0 ms up to below "
         "6553.6 ms; it keeps 10 ms\n"},
        {"1", "-0.1",
         "vexlo-bench: channel 1 refused an exposure time of -0.1 ms: a Mightex camera takes 0 ms up to below "
         "6553.6 ms; it keeps 10 ms\n"},
        {"3", "4294967.296",
         "vexlo-bench: channel 3 refused an exposure time of 4.29497e+06 ms: an Alphalas camera takes 0 ms up to "
         "below 4294967.296 ms; it keeps 10 ms\n"},
    };
    for (const auto& [channel, ms, said] : cases) {
        SCOPED_TRACE(ms);
        const Outcome outcome = OnInstrument({"camera", "exposure", "--channel", channel, "--ms", ms});
        // The expected text tells which way the row goes: a refusal begins with the program's name
        // and is looked for on standard error with status 1, anything else on standard output with
        // status 0.
        const bool taken = said.rfind("vexlo-bench: ", 0) != 0;
        EXPECT_EQ(outcome.status, taken ? 0 : 1) << outcome.err;
        // Compared whole, so an additional line on that stream fails the row.
        EXPECT_EQ(taken ? outcome.out : outcome.err, said);
    }
}

// On the simulated instrument the doctor says that no device on the bus is
// used, and has nothing to fail.
TEST_F(BenchCommandTest, DoctorOnTheSimulatedInstrumentSaysSoAndPasses) {
    const Outcome doctor = OnInstrument({"doctor"});
    EXPECT_EQ(doctor.status, 0) << doctor.err;
    // Has to be the very first line, so that the reader knows it is the simulated instrument
    // before any result is shown.
    EXPECT_EQ(doctor.out.rfind(std::string("VEXLO_SIMULATION: ") + BUNDLED_INSTRUMENT +
                                   ", so the plug-ins reach the simulated instrument",
                               0),
              0u)
        << doctor.out;
    // The doctor also names the configuration it used, which has to be the test's copy and not one
    // from the search folders.
    EXPECT_NE(doctor.out.find("camera.cfg: " + (folder_ / "camera.cfg").string()), std::string::npos) << doctor.out;
    EXPECT_EQ(doctor.err, "");
}

TEST_F(BenchCommandTest, TheDriversFoundLinesShowOnlyWhenVerbose) {
    // The same command runs twice and differs only in --verbose, so the lines about found devices
    // can come only from that option.
    const Outcome quiet = OnInstrument({"camera", "info"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out.find("Found "), std::string::npos) << quiet.out;
    const Outcome verbose = OnInstrument({"camera", "info", "--verbose"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.out.find("Found LSC-3648M (SN: 13-1208-042)\n"), std::string::npos) << verbose.out;

    // Given neither an instrument nor a configuration, as asking for the version must work without
    // them.
    const Outcome version = Bench({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the major version is fixed here, so a new minor version leaves the test as it is.
    EXPECT_EQ(version.out.rfind("vexlo-bench 1.", 0), 0u) << version.out;
}

}  // namespace
