/*
 * Checks StepperDriver against a fake board that records each call and answers from settable
 * readings. Tests prepare the readings, act on the driver, then compare both the values returned
 * and the exact sequence of calls. They contrast a driver without a motor model, which answers
 * converted quantities from its caches, with one that has a model and converts in both directions.
 * The expected numbers rest on a 1.8 degree step at 16 microsteps, which makes 3200 microsteps per
 * revolution.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stepper/StepperDriver.h"
#include "stepper/tests/FakeStepper.h"

namespace {

using Calls = std::vector<StepperCall>;

// Channel 1 of a two-channel board, so that a call on the wrong channel shows.
class StepperDriverTest : public ::testing::Test {
protected:
    static constexpr int kChannel = 1;

    // Declaration order matters: readings and driver refer into board, so board must be
    // constructed before them and destroyed after them.
    FakeStepper board{2};
    FakeStepper::Readings& readings = board.readings[kChannel];
    StepperDriver driver{&board, kChannel};

    void AttachModel(const std::string& motorType = "1204") {
        driver.SetMotor(7, motorType);
        // SetMotor makes board calls of its own; dropping them leaves a test with only the calls
        // it causes.
        board.calls.clear();
    }
};

TEST_F(StepperDriverTest, WithoutModelReadsHardwareButAnswersFromCaches) {
    readings.velocity = 3200.0;
    readings.acceleration = 3200.0;
    readings.currentPosition = 6400;

    // The readings are nonzero, so an answer of 0 shows that the value came from the cache
    // although the board was asked.
    EXPECT_EQ(driver.GetVelocity(), 0.0);
    EXPECT_EQ(driver.GetAcceleration(), 0.0);
    EXPECT_EQ(driver.GetCurrentPosition(), 0.0);
    EXPECT_EQ(board.calls,
              (Calls{{"GetVelocity", kChannel}, {"GetAcceleration", kChannel}, {"GetCurrentPosition", kChannel}}));

    board.calls.clear();
    // With no model there is nothing to convert with, so the setters accept the values, make no
    // board call and only change what the getters return.
    EXPECT_TRUE(driver.SetTargetPosition(5.0));
    EXPECT_TRUE(driver.SetVelocityLimit(60.0));
    EXPECT_TRUE(driver.SetAcceleration(3600.0));
    EXPECT_TRUE(driver.SetCurrentPosition(-1.0));
    EXPECT_TRUE(board.calls.empty());
    EXPECT_EQ(driver.GetTargetPosition(), 5.0);
    EXPECT_EQ(driver.GetVelocityLimit(), 60.0);
    EXPECT_EQ(driver.GetAcceleration(), 3600.0);
    EXPECT_EQ(driver.GetCurrentPosition(), -1.0);

    board.calls.clear();
    driver.Engage();
    driver.SetCurrentLimit(0.7);
    // Current is in amperes on both sides and needs no model. The reading differs from the 0.7
    // just set, which proves that the getter returns the board's value and not a cached one.
    readings.currentLimit = 0.25;
    EXPECT_EQ(driver.GetCurrentLimit(), 0.25);
    EXPECT_EQ(board.calls,
              (Calls{{"Engage", kChannel}, {"SetCurrentLimit", kChannel, 0.7}, {"GetCurrentLimit", kChannel}}));
}

TEST_F(StepperDriverTest, WithModelConvertsBothWays) {
    AttachModel();
    readings.velocity = -3200.0;
    readings.velocityLimit = 1600.0;
    readings.actualAcceleration = 6400.0;
    readings.targetPosition = -29;
    readings.moving = true;

    // One revolution per second is 3200 microsteps per second, or 60 rev/min, so -3200 reads as
    // -60 and 1600 as 30.
    EXPECT_EQ(driver.GetVelocity(), -60.0);
    EXPECT_EQ(driver.GetVelocityLimit(), 30.0);
    // The exact quotient is 7200, but the divisor's rounding gives the double just below it. Exact
    // comparison pins the order of the arithmetic in the model.
    EXPECT_EQ(driver.GetActualAcceleration(), std::nextafter(7200.0, 0.0));
    EXPECT_EQ(driver.GetTargetPosition(), -29.0 / 3200);
    EXPECT_TRUE(driver.IsMoving());

    board.calls.clear();
    // 2.5 revolutions times 3200 gives 8000 microsteps. 60 rev/min and 3600 rev/min² are one
    // revolution per second and per second squared, hence 3200 for both.
    EXPECT_TRUE(driver.SetTargetPosition(2.5));
    EXPECT_TRUE(driver.SetCurrentPosition(-1.0));
    EXPECT_TRUE(driver.SetVelocityLimit(60.0));
    EXPECT_TRUE(driver.SetAcceleration(3600.0));
    EXPECT_EQ(board.calls, (Calls{{"SetTargetPosition", kChannel, 8000},
                                  {"SetCurrentPosition", kChannel, -3200},
                                  {"SetVelocityLimit", kChannel, 3200.0},
                                  {"SetAcceleration", kChannel, 3200.0}}));
}

TEST_F(StepperDriverTest, RefreshWithoutModelOnlyReadsAndDisengages) {
    driver.Refresh();
    // The same sequence with a model also contains writes; without one, Disengage is the only call
    // that changes the board.
    EXPECT_EQ(board.calls, (Calls{{"Disengage", kChannel},
                                  {"GetActualAcceleration", kChannel},
                                  {"GetAcceleration", kChannel},
                                  {"GetVelocity", kChannel},
                                  {"GetVelocityLimit", kChannel},
                                  {"GetCurrentPosition", kChannel},
                                  {"GetTargetPosition", kChannel},
                                  {"IsMoving", kChannel}}));
}

TEST_F(StepperDriverTest, SetMotorSetsCurrentReadsLimitsThenRefreshes) {
    readings.actualAcceleration = 1600.0;
    readings.velocity = 160.0;
    readings.currentPosition = 29;
    readings.velocityMin = -3200.0;
    readings.velocityMax = 6400.0;
    readings.positionMin = -32000;
    readings.positionMax = 3200;

    driver.SetMotor(7, "3305");

    // The order is part of the expectation: rated current first, then the limits, then the
    // refresh. The fake's readings do not follow writes, so the current position still reads 29
    // after 0 was written. That 29 becomes the target, and the round trip through revolutions
    // truncates it to 28. The velocity limit of 160 likewise comes from the velocity reading.
    EXPECT_EQ(board.calls, (Calls{{"SetCurrentLimit", kChannel, 0.4},
                                  {"GetVelocityMin", kChannel},
                                  {"GetVelocityMax", kChannel},
                                  {"GetPositionMin", kChannel},
                                  {"GetPositionMax", kChannel},
                                  {"Disengage", kChannel},
                                  {"GetActualAcceleration", kChannel},
                                  // read back and written through the model
                                  {"SetAcceleration", kChannel, std::nextafter(1600.0, 0.0)},
                                  {"GetAcceleration", kChannel},
                                  {"GetVelocity", kChannel},
                                  {"SetVelocityLimit", kChannel, 160.0},
                                  {"GetVelocityLimit", kChannel},
                                  {"SetCurrentPosition", kChannel, 0},
                                  {"GetCurrentPosition", kChannel},
                                  {"SetTargetPosition", kChannel, 28},
                                  {"GetTargetPosition", kChannel},
                                  {"IsMoving", kChannel}}));
    EXPECT_EQ(driver.MotorId(), 7);
    // Velocities divide by about 53.33 microsteps per second for each rev/min, giving -60 and 120;
    // positions divide by 3200, giving -10 and 1.
    EXPECT_EQ(driver.GetVelocityMin(), -60.0);
    EXPECT_EQ(driver.GetVelocityMax(), 120.0);
    EXPECT_EQ(driver.GetPositionMin(), -10.0);
    EXPECT_EQ(driver.GetPositionMax(), 1.0);
}

TEST_F(StepperDriverTest, SecondSetMotorKeepsFirstModelButRefreshesAgain) {
    driver.SetMotor(7, "3305");
    // Changed after the first model was attached, so a second read of the limits would show as 60
    // rev/min.
    readings.velocityMax = 3200.0;
    board.calls.clear();

    driver.SetMotor(8, "3300");
    const Calls second = board.calls;
    board.calls.clear();
    driver.Refresh();

    // The second SetMotor must cause exactly the calls of a plain Refresh: no current is set and
    // no limit is read.
    EXPECT_EQ(second, board.calls);
    EXPECT_EQ(driver.Motor()->RatedCurrent(), 0.4);
    EXPECT_EQ(driver.MotorId(), 7);
    EXPECT_EQ(driver.GetVelocityMax(), 0.0);  // the board limits are read with the first model only
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Setter = bool (StepperDriver::*)(double);
using Getter = double (StepperDriver::*)();

// A motor without a model, as a second Start can leave one, refuses what a
// modelled one refuses; only a modelled one writes what it takes.
TEST_F(StepperDriverTest, RefusesValuesNoBoardCanTake) {
    const double positionLimit = 0x1p63 / 3200;       // revolutions at 2^63 microsteps
    // This is 40265318.4 rev/min. The case 0.1 beyond the negative bound is about 5.3 microsteps
    // per second too far, enough to leave the signed 32-bit range.
    const double velocityLimit = 0x1p31 * 60 / 3200;  // rev/min at 2^31 microsteps/s
    constexpr Setter kTarget = &StepperDriver::SetTargetPosition;
    constexpr Setter kCurrent = &StepperDriver::SetCurrentPosition;
    constexpr Setter kVelocity = &StepperDriver::SetVelocityLimit;
    constexpr Setter kAcceleration = &StepperDriver::SetAcceleration;
    struct Case {
        const char* what;
        Setter set;
        Getter get;
        double value;
        bool accepted;
    };
    // The ranges are half open: the negative power of two is accepted and the positive one
    // refused. For acceleration, 2.4e9 rev/min² is about 2.13e9 microsteps/s², below 2^31, while
    // 2.5e9 is about 2.22e9 and is refused with either sign.
    const Case cases[] = {
        {"target NaN", kTarget, &StepperDriver::GetTargetPosition, kNaN, false},
        {"target +inf", kTarget, &StepperDriver::GetTargetPosition, kInf, false},
        {"target 1e300", kTarget, &StepperDriver::GetTargetPosition, 1e300, false},
        {"target at 2^63", kTarget, &StepperDriver::GetTargetPosition, positionLimit, false},
        {"target at -2^63", kTarget, &StepperDriver::GetTargetPosition, -positionLimit, true},
        {"current -inf", kCurrent, &StepperDriver::GetCurrentPosition, -kInf, false},
        {"current -1e300", kCurrent, &StepperDriver::GetCurrentPosition, -1e300, false},
        {"current at 2^63", kCurrent, &StepperDriver::GetCurrentPosition, positionLimit, false},
        {"current 2.0", kCurrent, &StepperDriver::GetCurrentPosition, 2.0, true},
        {"velocity NaN", kVelocity, &StepperDriver::GetVelocityLimit, kNaN, false},
        {"velocity 1e300", kVelocity, &StepperDriver::GetVelocityLimit, 1e300, false},
        {"velocity at 2^31", kVelocity, &StepperDriver::GetVelocityLimit, velocityLimit, false},
        {"velocity at -2^31", kVelocity, &StepperDriver::GetVelocityLimit, -velocityLimit, true},
        {"velocity below -2^31", kVelocity, &StepperDriver::GetVelocityLimit, -velocityLimit - 0.1, false},
        {"acceleration inf", kAcceleration, &StepperDriver::GetAcceleration, kInf, false},
        {"acceleration 2.4e9", kAcceleration, &StepperDriver::GetAcceleration, 2.4e9, true},
        {"acceleration 2.5e9", kAcceleration, &StepperDriver::GetAcceleration, 2.5e9, false},
        {"acceleration -2.5e9", kAcceleration, &StepperDriver::GetAcceleration, -2.5e9, false},
    };
    for (const bool modelled : {true, false}) {
        // One driver serves all cases of a pass, so a refusal after an accepted value must leave
        // that value in place, as with the velocity below -2^31.
        StepperDriver motor{&board, kChannel};
        if (modelled) motor.SetMotor(7, "1204");
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (modelled ? " with a model" : " without a model"));
            const double before = (motor.*c.get)();
            // Cleared after the getter, which may itself call the board, so that the count covers
            // the setter alone.
            board.calls.clear();
            EXPECT_EQ((motor.*c.set)(c.value), c.accepted);
            EXPECT_EQ(board.calls.size(), c.accepted && modelled ? 1u : 0u);
            // Only the cache can be read back this way; with a model the getter answers from the
            // fake's readings, which writes do not change.
            if (!modelled) {
                EXPECT_EQ((motor.*c.get)(), c.accepted ? c.value : before);
            }
        }
    }
    AttachModel();
    // The lowest accepted target must reach the board as exactly -2^63, with no saturation or
    // wrap.
    ASSERT_TRUE(driver.SetTargetPosition(-positionLimit));
    EXPECT_EQ(board.calls, (Calls{{"SetTargetPosition", kChannel, -0x1p63}}));
}

TEST_F(StepperDriverTest, ListenersKeepDuplicatesInOrder) {
    int a = 0;
    int b = 0;
    driver.AddListener(&a);
    driver.AddListener(&b);
    driver.AddListener(&a);
    // Listeners are compared by address: adding one twice keeps both entries, each at the place
    // where it was added.
    EXPECT_EQ(driver.Listeners(), (std::vector<void*>{&a, &b, &a}));
}

}  // namespace
