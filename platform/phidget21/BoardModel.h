#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::phidget21 {

struct Handle;
class Registry;

// What one motor channel of a board reports and was last given.
struct ChannelState {
    double currentLimit = 0.0;
    double acceleration = 0.0;
    double accelerationMin = 0.0;
    double accelerationMax = 0.0;
    double velocity = 0.0;
    double velocityMin = 0.0;
    double velocityMax = 0.0;
    double velocityLimit = 0.0;
    long long currentPosition = 0;
    long long targetPosition = 0;
    long long positionMin = 0;
    long long positionMax = 0;
    bool engaged = false;
    bool stopped = true;
};

// A CPhidgetStepper_* call that reached the board; channel is -1 for calls
// that name none.
struct BoardCall {
    std::string function;
    int channel = -1;
    bool operator==(const BoardCall&) const = default;
};

// How a board behaves over time. With the defaults nothing happens between
// calls, so a test scripts the board step by step.
struct BoardBehaviour {
    // Simulated seconds per real second for the motors; 0 keeps them still.
    double timeScale = 0.0;
    // A board that is not attached at first attaches this long after it
    // appeared; an attached one detaches this long after it appeared.
    std::optional<std::chrono::milliseconds> attachAfter;
    std::optional<std::chrono::milliseconds> detachAfter;
};

// A Phidgets stepper board. It is present in the layer from construction to
// destruction, and the first open handle asking for its serial number gets
// it. Every CPhidgetStepper_* call on that handle is recorded, attached or
// not; while detached the calls fail with PHIDGET21_NOT_ATTACHED. Events it
// raises reach the handle's handlers on the layer's event thread.
//
// With a time scale, an engaged motor travels to its target on the layer's
// motion thread in real time: it accelerates at its acceleration to its
// velocity limit (a trapezoidal profile), slows down to stop on the target,
// and raises a velocity change whenever its velocity changes. The stopped
// flag is clear from the moment a target differs from the position of an
// engaged motor until it rests on it. Such a board also refuses values beyond
// its limits with PHIDGET21_OUT_OF_BOUNDS, as the hardware does.
class BoardModel {
public:
    // Throws std::logic_error when a board with that serial number is present.
    BoardModel(int serialNumber, int motorCount, ChannelState initial = {}, bool attached = true,
               BoardBehaviour behaviour = {});
    ~BoardModel();
    BoardModel(const BoardModel&) = delete;
    BoardModel& operator=(const BoardModel&) = delete;

    int SerialNumber() const { return serialNumber_; }

    ChannelState Channel(int index) const;
    void SetChannel(int index, const ChannelState& state);

    // The calls made on the board, oldest first: the newest kKeptCalls at
    // least, so that a board that runs for hours keeps its memory.
    static constexpr std::size_t kKeptCalls = 4096;
    std::vector<BoardCall> Calls() const;
    void ClearCalls();

    void Attach();
    void Detach();
    // Also sets the channel's velocity.
    void RaiseVelocityChange(int channel, double velocity);
    void RaiseError(int code, std::string description);

private:
    friend class Registry;

    bool NeedsTime() const;
    // Something will change as time passes: a motor on its way, or an
    // attach or detach still to come.
    bool Busy() const;
    // A board in real time refuses what the hardware refuses: positions
    // outside its range, accelerations outside theirs, velocity limits above
    // the maximum. A scripted one takes anything, so tests can reach every
    // value.
    bool KeepsLimits() const { return behaviour_.timeScale > 0.0; }
    // Lets seconds of real time pass; the registry's lock is held.
    void Advance(Registry& registry, double seconds);
    void UpdateStopped();

    const int serialNumber_;
    const BoardBehaviour behaviour_;
    std::vector<ChannelState> channels_;
    // How far past its reported whole-step position each motor has travelled:
    // at a few steps a second one tick moves it by less than a step.
    std::vector<double> partialSteps_;
    std::vector<BoardCall> calls_;
    bool attached_;
    double age_ = 0.0;  // real seconds since the board appeared
    Handle* owner_ = nullptr;
};

// Waits, at most limit, until every event raised so far has been handled.
// False when the limit ran out first.
bool WaitForDelivery(std::chrono::milliseconds limit);

}  // namespace vexlo::phidget21
