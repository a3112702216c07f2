/*
 * Drives the Phidgets layer through its C calls against board models that live in the test
 * process. A test opens a handle on a serial number, lets a BoardModel with that number appear,
 * act or go away, and compares result codes, the board's record of calls and the events noted by a
 * Stepper. Handlers run on the layer's own thread, so a test waits with WaitForDelivery before it
 * reads the events. Two tests use promises instead to hold a handler at a chosen point while the
 * handle is being used or closed.
 */
#include <gtest/gtest.h>
#include <phidget21.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/phidget21/BoardModel.h"

namespace {

using vexlo::phidget21::BoardModel;
using vexlo::phidget21::ChannelState;
using vexlo::phidget21::WaitForDelivery;

// A limit, not a pause: a future that is waited on with it ends the wait as soon as it is set, so
// the length costs time only when something hangs.
constexpr auto kDelivery = std::chrono::seconds(10);

// A stepper handle with every handler registered, noting what arrives.
class Stepper {
public:
    // The handlers are registered before any test can open the handle, so the first attach cannot
    // be missed. They get this object's address, so it has to stay where it is until the handle is
    // deleted.
    Stepper() {
        CPhidgetStepper_create(&handle);
        CPhidget_set_OnAttach_Handler(Generic(), OnAttach, this);
        CPhidget_set_OnDetach_Handler(Generic(), OnDetach, this);
        CPhidget_set_OnError_Handler(Generic(), OnError, this);
        CPhidgetStepper_set_OnVelocityChange_Handler(handle, OnVelocity, this);
    }
    // The body runs before the members are destroyed, so the handle goes while the mutex and the
    // events still exist.
    ~Stepper() { CPhidget_delete(Generic()); }

    CPhidgetHandle Generic() const { return reinterpret_cast<CPhidgetHandle>(handle); }

    // Returns a copy made under the lock, because the layer's thread may be appending at the same
    // moment.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }

    CPhidgetStepperHandle handle = nullptr;
    // Runs on the layer's thread after each event is noted.
    std::function<void(Stepper&, const std::string& event)> onEvent;

private:
    // The lock is released before onEvent runs, so the callback may block or call Events() without
    // a deadlock. onEvent itself is not guarded and has to be set before the handle is opened.
    void Note(const std::string& event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
        if (onEvent) onEvent(*this, event);
    }
    // A C function pointer carries no object, so these static functions get theirs back from the
    // user pointer.
    static int OnAttach(CPhidgetHandle, void* self) {
        static_cast<Stepper*>(self)->Note("attach");
        return 0;
    }
    static int OnDetach(CPhidgetHandle, void* self) {
        static_cast<Stepper*>(self)->Note("detach");
        return 0;
    }
    static int OnError(CPhidgetHandle, void* self, int code, const char* description) {
        static_cast<Stepper*>(self)->Note("error " + std::to_string(code) + " " + description);
        return 0;
    }
    // std::to_string writes six decimals, so channel 1 at 2.5 is noted as "velocity 1 2.500000";
    // the expected texts depend on that.
    static int OnVelocity(CPhidgetStepperHandle, void* self, int channel, double velocity) {
        static_cast<Stepper*>(self)->Note("velocity " + std::to_string(channel) + " " + std::to_string(velocity));
        return 0;
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

TEST(Phidget21Test, WithoutABoardAnOpenHandleAnswersNotAttached) {
    Stepper stepper;
    ASSERT_EQ(CPhidget_open(stepper.Generic(), 404), PHIDGET21_OK);
    EXPECT_EQ(CPhidget_open(stepper.Generic(), 404), PHIDGET21_BAD_STATE);
    // Values no call would give: finding them again below shows that a failing getter did not
    // write to its output.
    int count = -7;
    double velocity = -7.0;
    EXPECT_EQ(CPhidgetStepper_getMotorCount(stepper.handle, &count), PHIDGET21_NOT_ATTACHED);
    EXPECT_EQ(CPhidgetStepper_getVelocity(stepper.handle, 0, &velocity), PHIDGET21_NOT_ATTACHED);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(velocity, -7.0);
    EXPECT_EQ(CPhidget_close(stepper.Generic()), PHIDGET21_OK);
    EXPECT_EQ(CPhidget_close(stepper.Generic()), PHIDGET21_BAD_STATE);
    EXPECT_TRUE(stepper.Events().empty());

    EXPECT_EQ(CPhidgetStepper_create(nullptr), PHIDGET21_INVALID_ARGUMENT);
    CPhidgetStepperHandle deleted = nullptr;
    CPhidgetStepper_create(&deleted);
    // The variable keeps its old value after the delete, so the two calls below show that the
    // layer recognises a handle it no longer knows.
    CPhidget_delete(reinterpret_cast<CPhidgetHandle>(deleted));
    EXPECT_EQ(CPhidget_open(reinterpret_cast<CPhidgetHandle>(deleted), 404), PHIDGET21_INVALID_ARGUMENT);
    EXPECT_EQ(CPhidgetStepper_getVelocity(deleted, 0, &velocity), PHIDGET21_INVALID_ARGUMENT);
}

TEST(Phidget21Test, CallsOnABoardAnswerByChannelAndAreRecorded) {
    ChannelState state;
    state.velocity = 12.5;
    state.stopped = false;
    BoardModel board(501, 2, state);
    Stepper stepper;
    ASSERT_EQ(CPhidget_open(stepper.Generic(), 501), PHIDGET21_OK);
    ASSERT_TRUE(WaitForDelivery(kDelivery));

    int count = 0;
    int stopped = 1;
    double velocity = 0.0;
    EXPECT_EQ(CPhidgetStepper_getMotorCount(stepper.handle, &count), PHIDGET21_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(CPhidgetStepper_getVelocity(stepper.handle, 1, &velocity), PHIDGET21_OK);
    EXPECT_EQ(velocity, 12.5);
    EXPECT_EQ(CPhidgetStepper_getStopped(stepper.handle, 1, &stopped), PHIDGET21_OK);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(CPhidgetStepper_setTargetPosition(stepper.handle, 0, -77), PHIDGET21_OK);
    // The value is read from the board without a wait: calls take effect at once, only events are
    // queued.
    EXPECT_EQ(board.Channel(0).targetPosition, -77);
    EXPECT_EQ(CPhidgetStepper_getVelocity(stepper.handle, 2, &velocity), PHIDGET21_OUT_OF_BOUNDS);
    EXPECT_EQ(CPhidgetStepper_getVelocity(stepper.handle, -1, &velocity), PHIDGET21_OUT_OF_BOUNDS);
    EXPECT_EQ(CPhidgetStepper_getVelocity(stepper.handle, 0, nullptr), PHIDGET21_INVALID_ARGUMENT);
    board.Detach();
    EXPECT_EQ(CPhidgetStepper_getVelocity(stepper.handle, 0, &velocity), PHIDGET21_NOT_ATTACHED);

    // The board notes a call before its outcome is known: channels 2 and -1, the null output and
    // the call after Detach are all in the list. A call without a channel is noted with -1, so the
    // first entry and the sixth share that number for different reasons.
    const std::vector<vexlo::phidget21::BoardCall> expected = {
        {"CPhidgetStepper_getMotorCount", -1}, {"CPhidgetStepper_getVelocity", 1},
        {"CPhidgetStepper_getStopped", 1},     {"CPhidgetStepper_setTargetPosition", 0},
        {"CPhidgetStepper_getVelocity", 2},    {"CPhidgetStepper_getVelocity", -1},
        {"CPhidgetStepper_getVelocity", 0},    {"CPhidgetStepper_getVelocity", 0},
    };
    EXPECT_EQ(board.Calls(), expected);
}

TEST(Phidget21Test, ABoardKeepsItsNewestCallsOnly) {
    BoardModel board(502, 1);
    Stepper stepper;
    ASSERT_EQ(CPhidget_open(stepper.Generic(), 502), PHIDGET21_OK);
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    board.ClearCalls();
    double velocity = 0.0;
    // Ten times the kept number goes well past the upper limit checked below, so the board must
    // have dropped old calls on the way.
    for (std::size_t i = 0; i < 10 * BoardModel::kKeptCalls; ++i) {
        CPhidgetStepper_getVelocity(stepper.handle, 0, &velocity);
    }
    int count = 0;
    // A call of another name comes last, so that back() can tell the newest entry from the many
    // equal ones before it.
    CPhidgetStepper_getMotorCount(stepper.handle, &count);
    const std::vector<vexlo::phidget21::BoardCall> calls = board.Calls();
    // The board may hold up to twice kKeptCalls, which leaves it free to drop old calls in blocks
    // and not one at a time.
    EXPECT_GE(calls.size(), BoardModel::kKeptCalls);
    EXPECT_LE(calls.size(), 2 * BoardModel::kKeptCalls);
    EXPECT_EQ(calls.back(), (vexlo::phidget21::BoardCall{"CPhidgetStepper_getMotorCount", -1}));
}

TEST(Phidget21Test, EventsArriveInTheOrderTheyHappened) {
    BoardModel board(502, 2);
    Stepper stepper;
    ASSERT_EQ(CPhidget_open(stepper.Generic(), 502), PHIDGET21_OK);
    // Nothing waits between open and these calls, so the attach may still be queued when they run;
    // the order has to come from the queue.
    board.RaiseVelocityChange(1, 2.5);
    board.RaiseError(9, "overcurrent");
    board.Detach();
    board.RaiseVelocityChange(0, 1.0);  // a detached board reports nothing
    board.Attach();
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    const std::vector<std::string> expected = {"attach", "velocity 1 2.500000", "error 9 overcurrent", "detach",
                                               "attach"};
    EXPECT_EQ(stepper.Events(), expected);
    // Raising a change also stores the velocity in the channel, not only in the event.
    EXPECT_EQ(board.Channel(1).velocity, 2.5);
}

TEST(Phidget21Test, ABoardServesOneHandleAndPassesToTheNextWhenItCloses) {
    BoardModel board(503, 1);
    Stepper first;
    Stepper second;
    ASSERT_EQ(CPhidget_open(first.Generic(), 503), PHIDGET21_OK);
    // Opening succeeds although the board is taken: the second handle just stays without a board
    // until the first one closes.
    ASSERT_EQ(CPhidget_open(second.Generic(), 503), PHIDGET21_OK);
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_EQ(first.Events(), std::vector<std::string>{"attach"});
    EXPECT_TRUE(second.Events().empty());

    CPhidget_close(first.Generic());
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_EQ(second.Events(), std::vector<std::string>{"attach"});
    EXPECT_EQ(first.Events(), std::vector<std::string>{"attach"});  // closing reports no detach
}

TEST(Phidget21Test, ABoardThatGoesAwayDetachesAndOneWithItsSerialNumberAttachesAgain) {
    Stepper stepper;
    // Opened before any board exists. The first attach comes from the board built in the inner
    // scope, and the detach from its destruction at the end of that scope.
    ASSERT_EQ(CPhidget_open(stepper.Generic(), 504), PHIDGET21_OK);
    { BoardModel board(504, 1); }
    BoardModel replacement(504, 1);
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_EQ(stepper.Events(), (std::vector<std::string>{"attach", "detach", "attach"}));
}

TEST(Phidget21Test, AHandlerMayCloseItsOwnHandleAndEventsStillQueuedAreDropped) {
    BoardModel board(505, 1);
    Stepper stepper;
    std::promise<void> raised;
    std::shared_future<void> bothRaised = raised.get_future().share();
    // The attach handler keeps the layer's thread busy until both velocity changes are queued. The
    // first of them then closes the handle, so the second is still waiting in the queue at that
    // moment and must not be delivered.
    stepper.onEvent = [bothRaised](Stepper& self, const std::string& event) {
        if (event == "attach") {
            bothRaised.wait_for(kDelivery);  // holds the layer's thread while both are queued
        } else {
            // This close runs on the layer's own thread, inside a handler, so it must not wait for
            // that handler to return.
            CPhidget_close(self.Generic());
        }
    };
    ASSERT_EQ(CPhidget_open(stepper.Generic(), 505), PHIDGET21_OK);
    board.RaiseVelocityChange(0, 1.0);
    board.RaiseVelocityChange(0, 2.0);
    raised.set_value();
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_EQ(stepper.Events(), (std::vector<std::string>{"attach", "velocity 0 1.000000"}));
}

TEST(Phidget21Test, CloseReturnsOnlyAfterARunningHandlerOfItsHandleHasReturned) {
    BoardModel board(506, 1);
    Stepper stepper;
    std::promise<void> entered;
    std::atomic<bool> finished = false;
    // A promise can be set only once, so this handler must run only once. That holds because
    // attach is the sole event here: closing reports no detach.
    stepper.onEvent = [&entered, &finished](Stepper& self, const std::string&) {
        entered.set_value();
        // Once close has let the board go, calls on the handle find none.
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + kDelivery;
        // The handler stays in this loop until close has let the board go, so it is still running
        // when close must begin to wait for it. The deadline ends the loop if that never happens.
        while (CPhidgetStepper_getMotorCount(self.handle, &count) == PHIDGET21_OK &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        finished = true;
    };
    ASSERT_EQ(CPhidget_open(stepper.Generic(), 506), PHIDGET21_OK);
    // Closing earlier could drop the attach while it is still queued, and then no handler would be
    // running to wait for.
    ASSERT_EQ(entered.get_future().wait_for(kDelivery), std::future_status::ready);
    bool finishedWhenClosed = false;
    std::thread closer([&] {
        CPhidget_close(stepper.Generic());
        // A plain bool is enough here, because the join below orders this write before the test's
        // read.
        finishedWhenClosed = finished;
    });
    closer.join();
    EXPECT_TRUE(finishedWhenClosed);
}

}  // namespace
