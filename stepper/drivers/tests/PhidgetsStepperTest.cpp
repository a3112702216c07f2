/*
 * Checks PhidgetsStepper against BoardModel, a simulated board that logs the library calls it gets
 * and holds a state for each channel. A test typically sets a channel's state, calls the driver,
 * then compares the answer, the logged calls or the state left behind. Attach, detach and velocity
 * events arrive on another thread, so WaitForDelivery must come before their effects are checked.
 * Many expected numbers rest on the offset between the board's positions and the driver's, which
 * is the middle of the board's range.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/phidget21/BoardModel.h"
#include "stepper/drivers/PhidgetsStepper.h"

namespace {

using vexlo::phidget21::BoardCall;
using vexlo::phidget21::BoardModel;
using vexlo::phidget21::ChannelState;
using vexlo::phidget21::WaitForDelivery;

constexpr int kSerial = 31337;
constexpr auto kDelivery = std::chrono::seconds(10);
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Sets only the range, from which the driver derives its offset; the other fields keep their
// defaults.
ChannelState Range(long long min, long long max) {
    ChannelState state;
    state.positionMin = min;
    state.positionMax = max;
    return state;
}

// A board of four channels with positions -1000 ... 3000, so offset 1000.
class PhidgetsStepperTest : public ::testing::Test {
protected:
    // Being a fixture member, the board outlives the drivers that the test bodies create as
    // locals.
    BoardModel board{kSerial, 4, Range(-1000, 3000)};
    std::string text = std::to_string(kSerial);

    // A failed ASSERT leaves only this helper, not the test that called it, so the caller checks
    // IsOpen itself before going on.
    void Detach() {
        board.Detach();
        ASSERT_TRUE(WaitForDelivery(kDelivery));
    }
};

TEST_F(PhidgetsStepperTest, OpeningReadsTheLimitsOfChannelZeroAndThenRegistersForVelocityChanges) {
    PhidgetsStepper stepper(text);
    EXPECT_NE(stepper.IsOpen(), 0);
    EXPECT_EQ(stepper.GetMotorCount(), 4);
    // A channel of -1 stands for a call that takes no channel. The comparison covers order as well
    // as content, so registering the handler must stay the last step, after the limits are known.
    const std::vector<BoardCall> expected = {
        {"CPhidgetStepper_getMotorCount", -1},     {"CPhidgetStepper_getAccelerationMin", 0},
        {"CPhidgetStepper_getAccelerationMax", 0}, {"CPhidgetStepper_getVelocityMin", 0},
        {"CPhidgetStepper_getVelocityMax", 0},     {"CPhidgetStepper_getPositionMin", 0},
        {"CPhidgetStepper_getPositionMax", 0},     {"CPhidgetStepper_set_OnVelocityChange_Handler", -1},
    };
    EXPECT_EQ(board.Calls(), expected);
}

TEST_F(PhidgetsStepperTest, ARequestedBoardIsReadOnceItsOpeningIsFinished) {
    // The board is already attached here, yet Request makes no library call; reading waits for
    // FinishOpening.
    const auto stepper = PhidgetsStepper::Request(text);
    EXPECT_EQ(stepper->GetMotorCount(), 0);
    EXPECT_TRUE(board.Calls().empty());

    stepper->FinishOpening();
    EXPECT_EQ(stepper->GetMotorCount(), 4);
    // The board's minimum of -1000 less the offset of 1000.
    EXPECT_EQ(stepper->GetPositionMin(0), -2000);
    EXPECT_EQ(board.Calls().back(), (BoardCall{"CPhidgetStepper_set_OnVelocityChange_Handler", -1}));
}

TEST(PhidgetsStepperPositions, AreRelativeToTheMiddleOfTheBoardRange) {
    // The offset is the middle of the range rounded down, not toward zero: -5 ... 0 has its middle
    // at -2.5, giving -3, and the limits become -5 + 3 = -2 and 0 + 3 = 3. For the full 64-bit
    // range the offset is -1, so the maximum would be kMax + 1 and is held at kMax.
    const struct {
        long long min, max;
        std::int64_t offset, positionMin, positionMax;
    } cases[] = {
        {-1000, 3000, 1000, -2000, 2000}, {-5, 0, -3, -2, 3}, {-7, 7, 0, -7, 7}, {1, 2, 1, 0, 1},
        {kMin, kMax, -1, kMin + 1, kMax},  // max - offset saturates
    };
    // Each case counts up to a serial number of its own, so its driver opens the board made for
    // that case.
    int serial = kSerial + 100;
    for (const auto& c : cases) {
        BoardModel board(++serial, 2, Range(c.min, c.max));
        PhidgetsStepper stepper(std::to_string(serial));
        const std::string name = std::to_string(c.min) + " ... " + std::to_string(c.max);
        EXPECT_EQ(stepper.GetPositionMin(1), c.positionMin) << name;
        EXPECT_EQ(stepper.GetPositionMax(1), c.positionMax) << name;
        // Writing adds the offset: with offset 1000, position 0 reaches the board as 1000 and -4
        // as 996.
        stepper.SetTargetPosition(1, 0);
        stepper.SetCurrentPosition(1, -4);
        EXPECT_EQ(board.Channel(1).targetPosition, c.offset) << name;
        EXPECT_EQ(board.Channel(1).currentPosition, c.offset - 4) << name;
        ChannelState state = board.Channel(1);
        // Reading subtracts the offset again. The two positions lie on opposite sides of it, so
        // mixing up current and target, or losing the sign, would show.
        state.currentPosition = c.offset + 25;
        state.targetPosition = c.offset - 25;
        board.SetChannel(1, state);
        EXPECT_EQ(stepper.GetCurrentPosition(1), 25) << name;
        EXPECT_EQ(stepper.GetTargetPosition(1), -25) << name;
    }
}

TEST(PhidgetsStepperPositions, BeyondSixtyFourBitsAreNotWrittenAndReadSaturated) {
    // With offset 1000, kMax - 999 would need kMax + 1 on the board; with offset -3, kMin + 2
    // would need kMin - 1. Reading overflows the other way: kMin - 1000 is held at kMin, and kMax
    // + 3 at kMax.
    const struct {
        long long min, max;  // offsets 1000 and -3
        std::int64_t refused, boardExtreme, read;
    } cases[] = {
        {-1000, 3000, kMax - 999, kMin, kMin},
        {-5, 0, kMin + 2, kMax, kMax},
    };
    int serial = kSerial + 200;
    for (const auto& c : cases) {
        BoardModel board(++serial, 1, Range(c.min, c.max));
        PhidgetsStepper stepper(std::to_string(serial));
        // Opening has already logged calls. Clearing them lets the empty log below prove that
        // neither setter reached the board.
        board.ClearCalls();
        stepper.SetTargetPosition(0, c.refused);
        stepper.SetCurrentPosition(0, c.refused);
        EXPECT_TRUE(board.Calls().empty()) << c.min;
        ChannelState state = board.Channel(0);
        state.currentPosition = c.boardExtreme;
        state.targetPosition = c.boardExtreme;
        board.SetChannel(0, state);
        EXPECT_EQ(stepper.GetCurrentPosition(0), c.read) << c.min;
        EXPECT_EQ(stepper.GetTargetPosition(0), c.read) << c.min;
    }
    // The last position that still fits is written.
    BoardModel board(++serial, 1, Range(-1000, 3000));
    PhidgetsStepper stepper(std::to_string(serial));
    // kMax - 1000 plus the offset of 1000 is exactly kMax, one below the first refused value.
    stepper.SetTargetPosition(0, kMax - 1000);
    EXPECT_EQ(board.Channel(0).targetPosition, kMax);
}

TEST_F(PhidgetsStepperTest, GettersAskTheirFunctionForTheirChannel) {
    // The fields differ from one another, so a getter that asked the wrong function would return a
    // visibly wrong number. Both acceleration getters are expected to use the same library
    // function.
    ChannelState state = Range(-1000, 3000);
    state.currentLimit = 0.25;
    state.acceleration = 111.0;
    state.velocityMin = 3.0;
    state.velocityMax = 4.0;
    state.velocity = -5.0;
    state.velocityLimit = 6.0;
    board.SetChannel(2, state);
    const struct {
        const char* function;
        std::function<double(PhidgetsStepper&)> get;
        double expected;
    } cases[] = {
        {"CPhidgetStepper_getCurrentLimit", [](PhidgetsStepper& s) { return s.GetCurrentLimit(2); }, 0.25},
        {"CPhidgetStepper_getAcceleration", [](PhidgetsStepper& s) { return s.GetActualAcceleration(2); }, 111.0},
        {"CPhidgetStepper_getAcceleration", [](PhidgetsStepper& s) { return s.GetAcceleration(2); }, 111.0},
        {"CPhidgetStepper_getVelocityMin", [](PhidgetsStepper& s) { return s.GetVelocityMin(2); }, 3.0},
        {"CPhidgetStepper_getVelocityMax", [](PhidgetsStepper& s) { return s.GetVelocityMax(2); }, 4.0},
        {"CPhidgetStepper_getVelocity", [](PhidgetsStepper& s) { return s.GetVelocity(2); }, -5.0},
        {"CPhidgetStepper_getVelocityLimit", [](PhidgetsStepper& s) { return s.GetVelocityLimit(2); }, 6.0},
    };
    PhidgetsStepper stepper(text);
    for (const auto& c : cases) {
        // Cleared for each case so that the comparison demands exactly one call, for channel 2 and
        // no other.
        board.ClearCalls();
        EXPECT_EQ(c.get(stepper), c.expected) << c.function;
        EXPECT_EQ(board.Calls(), (std::vector<BoardCall>{{c.function, 2}}));
    }
}

TEST_F(PhidgetsStepperTest, SettersWriteTheirFunctionForTheirChannel) {
    // The velocity limit is written as a magnitude: -3200.0 arrives as 3200.0. Order matters in
    // this table, since Disengage follows Engage and so has a set flag to clear.
    const struct {
        const char* function;
        std::function<void(PhidgetsStepper&)> set;
        std::function<bool(const ChannelState&)> written;
    } cases[] = {
        {"CPhidgetStepper_setCurrentLimit", [](PhidgetsStepper& s) { s.SetCurrentLimit(3, 0.4); },
         [](const ChannelState& c) { return c.currentLimit == 0.4; }},
        {"CPhidgetStepper_setAcceleration", [](PhidgetsStepper& s) { s.SetAcceleration(3, 3200.0); },
         [](const ChannelState& c) { return c.acceleration == 3200.0; }},
        {"CPhidgetStepper_setVelocityLimit", [](PhidgetsStepper& s) { s.SetVelocityLimit(3, -3200.0); },
         [](const ChannelState& c) { return c.velocityLimit == 3200.0; }},
        {"CPhidgetStepper_setVelocityLimit", [](PhidgetsStepper& s) { s.SetVelocityLimit(3, 160.0); },
         [](const ChannelState& c) { return c.velocityLimit == 160.0; }},
        {"CPhidgetStepper_setEngaged", [](PhidgetsStepper& s) { s.Engage(3); },
         [](const ChannelState& c) { return c.engaged; }},
        {"CPhidgetStepper_setEngaged", [](PhidgetsStepper& s) { s.Disengage(3); },
         [](const ChannelState& c) { return !c.engaged; }},
    };
    PhidgetsStepper stepper(text);
    for (const auto& c : cases) {
        board.ClearCalls();
        c.set(stepper);
        EXPECT_EQ(board.Calls(), (std::vector<BoardCall>{{c.function, 3}}));
        EXPECT_TRUE(c.written(board.Channel(3))) << c.function;
    }
}

TEST_F(PhidgetsStepperTest, IsMovingWhileTheStoppedFlagReadsZero) {
    PhidgetsStepper stepper(text);
    // Going from stopped to moving and back shows that a usable board is asked afresh each time
    // instead of the last answer being repeated.
    for (bool stopped : {true, false, true}) {
        ChannelState state = board.Channel(1);
        state.stopped = stopped;
        board.SetChannel(1, state);
        EXPECT_EQ(stepper.IsMoving(1), !stopped);
    }
    // A failing call leaves the flag at 0: moving, and a getter answers 0.
    EXPECT_TRUE(stepper.IsMoving(9));
    EXPECT_EQ(stepper.GetVelocityLimit(9), 0.0);
}

TEST_F(PhidgetsStepperTest, BoardThatIsNotUsableGetsNoCallAndIsMovingKeepsItsLastAnswer) {
    ChannelState state = Range(-1000, 3000);
    state.stopped = false;
    state.velocity = 42.0;
    state.currentPosition = 1500;
    board.SetChannel(0, state);
    PhidgetsStepper stepper(text);
    // This call also leaves true as the last answer, which is what IsMoving must repeat once the
    // board is gone.
    ASSERT_TRUE(stepper.IsMoving(0));
    Detach();
    ASSERT_EQ(stepper.IsOpen(), 0);
    board.ClearCalls();

    EXPECT_TRUE(stepper.IsMoving(0));
    EXPECT_EQ(stepper.GetVelocity(0), 0.0);
    EXPECT_EQ(stepper.GetCurrentLimit(0), 0.0);
    EXPECT_EQ(stepper.GetAcceleration(0), 0.0);
    EXPECT_EQ(stepper.GetVelocityMax(0), 0.0);
    EXPECT_EQ(stepper.GetVelocityLimit(0), 0.0);
    // No call is made, so the raw position counts as 0, and 0 - 1000 gives -1000. The board's own
    // 1500 would have given 500.
    EXPECT_EQ(stepper.GetCurrentPosition(0), -1000);
    EXPECT_EQ(stepper.GetTargetPosition(0), -1000);
    stepper.SetCurrentLimit(0, 0.5);
    stepper.SetAcceleration(0, 10.0);
    stepper.SetVelocityLimit(0, 10.0);
    stepper.SetCurrentPosition(0, 1);
    stepper.SetTargetPosition(0, 1);
    stepper.Engage(0);
    stepper.Disengage(0);
    EXPECT_TRUE(board.Calls().empty());
    // Limits read at opening stay.
    EXPECT_EQ(stepper.GetMotorCount(), 4);
    EXPECT_EQ(stepper.GetPositionMin(0), -2000);

    // The same driver works again after a reattach, without being reopened.
    board.Attach();
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_EQ(stepper.GetVelocity(0), 42.0);
}

TEST_F(PhidgetsStepperTest, ConnectionTextThatIsNotASerialNumberOpensNothing) {
    // The fixture's board is attached under the serial number 31337, so a lenient parser would
    // find it: several texts contain that number with something added, and 0x7A69 is the same
    // number in hexadecimal. The last text does not fit a 32-bit integer.
    for (const std::string& bad :
         std::vector<std::string>{"", "board", text + "x", " " + text, text + ".0", "0x7A69", "99999999999"}) {
        PhidgetsStepper stepper(bad);
        EXPECT_EQ(stepper.IsOpen(), 0) << '"' << bad << '"';
        EXPECT_EQ(stepper.GetMotorCount(), 0) << '"' << bad << '"';
        // With no earlier answer to repeat, IsMoving starts from false.
        EXPECT_FALSE(stepper.IsMoving(0)) << '"' << bad << '"';
        EXPECT_TRUE(board.Calls().empty()) << '"' << bad << '"';
    }
}

TEST_F(PhidgetsStepperTest, BoardThatAttachesOnlyAfterOpeningKeepsNoMotorsAndGetsNoEvents) {
    // The last argument leaves the board unattached, so the driver's opening cannot find it.
    BoardModel late(kSerial + 1, 2, Range(-10, 10), false);
    PhidgetsStepper stepper(std::to_string(kSerial + 1));  // waits the whole attach time
    EXPECT_EQ(stepper.IsOpen(), 0);
    EXPECT_TRUE(late.Calls().empty());  // no limits read, no handler registered

    int called = 0;
    // The driver accepts the handler, but it never registered with the library while opening, so
    // no event can reach it.
    stepper.AddVelocityChangeHandler(&called, [](void* count, int, double) { ++*static_cast<int*>(count); });
    late.Attach();
    late.RaiseVelocityChange(0, 100.0);
    // Waiting first gives the zero count below its meaning: an event on its way would have arrived
    // by now.
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_NE(stepper.IsOpen(), 0);
    EXPECT_EQ(stepper.GetMotorCount(), 0);
    EXPECT_EQ(called, 0);
}

struct Delivery {
    void* userData;
    int channel;
    double velocity;
    std::thread::id thread;
    // The thread is left out of the comparison because the expected entries cannot know its id;
    // the test checks threads separately.
    bool operator==(const Delivery& other) const {
        return userData == other.userData && channel == other.channel && velocity == other.velocity;
    }
};

// Handlers that note into one shared log what reaches them.
struct DeliveryLog {
    // Deliveries are appended on the library's thread and read on the test's.
    std::mutex mutex;
    std::vector<Delivery> deliveries;
};

struct Listener {
    DeliveryLog* log;

    // The userData pointer leads to the shared log and, once stored in the entry, also tells which
    // listener was called.
    static void Record(void* userData, int channel, double velocity) {
        DeliveryLog& log = *static_cast<Listener*>(userData)->log;
        std::lock_guard lock(log.mutex);
        log.deliveries.push_back({userData, channel, velocity, std::this_thread::get_id()});
    }
};

TEST_F(PhidgetsStepperTest, VelocityChangesReachEveryHandlerInOrderOnTheLibraryThread) {
    DeliveryLog log;
    Listener first{&log};
    Listener second{&log};
    {
        // The inner scope destroys the driver before the last event is raised, while both
        // listeners and the log live on.
        PhidgetsStepper stepper(text);
        stepper.AddVelocityChangeHandler(&first, Listener::Record);
        stepper.AddVelocityChangeHandler(&second, Listener::Record);
        board.RaiseVelocityChange(1, 250.0);
        board.RaiseVelocityChange(3, -12.5);
        ASSERT_TRUE(WaitForDelivery(kDelivery));
    }
    board.RaiseVelocityChange(1, 1.0);  // the closed driver hears nothing more
    ASSERT_TRUE(WaitForDelivery(kDelivery));

    std::lock_guard lock(log.mutex);
    // Each event goes to both handlers, in the order they were added, before the next event is
    // delivered.
    const std::vector<Delivery> expected = {
        {&first, 1, 250.0, {}}, {&second, 1, 250.0, {}}, {&first, 3, -12.5, {}}, {&second, 3, -12.5, {}}};
    EXPECT_EQ(log.deliveries, expected);
    for (const Delivery& delivery : log.deliveries) {
        EXPECT_NE(delivery.thread, std::this_thread::get_id());
        EXPECT_EQ(delivery.thread, log.deliveries.front().thread);
    }
}

}  // namespace
