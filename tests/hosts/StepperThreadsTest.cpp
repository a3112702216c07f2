// One stepper facade, loaded as a host does, called from two host threads
// and from the Phidgets layer's event thread: scripted boards raise velocity
// changes, and a handler the host registered for a board of its own calls
// back into the facade from that thread.
#include <gtest/gtest.h>
#include <phidget21.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/ConfigXml.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/phidget21/BoardModel.h"
#include "vexlo/StepperApi.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vexlo::phidget21::BoardModel;
using vexlo::phidget21::WaitForDelivery;
using vexlo::test::TemporaryFolder;

constexpr int kFirstBoard = 61001;   // MotorIds 1 to 4 on its channels 0 to 3
constexpr int kSecondBoard = 61002;  // MotorIds 5 and 6 on its channels 0 and 1
constexpr int kHostBoard = 61009;    // opened by the host itself
constexpr int kMotors = 6;

vexlo::test::StepperControllerSpec Controller(int serial, int firstMotor, int motors) {
    vexlo::test::StepperControllerSpec controller{"Phidgets", std::to_string(serial), {}};
    for (int channel = 0; channel < motors; ++channel) {
        controller.drivers.push_back({std::to_string(firstMotor + channel), "3305", std::to_string(channel)});
    }
    return controller;
}

// The host's velocity-change handler. Each event raises the next before it
// calls the facade, so that from the first event on the layer's thread
// always has an event of this board before any later one: a Start that kept
// the facade from the handler would keep the attach events of its boards
// from arriving. On every event the handler asks for the motor count and,
// once the motors are there, reads and commands one of them. While Start
// runs it must see the facade before Start (no motors) or after it: every
// motor there, and reset.
struct HostHandler {
    StepperApi* api = nullptr;
    BoardModel* board = nullptr;
    std::atomic<bool> chained{true};
    std::atomic<bool> starting{false};
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    std::atomic<int> halfBuilt{0};

    static int OnVelocityChange(CPhidgetStepperHandle, void* self, int, double velocity) {
        auto& handler = *static_cast<HostHandler*>(self);
        if (handler.chained) handler.board->RaiseVelocityChange(0, velocity + 1.0);
        int count = 0;
        handler.failures += handler.api->GetMotorCount(&count);
        if (count != 0 && count != kMotors) ++handler.halfBuilt;
        if (handler.starting && count == kMotors) {
            for (int id = 1; id <= kMotors; ++id) {
                double acceleration = 0.0;
                handler.failures += handler.api->GetAcceleration(id, &acceleration);
                // The reset's 3600 rpm² reads back from the board within rounding.
                if (std::abs(acceleration - 3600.0) > 1e-9) ++handler.halfBuilt;
            }
        }
        if (count == kMotors) {
            const int id = 1 + static_cast<int>(velocity) % kMotors;
            double value = 0.0;
            bool moving = false;
            handler.failures += handler.api->GetVelocity(id, &value);
            handler.failures += handler.api->SetTargetPosition(id, velocity / 100.0);
            handler.failures += handler.api->IsMoving(id, &moving);
        }
        ++handler.calls;
        handler.calls.notify_all();
        return 0;
    }
};

// Raises velocity changes on the given boards until stopped, a few every
// millisecond.
class Raiser {
public:
    explicit Raiser(std::initializer_list<BoardModel*> boards)
        : thread_([this, list = std::vector<BoardModel*>(boards)] {
              for (int event = 0; !stop_; ++event) {
                  for (BoardModel* board : list) board->RaiseVelocityChange(event % 2, event % 100);
                  std::this_thread::sleep_for(200us);
              }
          }) {}
    ~Raiser() {
        stop_ = true;
        thread_.join();
    }
    Raiser(const Raiser&) = delete;
    Raiser& operator=(const Raiser&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The host's own handle on its board, with the handler registered; closing
// it waits for a running handler, so none runs once it is gone.
class HostHandle {
public:
    HostHandle(int serial, HostHandler& handler) : handler_(handler) {
        CPhidgetStepper_create(&handle_);
        CPhidgetStepper_set_OnVelocityChange_Handler(handle_, HostHandler::OnVelocityChange, &handler);
        opened_ = CPhidget_open(Generic(), serial) == PHIDGET21_OK;
    }
    ~HostHandle() {
        handler_.chained = false;
        CPhidget_close(Generic());
        CPhidget_delete(Generic());
    }
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;

    bool Opened() const { return opened_; }

private:
    CPhidgetHandle Generic() const { return reinterpret_cast<CPhidgetHandle>(handle_); }

    HostHandler& handler_;
    CPhidgetStepperHandle handle_ = nullptr;
    bool opened_ = false;
};

TEST(StepperThreadsTest, HostThreadsAndTheLayersThreadShareOneFacade) {
    const TemporaryFolder folder("vexlo-threads");
    BoardModel first(kFirstBoard, 4);
    BoardModel second(kSecondBoard, 2);
    BoardModel hostBoard(kHostBoard, 1);

    vexlo::test::LoadedPlugin<StepperApi> plugin(VEXLO_STEPPER_PLUGIN);
    StepperApi* api = plugin.NewApi();
    api->SetConfigPath(folder.Write(
        "stepper.cfg", vexlo::test::StepperConfigXml({Controller(kFirstBoard, 1, 4), Controller(kSecondBoard, 5, 2)})));

    HostHandler handler;
    handler.api = api;
    handler.board = &hostBoard;
    const HostHandle hostHandle(kHostBoard, handler);
    ASSERT_TRUE(hostHandle.Opened());

    // Start while the handler keeps calling the facade: the boards' attach
    // events come on the thread the handler runs on.
    handler.starting = true;
    hostBoard.RaiseVelocityChange(0, 0.0);
    handler.calls.wait(0);  // the handler has run once
    EXPECT_EQ(api->Start(), 0);
    handler.starting = false;
    EXPECT_EQ(handler.halfBuilt, 0) << "the handler saw the facade in the middle of its Start";
    int count = 0;
    api->GetMotorCount(&count);
    ASSERT_EQ(count, kMotors);
    for (int id = 1; id <= kMotors; ++id) {
        double value = 0.0;
        EXPECT_EQ(api->GetPositionMax(id, &value), 0) << "motor " << id << " has no board";
    }

    std::atomic<int> failures{0};
    {
        const int callsBefore = handler.calls;
        const Raiser raiser{&first, &second};
        const auto until = Clock::now() + 1s;
        std::thread commander([&] {
            for (int i = 0; Clock::now() < until; ++i) {
                const int id = 1 + i % kMotors;
                double position = 0.0;
                failures += api->SetVelocityLimit(id, 30.0);
                failures += api->Engage(id);
                failures += api->SetTargetPosition(id, i % 10);
                failures += api->GetCurrentPosition(id, &position);
                failures += api->Disengage(id);
                if (i % 100 == 0) failures += api->ResetMotors();
            }
        });
        std::thread reader([&] {
            for (int i = 0; Clock::now() < until; ++i) {
                const int id = 1 + i % kMotors;
                double value = 0.0;
                bool moving = false;
                failures += api->GetVelocity(id, &value);
                failures += api->GetVelocityLimit(id, &value);
                failures += api->SetAcceleration(id, 3600.0);
                failures += api->GetActualAcceleration(id, &value);
                failures += api->GetTargetPosition(id, &value);
                failures += api->IsMoving(id, &moving);
                if (i % 100 == 0) failures += api->AddListener(id, &handler);
            }
        });
        commander.join();
        reader.join();
        EXPECT_GT(handler.calls, callsBefore);
    }
    handler.chained = false;
    ASSERT_TRUE(WaitForDelivery(10s));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(handler.failures, 0);
}

}  // namespace
