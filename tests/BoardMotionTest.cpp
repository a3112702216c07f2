// A board that lives in real time: its motors travel on the layer's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/phidget21/BoardModel.h"
#include "stepper/drivers/PhidgetsStepper.h"

namespace {

using namespace std::chrono_literals;
using vexlo::phidget21::BoardBehaviour;
using vexlo::phidget21::BoardModel;
using vexlo::phidget21::ChannelState;

// Board positions run from 0 to 4000000 and the motor starts in the middle. The driver counts from
// that start, so its position 0 is 2000000 on the board, and -8000 is 1992000.
ChannelState Range() {
    ChannelState state;
    state.positionMin = 0;
    state.positionMax = 4000000;
    state.currentPosition = 2000000;
    state.targetPosition = 2000000;
    state.velocityMax = 250000.0;
    state.accelerationMin = 100.0;
    state.accelerationMax = 1000000.0;
    // The motor starts at the lowest acceleration allowed. No velocity limit is set here, so each
    // test that wants motion sets one.
    state.acceleration = 100.0;
    return state;
}

BoardBehaviour RealTime() {
    BoardBehaviour behaviour;
    behaviour.timeScale = 1.0;
    return behaviour;
}

// Collects velocity changes in the order they are delivered. They arrive on the layer's thread
// while the test runs on its own, so seen is read and written only under the mutex.
struct Velocities {
    std::mutex mutex;
    std::vector<std::pair<int, double>> seen;
    // A static function with a context pointer, as the driver takes handlers. The pointer given at
    // registration must be that of a Velocities object, or the cast is invalid.
    static void Note(void* self, int channel, double velocity) {
        auto& velocities = *static_cast<Velocities*>(self);
        std::lock_guard lock(velocities.mutex);
        velocities.seen.emplace_back(channel, velocity);
    }
};

// At 200000 steps/s² the motor needs 0.2 s and 4000 steps to reach 40000 steps/s, and as much
// again to brake. The 8000 steps are therefore just enough to touch the limit, in about 0.4 s.
TEST(BoardMotionTest, AMotorTravelsATrapezoidToItsTargetAndStopsThere) {
    BoardModel board(52001, 2, Range(), true, RealTime());
    PhidgetsStepper stepper("52001");
    ASSERT_EQ(stepper.GetMotorCount(), 2);
    Velocities velocities;
    stepper.AddVelocityChangeHandler(&velocities, Velocities::Note);

    stepper.SetAcceleration(1, 200000.0);
    stepper.SetVelocityLimit(1, 40000.0);
    stepper.Engage(1);
    stepper.SetTargetPosition(1, -8000);
    EXPECT_TRUE(stepper.IsMoving(1)) << "moving from the moment it has somewhere to go";
    // The target lies below the start, so velocities are negative and the fastest is the minimum.
    double fastest = 0.0;
    // The deadline turns a motor that never stops into a failed expectation instead of a hanging
    // test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stepper.IsMoving(1) && std::chrono::steady_clock::now() < deadline) {
        fastest = std::min(fastest, stepper.GetVelocity(1));
        EXPECT_GE(fastest, -40000.0);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(stepper.IsMoving(1));
    EXPECT_EQ(stepper.GetCurrentPosition(1), -8000);
    EXPECT_EQ(stepper.GetVelocity(1), 0.0);
    EXPECT_EQ(stepper.GetCurrentPosition(0), 0) << "the other motor stays where it was";
    // Far below the peak on purpose: polling may miss the top of the ramp, but 10000 steps/s is
    // already passed after 0.05 s.
    EXPECT_LT(fastest, -10000.0) << "it gathered speed on the way";

    // Handlers may still be running after the motor has stopped, so wait for them before looking
    // at the list. Taking the lock first would block Note and with it the delivery.
    ASSERT_TRUE(vexlo::phidget21::WaitForDelivery(10s));
    std::lock_guard lock(velocities.mutex);
    // An assertion, because back() below needs a list that is not empty.
    ASSERT_GE(velocities.seen.size(), 3u);
    for (const auto& [channel, velocity] : velocities.seen) EXPECT_EQ(channel, 1);
    EXPECT_EQ(velocities.seen.back().second, 0.0) << "the last change brings it to rest";
}

// Each value lies just outside its range. Target 2000001 would be 4000001 on the board, and
// position -2000001 would be -1. The setters report nothing here, so the outcome is read from the
// board itself.
TEST(BoardMotionTest, ValuesBeyondTheLimitsAreRefusedAsByTheHardware) {
    BoardModel board(52004, 1, Range(), true, RealTime());
    PhidgetsStepper stepper("52004");
    stepper.SetTargetPosition(0, 2000001);
    stepper.SetVelocityLimit(0, 250001.0);
    stepper.SetAcceleration(0, 99.0);
    stepper.SetCurrentPosition(0, -2000001);
    const ChannelState state = board.Channel(0);
    // All four values are still those the board started with: a refused value is dropped, not
    // clipped to the nearest limit.
    EXPECT_EQ(state.targetPosition, 2000000);
    EXPECT_EQ(state.velocityLimit, 0.0);
    EXPECT_EQ(state.acceleration, 100.0);
    EXPECT_EQ(state.currentPosition, 2000000);
    stepper.SetTargetPosition(0, 2000000);
    stepper.SetVelocityLimit(0, 250000.0);
    stepper.SetAcceleration(0, 1000000.0);
    EXPECT_EQ(board.Channel(0).targetPosition, 4000000) << "the limits themselves are allowed";
    EXPECT_EQ(board.Channel(0).velocityLimit, 250000.0);
    EXPECT_EQ(board.Channel(0).acceleration, 1000000.0);
}

// Everything a move needs is set except Engage. An engaged motor would have covered about 250
// steps after 50 ms at this acceleration, so the pause is long enough to show a wrong move.
TEST(BoardMotionTest, ADisengagedMotorDoesNotMove) {
    BoardModel board(52002, 1, Range(), true, RealTime());
    PhidgetsStepper stepper("52002");
    stepper.SetAcceleration(0, 200000.0);
    stepper.SetVelocityLimit(0, 40000.0);
    stepper.SetTargetPosition(0, 5000);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(stepper.IsMoving(0));
    EXPECT_EQ(stepper.GetCurrentPosition(0), 0);
}

TEST(BoardMotionTest, ABoardAttachesLateAndDetachesOnTime) {
    BoardBehaviour behaviour;
    behaviour.attachAfter = 300ms;
    behaviour.detachAfter = 600ms;
    // The board starts out detached and appears after 300 ms, well within the driver's wait, so
    // the constructor below returns with the board open.
    BoardModel late(52003, 1, Range(), false, behaviour);
    PhidgetsStepper stepper("52003");  // waits up to 2 s for the board
    ASSERT_EQ(stepper.GetMotorCount(), 1);
    EXPECT_NE(stepper.IsOpen(), 0);
    // The detachment comes from the board's own timing, so the test polls for it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stepper.IsOpen() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(stepper.IsOpen(), 0);
}

// At a few steps a second a tick moves the motor by a fraction of a step;
// the fractions add up to whole steps.
TEST(BoardMotionTest, ASlowMotorStillArrives) {
    // With 100 steps/s² and a limit of 60 steps/s, the motor speeds up over 18 steps, cruises for
    // 4 and brakes over 18. That takes about 1.3 s, far less than the deadline.
    BoardModel board(52005, 1, Range(), true, RealTime());
    PhidgetsStepper stepper("52005");
    stepper.SetAcceleration(0, 100.0);
    stepper.SetVelocityLimit(0, 60.0);
    stepper.Engage(0);
    stepper.SetTargetPosition(0, 40);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stepper.IsMoving(0) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(stepper.IsMoving(0));
    EXPECT_EQ(stepper.GetCurrentPosition(0), 40);
}

}  // namespace
