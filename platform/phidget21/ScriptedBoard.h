#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vexlo::phidget21 {

struct Handle;

// What one motor channel of a scripted board reports and was last given.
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

// A stepper board played by a test. It is present in the layer from
// construction to destruction, and the first open handle asking for its
// serial number gets it. Every CPhidgetStepper_* call on that handle is
// recorded, attached or not; while detached the calls fail with
// PHIDGET21_NOT_ATTACHED. Events it raises reach the handle's handlers on the
// layer's thread.
class ScriptedBoard {
public:
    // Throws std::logic_error when a board with that serial number is present.
    ScriptedBoard(int serialNumber, int motorCount, ChannelState initial = {}, bool attached = true);
    ~ScriptedBoard();
    ScriptedBoard(const ScriptedBoard&) = delete;
    ScriptedBoard& operator=(const ScriptedBoard&) = delete;

    int SerialNumber() const { return serialNumber_; }

    ChannelState Channel(int index) const;
    void SetChannel(int index, const ChannelState& state);

    std::vector<BoardCall> Calls() const;
    void ClearCalls();

    void Attach();
    void Detach();
    // Also sets the channel's velocity.
    void RaiseVelocityChange(int channel, double velocity);
    void RaiseError(int code, std::string description);

private:
    friend class Registry;

    const int serialNumber_;
    std::vector<ChannelState> channels_;
    std::vector<BoardCall> calls_;
    bool attached_;
    Handle* owner_ = nullptr;
};

// Waits, at most limit, until every event raised so far has been handled.
// False when the limit ran out first.
bool WaitForDelivery(std::chrono::milliseconds limit);

}  // namespace vexlo::phidget21
