/*
 * Runs the StepperImpl facade from configuration file down to board calls, with fake boards in
 * place of hardware. Typically a test writes an XML file into a temporary folder, lets Start load
 * it, and checks the returned 0 or 1, the printed text and the calls logged by the board. Boards
 * are made during Start, so boards.initial has to be filled before it, while a board's readings
 * can be changed after it. Start logs calls of its own, which is why tests clear the log or
 * compare just its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/NothingFoundUtils.h"
#include "common/testing/ScopedCurrentPath.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"
#include "stepper/StepperImpl.h"
#include "stepper/tests/FakeBoards.h"

namespace {

namespace fs = std::filesystem;
using vexlo::test::CapturedStdout;
using vexlo::test::ScopedCurrentPath;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

constexpr const char* kFirstLine = "Failed to start Stepper manager.\n";

using Entry = vexlo::test::StepperControllerSpec;
using vexlo::test::StepperConfigXml;

// A facade on fake boards, with a folder of its own as the working folder
// and searched instead of the user's configuration folder.
class StepperImplTest : public ::testing::Test {
protected:
    // Starts from a file with the entries and returns what Start printed.
    std::string StartWith(const std::vector<Entry>& entries, int expectedResult = 0) {
        stepper.SetConfigPath(folder_.Write("stepper-test.cfg", StepperConfigXml(entries)));
        const auto [result, printed] = CapturedStdout([&] { return stepper.Start(); });
        EXPECT_EQ(result, expectedResult);
        return printed;
    }

    // The order of these members matters: the folder must exist before its path is used below, and
    // because destruction runs in reverse, the working folder and environment are given up before
    // it. In the same way boards outlives stepper, which is built from its drivers.
    const TemporaryFolder folder_{"vexlo-stepper"};
    const ScopedCurrentPath cwd_{folder_.Path()};
    const ScopedEnvironment xdg_{"XDG_CONFIG_HOME", folder_.Path().c_str()};
    const ScopedEnvironment searchPath_{"VEXLO_CONFIG_PATH", nullptr};
    FakeBoards boards;
    StepperImpl stepper{boards.Drivers()};
};

using Calls = std::vector<StepperCall>;

// The calls that resetting one motor makes on its channel, in this order: disengage first, then
// zero the positions and the velocity limit, then set the acceleration in raw board units. Tests
// compare them exactly, so a change to the reset sequence has to be repeated here.
Calls ResetCalls(int channel) {
    return {{"Disengage", channel},
            {"SetCurrentPosition", channel, 0},
            {"SetTargetPosition", channel, 0},
            {"SetVelocityLimit", channel, 0.0},
            {"SetAcceleration", channel, 3200.0}};
}

// A log shorter than count is returned whole, since stepping back that far would leave the vector;
// the comparison then fails and shows what was logged.
Calls Tail(const Calls& calls, std::size_t count) {
    return calls.size() < count ? calls : Calls(calls.end() - static_cast<std::ptrdiff_t>(count), calls.end());
}

TEST_F(StepperImplTest, MotorOperationsOnUnknownIdentifierAnswerOneAndTouchNothing) {
    int count = -1;
    EXPECT_EQ(stepper.GetMotorCount(&count), 0);
    EXPECT_EQ(count, 0);

    StartWith({{"Quintor", "1", {{"1", "3300", "0"}}}});
    // Motor 1 is the configured one, so 0 and 2 are its direct neighbours; they would expose an
    // identifier used as a list position.
    for (int id : {0, 2, -1}) {
        SCOPED_TRACE(id);
        // Unlikely defaults, so finding them unchanged shows that a refused read does not write to
        // the caller's variable.
        double value = 42.0;
        bool moving = true;
        EXPECT_EQ(stepper.GetAcceleration(id, &value), 1);
        EXPECT_EQ(stepper.GetActualAcceleration(id, &value), 1);
        EXPECT_EQ(stepper.GetVelocityMax(id, &value), 1);
        EXPECT_EQ(stepper.GetVelocityLimit(id, &value), 1);
        EXPECT_EQ(stepper.GetVelocity(id, &value), 1);
        EXPECT_EQ(stepper.GetPositionMin(id, &value), 1);
        EXPECT_EQ(stepper.GetPositionMax(id, &value), 1);
        EXPECT_EQ(stepper.GetTargetPosition(id, &value), 1);
        EXPECT_EQ(stepper.GetCurrentPosition(id, &value), 1);
        EXPECT_EQ(stepper.IsMoving(id, &moving), 1);
        EXPECT_EQ(value, 42.0);
        EXPECT_TRUE(moving);
        // Start has already logged calls on this board, so the log is emptied to make the check
        // below speak for the setters, Engage, Disengage and AddListener.
        boards.made[0].board->calls.clear();
        EXPECT_EQ(stepper.SetAcceleration(id, 1.0), 1);
        EXPECT_EQ(stepper.SetVelocityLimit(id, 1.0), 1);
        EXPECT_EQ(stepper.SetTargetPosition(id, 1.0), 1);
        EXPECT_EQ(stepper.SetCurrentPosition(id, 1.0), 1);
        EXPECT_EQ(stepper.Engage(id), 1);
        EXPECT_EQ(stepper.Disengage(id), 1);
        EXPECT_EQ(stepper.AddListener(id, &value), 1);
        EXPECT_TRUE(boards.made[0].board->calls.empty());
    }
}

TEST_F(StepperImplTest, RoutesEveryOperationToTheMotorsChannel) {
    // Raw board values, where 3200 make one unit of position: -32000 reads as -10. Velocities are
    // also scaled by 60, so 6400 * 60 / 3200 reads as 120.
    boards.initial.velocityMax = 6400.0;
    boards.initial.positionMin = -32000;
    boards.initial.positionMax = 3200;
    StartWith({{"Phidgets", "2", {{"5", "3300", "1"}}}});
    FakeStepper& board = *boards.made[0].board;
    FakeStepper::Readings& readings = board.readings[1];
    // Changed after Start, so the getters must answer from the board's present readings and not
    // from values kept since then. Motor 5 is on channel 1, so mixing up identifier and channel
    // would show too.
    readings.acceleration = 3200.0;
    readings.actualAcceleration = 6400.0;
    readings.velocityLimit = 1600.0;
    readings.velocity = -3200.0;
    readings.targetPosition = 8000;
    readings.currentPosition = -3200;

    using Getter = int (StepperImpl::*)(int, double*);
    struct Read {
        const char* what;
        Getter get;
        double expected;
    };
    // The values are compared exactly. Accelerations scale by 3600 / 3200, yet 3200 reads as the
    // double just below 3600, so reordering the arithmetic of the conversion can fail this test.
    // Velocity 1600 * 60 / 3200 gives 30, and target 8000 / 3200 gives 2.5.
    for (const Read& r :
         {Read{"acceleration", &StepperImpl::GetAcceleration, std::nextafter(3600.0, 0.0)},
          Read{"actual acceleration", &StepperImpl::GetActualAcceleration, std::nextafter(7200.0, 0.0)},
          Read{"velocity limit", &StepperImpl::GetVelocityLimit, 30.0},
          Read{"velocity", &StepperImpl::GetVelocity, -60.0}, Read{"target", &StepperImpl::GetTargetPosition, 2.5},
          Read{"current", &StepperImpl::GetCurrentPosition, -1.0},
          Read{"velocity max", &StepperImpl::GetVelocityMax, 120.0},
          Read{"position min", &StepperImpl::GetPositionMin, -10.0},
          Read{"position max", &StepperImpl::GetPositionMax, 1.0}}) {
        SCOPED_TRACE(r.what);
        double value = 0.0;
        EXPECT_EQ((stepper.*r.get)(5, &value), 0);
        EXPECT_EQ(value, r.expected);
    }

    board.calls.clear();
    bool moving = false;
    // Flipped between two reads, so a remembered answer would fail; the log below must show the
    // board being asked both times.
    readings.moving = true;
    EXPECT_EQ(stepper.IsMoving(5, &moving), 0);
    EXPECT_TRUE(moving);
    readings.moving = false;
    EXPECT_EQ(stepper.IsMoving(5, &moving), 0);
    EXPECT_FALSE(moving);
    // The same scales backwards: 7200 * 3200 / 3600 = 6400, 120 * 3200 / 60 = 6400, -0.5 * 3200 =
    // -1600 and 3 * 3200 = 9600.
    EXPECT_EQ(stepper.SetAcceleration(5, 7200.0), 0);
    EXPECT_EQ(stepper.SetVelocityLimit(5, 120.0), 0);
    EXPECT_EQ(stepper.SetTargetPosition(5, -0.5), 0);
    EXPECT_EQ(stepper.SetCurrentPosition(5, 3.0), 0);
    EXPECT_EQ(stepper.Engage(5), 0);
    EXPECT_EQ(stepper.Disengage(5), 0);
    EXPECT_EQ(board.calls, (Calls{{"IsMoving", 1},
                                  {"IsMoving", 1},
                                  {"SetAcceleration", 1, 6400.0},
                                  {"SetVelocityLimit", 1, 6400.0},
                                  {"SetTargetPosition", 1, -1600},
                                  {"SetCurrentPosition", 1, 9600},
                                  {"Engage", 1},
                                  {"Disengage", 1}}));
}

// 1 would tell the host there is no such motor: a value no board can take
// answers 0, reaches no board and leaves the motor's values as they were,
// also on a motor that a second Start maps to a channel without a model.
TEST_F(StepperImplTest, UndefinedValueAnswersZeroAndChangesNothing) {
    // Two channels are opened, but just channel 0 gets a model; motor 1 is the case that has one.
    StartWith({{"Quintor", "2", {{"1", "3300", "0"}}}});
    // Motor 2 lands on the first board's channel 1, which has no model.
    StartWith({{"Quintor", "2", {{"2", "3300", "1"}}}});
    ASSERT_EQ(stepper.Manager().FindDriver(2)->Motor(), nullptr);
    using Setter = int (StepperImpl::*)(int, double);
    using Getter = int (StepperImpl::*)(int, double*);
    const struct {
        const char* name;
        Setter set;
        Getter get;
    } setters[] = {{"SetTargetPosition", &StepperImpl::SetTargetPosition, &StepperImpl::GetTargetPosition},
                   {"SetCurrentPosition", &StepperImpl::SetCurrentPosition, &StepperImpl::GetCurrentPosition},
                   {"SetVelocityLimit", &StepperImpl::SetVelocityLimit, &StepperImpl::GetVelocityLimit},
                   {"SetAcceleration", &StepperImpl::SetAcceleration, &StepperImpl::GetAcceleration}};
    for (const int motor : {1, 2}) {
        for (const auto& setter : setters) {
            // 1e300 and its negative are finite, so a check for NaN and infinity alone would let
            // them through.
            for (const double value :
                 {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
                SCOPED_TRACE(::testing::Message() << setter.name << "(" << motor << ", " << value << ")");
                double before = 0.0, after = 0.0;
                (stepper.*setter.get)(motor, &before);
                boards.made[0].board->calls.clear();
                EXPECT_EQ((stepper.*setter.set)(motor, value), 0);
                for (const StepperCall& call : boards.made[0].board->calls) {
                    // Searching from position 0 matches just at the front of the name, so a setter
                    // may still cause other calls, but none that begins with Set.
                    EXPECT_EQ(call.name.rfind("Set", 0), std::string::npos) << call.name << " reached the board";
                }
                (stepper.*setter.get)(motor, &after);
                EXPECT_EQ(after, before);
            }
        }
    }
    EXPECT_EQ(stepper.SetTargetPosition(3, 1.0), 1) << "1 stays for a motor that is not configured";
}

TEST_F(StepperImplTest, ListenersAreAppendedDuplicatesIncluded) {
    StartWith({{"Quintor", "1", {{"1", "3300", "0"}}}});
    int handle = 0;
    EXPECT_EQ(stepper.AddListener(1, &handle), 0);
    // Registering the same pointer again also answers 0 and adds a second entry, so the list must
    // not be treated as a set.
    EXPECT_EQ(stepper.AddListener(1, &handle), 0);
    EXPECT_EQ(stepper.Manager().FindDriver(1)->Listeners(), (std::vector<void*>{&handle, &handle}));
}

TEST_F(StepperImplTest, ResetPassVisitsOneToCountInAscendingOrder) {
    // Identifier 4 is not configured and 9 lies above the count of 4.
    StartWith({{"Phidgets", "4", {{"3", "3300", "0"}, {"2", "3300", "1"}, {"1", "3300", "2"}, {"9", "3300", "3"}}}});
    const Calls& calls = boards.made[0].board->calls;

    Calls expected;
    // Identifiers 1, 2 and 3 sit on channels 2, 1 and 0. Going by channel or by file order would
    // give 0, 1, 2 instead. Three motors with five calls each make the 15 compared below;
    // identifier 4 is skipped without an error.
    for (int channel : {2, 1, 0}) {
        const Calls reset = ResetCalls(channel);
        expected.insert(expected.end(), reset.begin(), reset.end());
    }
    EXPECT_EQ(Tail(calls, 15), expected);
    // Motor 9 is on channel 3 and the pass ends at 4, so it is not reset: a reset would have left
    // SetAcceleration as the channel's last call.
    EXPECT_EQ(Tail(boards.made[0].board->CallsOn(3), 1), (Calls{{"IsMoving", 3}}));

    boards.made[0].board->calls.clear();
    EXPECT_EQ(stepper.ResetMotors(), 0);
    EXPECT_EQ(calls, expected);
}

TEST_F(StepperImplTest, DuplicateMotorIdIsCountedOnce) {
    // Three entries carry two identifiers, hence the count of 2. Motor 1 is on channel 0 in the
    // first entry and on 1 in the later one, which wins.
    StartWith({{"Quintor", "1", {{"1", "3300", "0"}}}, {"Phidgets", "2", {{"1", "3305", "1"}, {"2", "3305", "0"}}}});
    int count = 0;
    EXPECT_EQ(stepper.GetMotorCount(&count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(stepper.Manager().FindDriver(1)->Channel(), 1);
}

TEST_F(StepperImplTest, XmlTextsReachTheManagerExactly) {
    // Integers may have blanks around them, so " 1 " and " 2 " become 1 and 2. Texts are kept as
    // written: " 3305" is no known motor type and gets a current of 0.5 instead of 0.4, and
    // "Quintor " opens no board.
    StartWith({{"Phidgets", "3", {{" 1 ", " 3305", " 2 "}}}, {"Quintor ", "1", {{"2", "3300", "0"}}}});
    ASSERT_EQ(boards.made.size(), 1u);
    EXPECT_EQ(boards.made[0].connection, "3");
    ASSERT_NE(stepper.Manager().FindDriver(1), nullptr);
    EXPECT_EQ(stepper.Manager().FindDriver(1)->Channel(), 2);
    EXPECT_EQ(stepper.Manager().FindDriver(1)->Motor()->RatedCurrent(), 0.5);
    EXPECT_EQ(stepper.Manager().FindDriver(2), nullptr);
}

TEST_F(StepperImplTest, StartFailuresPrintTwoLinesAndAnswerOne) {
    const std::string missing = (folder_.Path() / "missing.cfg").string();
    std::string openError;
    try {
        GetConfigUtils()->LoadTree(missing);
    } catch (const std::exception& error) {
        openError = error.what();
    }
    // The text stays empty if loading did not throw, and back() on an empty string is undefined,
    // so this check has to come first and end the test.
    ASSERT_FALSE(openError.empty());
    ASSERT_NE(openError.back(), '\n');

    struct Case {
        const char* what;
        std::string path;  // empty: search for "stepper.cfg"
        std::string printed;
    };
    // In the last case the first entry is valid and the second has the identifier "x". Still no
    // board may be made, so the whole file has to be read before the first board is opened.
    const Case cases[] = {
        {"nothing found", "", std::string(kFirstLine) + "Failed to find config file.\n"},
        {"set path wrong", missing, kFirstLine + openError},
        {"no Connection",
         folder_.Write("bad.cfg",
                       "<Config><Controllers><Controller><Module>Quintor</Module></Controller>"
                       "</Controllers></Config>"),
         std::string(kFirstLine) + "No such node (Connection)"},
        {"bad integer",
         folder_.Write("int.cfg",
                       StepperConfigXml({{"Quintor", "1", {{"1", "3300", "0"}}}, {"Quintor", "1", {{"x", "", "0"}}}})),
         std::string(kFirstLine) + "conversion of data to type \"int\" failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBoards caseBoards;
        // Handed over by address, so it is declared before the stepper and outlives it. It matters
        // for the case with an empty path, which makes Start search.
        vexlo::test::NothingFoundUtils nothingFound;
        StepperImpl caseStepper(caseBoards.Drivers(), &nothingFound);
        caseStepper.SetConfigPath(c.path);
        EXPECT_EQ(CapturedStdout([&] { return caseStepper.Start(); }), std::pair(1, c.printed));
        int count = -1;
        caseStepper.GetMotorCount(&count);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(caseBoards.made.empty());
        EXPECT_EQ(caseStepper.ConfigPath(), c.path);
    }
}

TEST_F(StepperImplTest, FailedBuildKeepsEarlierControllersAndResetsThem) {
    // The loader takes the connection as plain text, so "no board" fails later, when it is turned
    // into a number for the second board. By then the first controller is under way, unlike with a
    // bad motor identifier, which stops the load itself.
    const std::string printed =
        StartWith({{"Quintor", "1", {{"1", "3300", "0"}}}, {"Phidgets", "no board", {{"2", "3300", "0"}}}}, 1);

    // The C++ library's own text for a connection that is no number.
    std::string notANumber;
    // The wording differs between standard libraries, so it is fetched from the same kind of
    // failure instead of being written out.
    try {
        static_cast<void>(std::stoi("no board"));
    } catch (const std::invalid_argument& error) {
        notANumber = error.what();
    }
    EXPECT_EQ(printed, std::string(kFirstLine) + notANumber);
    int count = 0;
    stepper.GetMotorCount(&count);
    EXPECT_EQ(count, 1);
    // The reset pass runs although Start answers 1, so motor 1 still ends disengaged with a
    // velocity limit of zero.
    EXPECT_EQ(Tail(boards.made[0].board->calls, 5), ResetCalls(0));
}

TEST_F(StepperImplTest, FindConfigFileSetsPathOnlyWhenFound) {
    const std::string found =
        folder_.Write("elsewhere/motors.cfg", StepperConfigXml({{"Quintor", "1", {{"1", "3300", "0"}}}}));
    stepper.SetConfigPath("first.cfg");

    EXPECT_EQ(stepper.FindConfigFile("no-such-file.cfg"), 1);
    EXPECT_EQ(stepper.ConfigPath(), "first.cfg");
    EXPECT_EQ(stepper.FindConfigFile(found), 0);
    // Kept as an absolute path, so it still names the same file if the working folder changes.
    EXPECT_EQ(stepper.ConfigPath(), fs::absolute(found).lexically_normal().string());

    EXPECT_EQ(CapturedStdout([&] { return stepper.Start(); }), std::pair(0, std::string()));
    EXPECT_EQ(boards.made.size(), 1u);
}

TEST_F(StepperImplTest, StartWithoutPathSearchesStepperCfg) {
    // Placed in the vexlo subfolder of the folder that XDG_CONFIG_HOME names. No path is set, so
    // Start has to search, and it keeps the path it found.
    folder_.Write("vexlo/stepper.cfg", StepperConfigXml({{"Quintor", "1", {{"1", "3300", "0"}}}}));
    EXPECT_EQ(CapturedStdout([&] { return stepper.Start(); }), std::pair(0, std::string()));
    EXPECT_EQ(stepper.ConfigPath(), (folder_.Path() / "vexlo" / "stepper.cfg").string());
    EXPECT_EQ(boards.made.size(), 1u);
}

}  // namespace
