/*
 * Checks StepperManager without configuration files: small tables become records, Configure opens
 * fake boards from them, and lookups by motor identifier lead to a controller or a driver. The two
 * lookups can differ, because a motor whose board or channel does not exist is counted and has a
 * controller, but no driver. Configure is entered with the facade's lock held, lets it go while
 * waiting for boards and holds it again on return. Results are read from the lookups, the boards'
 * call logs and the log of requests and waits.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "stepper/StepperManager.h"
#include "stepper/tests/FakeBoards.h"

namespace {

// Filled by position: {"3300", 0, 1} is motor type 3300 on channel 0 with identifier 1. driverId
// is the channel on the board, and motorId is what the lookups take.
struct Motor {
    std::string motorType;
    int driverId;
    int motorId;
};

// The connection is text that has to hold a number. For the fake Phidgets boards it also goes with
// the channels opened: "4" gives channels 0 to 3 and "0" gives none.
struct Controller {
    std::string module;
    std::string connection;
    std::vector<Motor> motors;
};

RecordList<StepperControllerConfig> Records(const std::vector<Controller>& controllers) {
    RecordList<StepperControllerConfig> records;
    for (const Controller& controller : controllers) {
        auto record = std::make_unique<StepperControllerConfig>();
        record->Module = controller.module;
        record->Connection = controller.connection;
        for (const Motor& motor : controller.motors) {
            record->Drivers.push_back(
                std::make_unique<DriverConfig>(DriverConfig{motor.motorType, motor.driverId, motor.motorId}));
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The currents a board was given, in order: one per attached model.
std::vector<double> CurrentLimits(const FakeStepper& board) {
    std::vector<double> currents;
    for (const StepperCall& call : board.calls) {
        if (call.name == "SetCurrentLimit") currents.push_back(call.value);
    }
    return currents;
}

class StepperManagerTest : public ::testing::Test {
protected:
    FakeBoards boards;
    StepperManager manager{boards.Drivers()};
    vexlo::Mutex facade;  // the facade's lock, held around Configure as the facade holds it

    void Configure(const std::vector<Controller>& controllers) { Configure(manager, controllers); }
    // If target.Configure throws, the check after it is skipped and the scoped lock is released
    // while the exception passes on to the test, which can then expect it.
    void Configure(StepperManager& target, const std::vector<Controller>& controllers) {
        const vexlo::ScopedLock held(facade);
        target.Configure(Records(controllers), facade);
        // Held again on return: another thread cannot take it.
        const bool taken = std::async(std::launch::async, [this] {
                               // Asked from a second thread, because a try_lock by the thread that
                               // already holds a mutex gives no dependable answer. If it does
                               // succeed, the same thread has to unlock again.
                               if (!facade.try_lock()) return false;
                               facade.unlock();
                               return true;
                           }).get();
        EXPECT_FALSE(taken);
    }
};

TEST_F(StepperManagerTest, ModuleSelectsHardwareOnlyWhenItMatchesExactly) {
    struct Case {
        const char* module;
        const char* hardware;  // null: no hardware driver
    };
    // Case and blanks count in the comparison. A module that does not match is no error: the
    // controller is still created and its motor counted, but it has no board and no drivers.
    for (const Case& c : {Case{"Phidgets", "Phidgets"}, Case{"Quintor", "Quintor"}, Case{"phidgets", nullptr},
                          Case{"Phidgets ", nullptr}, Case{"QUINTOR", nullptr}, Case{"", nullptr}}) {
        SCOPED_TRACE(c.module);
        FakeBoards caseBoards;
        StepperManager caseManager(caseBoards.Drivers());
        Configure(caseManager, {{c.module, "2", {{"3300", 0, 1}}}});

        EXPECT_EQ(caseManager.GetMotorCount(), 1);
        ASSERT_NE(caseManager.FindController(1), nullptr);
        if (c.hardware != nullptr) {
            ASSERT_EQ(caseBoards.made.size(), 1u);
            EXPECT_EQ(caseBoards.made[0].module, c.hardware);
            EXPECT_EQ(caseManager.FindController(1)->Stepper(), caseBoards.made[0].board);
            ASSERT_NE(caseManager.FindDriver(1), nullptr);
            EXPECT_EQ(caseManager.FindDriver(1)->Channel(), 0);
        } else {
            EXPECT_TRUE(caseBoards.made.empty());
            EXPECT_EQ(caseManager.FindController(1)->Stepper(), nullptr);
            EXPECT_EQ(caseManager.FindController(1)->MotorCount(), 0);
            EXPECT_EQ(caseManager.FindDriver(1), nullptr);
        }
    }
}

TEST_F(StepperManagerTest, ControllerWithoutHardwareKeepsLaterIndexesRight) {
    // The first controller opens no board but keeps its place in the list. Motor 2 therefore
    // belongs to the second controller while its board is the first one made; dropping the empty
    // controller would shift the indexes.
    Configure({{"Stepper", "3", {{"3300", 0, 1}}}, {"Quintor", "1", {{"3305", 0, 2}}}});

    EXPECT_EQ(manager.FindDriver(1), nullptr);
    ASSERT_EQ(boards.made.size(), 1u);
    EXPECT_EQ(manager.FindController(2)->Stepper(), boards.made[0].board);
    ASSERT_NE(manager.FindDriver(2), nullptr);
    EXPECT_EQ(manager.FindDriver(2)->MotorId(), 2);
    EXPECT_EQ(manager.GetMotorCount(), 2);
}

TEST_F(StepperManagerTest, LaterEntryTakesMotorIdOverAndIsCountedOnce) {
    Configure({{"Phidgets", "2", {{"3300", 0, 1}}}, {"Quintor", "1", {{"3305", 0, 1}}}});

    EXPECT_EQ(manager.GetMotorCount(), 1);
    EXPECT_EQ(manager.FindController(1)->Stepper(), boards.made[1].board);
    EXPECT_EQ(manager.FindDriver(1)->Motor()->RatedCurrent(), 0.4);
    // The earlier entry still attached its model.
    EXPECT_EQ(CurrentLimits(*boards.made[0].board), std::vector<double>{0.33});
}

TEST_F(StepperManagerTest, ChannelOutsideBoardIsCountedButResolvesToNothing) {
    // Channels 0 to 3 exist, so 4 is the first one past the end, and -1 checks the lower bound.
    // None of the three gets a model, so the board sees no current limit.
    Configure({{"Phidgets", "4", {{"3300", 5, 1}, {"3300", -1, 2}, {"3300", 4, 3}}}});

    EXPECT_EQ(manager.GetMotorCount(), 3);
    for (int id : {1, 2, 3}) {
        EXPECT_NE(manager.FindController(id), nullptr) << id;
        EXPECT_EQ(manager.FindDriver(id), nullptr) << id;
    }
    EXPECT_TRUE(CurrentLimits(*boards.made[0].board).empty());
}

TEST_F(StepperManagerTest, BoardThatOpenedNoChannelsResolvesEveryMotorToNothing) {
    Configure({{"Phidgets", "0", {{"3300", 0, 1}}}});
    EXPECT_EQ(manager.GetMotorCount(), 1);
    EXPECT_EQ(manager.FindDriver(1), nullptr);
}

TEST_F(StepperManagerTest, SameChannelTwiceKeepsFirstModel) {
    // For a channel the first entry wins, whereas for a motor identifier the later one does. Both
    // identifiers lead to the same driver, and the second type, with its 0.33, never reaches the
    // board.
    Configure({{"Phidgets", "2", {{"3305", 0, 1}, {"3300", 0, 2}}}});

    ASSERT_NE(manager.FindDriver(1), nullptr);
    EXPECT_EQ(manager.FindDriver(1), manager.FindDriver(2));
    EXPECT_EQ(manager.FindDriver(2)->Motor()->RatedCurrent(), 0.4);
    EXPECT_EQ(CurrentLimits(*boards.made[0].board), std::vector<double>{0.4});
}

TEST_F(StepperManagerTest, MotorTypeSelectsModelExactly) {
    struct Case {
        const char* motorType;
        double ratedCurrent;
    };
    // Just the exact texts "3300" and "3305" have currents of their own; other text, even with one
    // added blank, falls back to 0.5.
    const Case cases[] = {{"3300", 0.33}, {"3305", 0.4},  {"1204", 0.5},     {"", 0.5},
                          {" 3300", 0.5}, {"3305 ", 0.5}, {"28BYGH102", 0.5}};
    std::vector<Motor> motors;
    std::vector<double> expected;
    for (const Case& c : cases) {
        // The list size before the push gives the channel, and one more gives the identifier: the
        // third case is channel 2, motor 3. With as many channels as cases, no two models compete
        // for one.
        motors.push_back({c.motorType, static_cast<int>(motors.size()), static_cast<int>(motors.size()) + 1});
        expected.push_back(c.ratedCurrent);
    }
    Configure({{"Phidgets", std::to_string(motors.size()), motors}});
    EXPECT_EQ(CurrentLimits(*boards.made[0].board), expected);
}

TEST_F(StepperManagerTest, RefreshesEveryChannelBeforeAttachingModels) {
    Configure({{"Phidgets", "2", {{"3300", 1, 1}}}});

    const std::vector<StepperCall>& calls = boards.made[0].board->calls;
    // Refreshing a channel takes 8 calls, so channel 0 fills entries 0 to 7, channel 1 fills 8 to
    // 15, and the first model call is entry 16. The size is asserted first because indexing past
    // the end is undefined.
    ASSERT_GT(calls.size(), 16u);
    EXPECT_EQ(calls[0], (StepperCall{"Disengage", 0}));
    EXPECT_EQ(calls[8], (StepperCall{"Disengage", 1}));
    EXPECT_EQ(calls[16], (StepperCall{"SetCurrentLimit", 1, 0.33}));
}

TEST_F(StepperManagerTest, EmptyListConfiguresNothing) {
    Configure({});
    EXPECT_EQ(manager.GetMotorCount(), 0);
    EXPECT_EQ(manager.FindDriver(0), nullptr);
    EXPECT_EQ(manager.FindController(0), nullptr);
}

TEST_F(StepperManagerTest, SecondConfigurationPointsAtFirstControllers) {
    Configure({{"Quintor", "1", {{"3300", 0, 1}}}});
    // Motor 9 resolves as if its controller index, 0 within its own configuration, were applied to
    // the list that also holds the earlier controllers. It therefore shares the first board and
    // the driver of motor 1, and the count grows to 2.
    Configure({{"Quintor", "1", {{"3305", 0, 9}}}});

    ASSERT_EQ(boards.made.size(), 2u);
    EXPECT_EQ(manager.GetMotorCount(), 2);
    EXPECT_EQ(manager.FindController(9)->Stepper(), boards.made[0].board);
    EXPECT_EQ(manager.FindDriver(9), manager.FindDriver(1));
    // The second board was opened and given its model all the same.
    EXPECT_EQ(CurrentLimits(*boards.made[1].board), std::vector<double>{0.4});
}

TEST_F(StepperManagerTest, EveryBoardIsAskedForBeforeAnyIsWaitedForWithTheLockLetGo) {
    int waitsWhileFree = 0;
    // Runs at a wait and counts it if the lock can be taken, which means Configure has let go of
    // it. A wait with the lock held is not counted, so the total below would fall short.
    boards.onWait = [&] {
        if (!facade.try_lock()) return;
        facade.unlock();
        ++waitsWhileFree;
    };
    Configure({{"Phidgets", "2", {{"3300", 1, 1}}},
               {"Quintor", "1", {{"3305", 0, 2}}},
               {"Stepper", "5", {{"3300", 0, 3}}},
               {"Phidgets", "3", {{"3300", 2, 4}}},
               {"Phidgets", "4", {{"3300", 3, 5}}}});

    // Requests follow configuration order and all precede the first wait, so boards can open side
    // by side. The Quintor board, "request 1", is not waited for, and the unknown module asks for
    // nothing, which leaves three waits.
    EXPECT_EQ(boards.log, (std::vector<std::string>{"request 2", "request 1", "request 3", "request 4", "wait 2",
                                                    "wait 3", "wait 4"}));
    EXPECT_EQ(waitsWhileFree, 3);
    // Controllers in configuration order all the same.
    ASSERT_EQ(boards.made.size(), 4u);
    EXPECT_EQ(manager.FindController(1)->Stepper(), boards.made[0].board);
    EXPECT_EQ(manager.FindController(2)->Stepper(), boards.made[1].board);
    EXPECT_EQ(manager.FindController(3)->Stepper(), nullptr);
    EXPECT_EQ(manager.FindController(4)->Stepper(), boards.made[2].board);
    EXPECT_EQ(manager.FindController(5)->Stepper(), boards.made[3].board);
    for (int id : {1, 2, 4, 5}) {
        ASSERT_NE(manager.FindDriver(id), nullptr) << id;
        EXPECT_EQ(manager.FindDriver(id)->MotorId(), id);
    }
}

TEST_F(StepperManagerTest, ControllersBuiltBeforeFailureStay) {
    // The third connection is no number and throws when its board is asked for, so the fourth is
    // never requested. The two earlier controllers are completed before the exception leaves
    // Configure, and their motors alone are counted.
    EXPECT_THROW(Configure({{"Quintor", "1", {{"3300", 0, 1}}},
                            {"Phidgets", "2", {{"3300", 1, 2}}},
                            {"Phidgets", "no board", {{"3300", 0, 3}}},
                            {"Phidgets", "4", {{"3300", 0, 4}}}}),
                 std::invalid_argument);

    // The boards asked for before the failure were waited for and built.
    EXPECT_EQ(boards.log, (std::vector<std::string>{"request 1", "request 2", "wait 2"}));
    EXPECT_EQ(manager.GetMotorCount(), 2);
    EXPECT_NE(manager.FindDriver(1), nullptr);
    EXPECT_NE(manager.FindDriver(2), nullptr);
    EXPECT_EQ(manager.FindDriver(3), nullptr);
    EXPECT_EQ(manager.FindDriver(4), nullptr);
}

}  // namespace
