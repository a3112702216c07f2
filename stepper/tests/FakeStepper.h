/*
 * Plays a stepper board in memory, so that a test can choose what the hardware answers and check
 * what was asked of it. Getters and IsMoving go through Read, which logs the call and hands back
 * the channel's readings; setters go through Write, which only logs. The two sides never meet: a
 * value written is not read back unless the test puts it into the readings itself. The log keeps
 * call order, and tests compare it whole or per channel.
 */
#pragma once

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "stepper/drivers/GenericStepper.h"

// One call that reached a board, with its channel and the value written
// (positions as doubles; exact for the values the tests use).
struct StepperCall {
    // The defaults let a call without a value be written as {"Engage", 1}, which equals a logged
    // call whose value is 0.0.
    std::string name;
    int channel = 0;
    double value = 0.0;

    // Compares value with the exact double ==, so a result one rounding step off counts as a
    // different call, and a NaN value equals nothing.
    bool operator==(const StepperCall&) const = default;
};

// GoogleTest finds this by argument type when a comparison fails. Seventeen significant digits
// tell neighbouring doubles apart, such as 1600 and the next one below it.
inline void PrintTo(const StepperCall& call, std::ostream* out) {
    *out << call.name << "(" << call.channel << ", " << std::setprecision(17) << call.value << ")";
}

// A board whose readings the test sets per channel, recording every call.
class FakeStepper : public GenericStepper {
public:
    struct Readings {
        double currentLimit = 0.0;
        double actualAcceleration = 0.0;
        double acceleration = 0.0;
        double velocityMin = 0.0;
        double velocityMax = 0.0;
        double velocity = 0.0;
        double velocityLimit = 0.0;
        std::int64_t currentPosition = 0;
        std::int64_t targetPosition = 0;
        std::int64_t positionMin = 0;
        std::int64_t positionMax = 0;
        bool moving = false;
    };

    // The size given here fixes the number of channels; references into the vector stay valid as
    // long as no test resizes it.
    explicit FakeStepper(int motorCount) : readings(static_cast<std::size_t>(motorCount)) {}

    std::vector<Readings> readings;  // one per channel
    std::vector<StepperCall> calls;

    // The calls that named the channel, in order.
    std::vector<StepperCall> CallsOn(int channel) const {
        std::vector<StepperCall> result;
        for (const StepperCall& call : calls) {
            if (call.channel == channel) result.push_back(call);
        }
        return result;
    }

    // Leaves no trace in the log, unlike the other overrides.
    int GetMotorCount() override { return static_cast<int>(readings.size()); }
    double GetCurrentLimit(int channel) override { return Read("GetCurrentLimit", channel).currentLimit; }
    void SetCurrentLimit(int channel, double value) override { Write("SetCurrentLimit", channel, value); }
    double GetActualAcceleration(int channel) override {
        return Read("GetActualAcceleration", channel).actualAcceleration;
    }
    double GetAcceleration(int channel) override { return Read("GetAcceleration", channel).acceleration; }
    void SetAcceleration(int channel, double value) override { Write("SetAcceleration", channel, value); }
    double GetVelocityMin(int channel) override { return Read("GetVelocityMin", channel).velocityMin; }
    double GetVelocityMax(int channel) override { return Read("GetVelocityMax", channel).velocityMax; }
    double GetVelocity(int channel) override { return Read("GetVelocity", channel).velocity; }
    // Drops the handler, so no velocity change is ever delivered. The entry carries the default
    // channel 0 and therefore also shows up in CallsOn(0).
    void AddVelocityChangeHandler(void*, VelocityChangeCallback) override {
        calls.push_back({"AddVelocityChangeHandler"});
    }
    double GetVelocityLimit(int channel) override { return Read("GetVelocityLimit", channel).velocityLimit; }
    void SetVelocityLimit(int channel, double value) override { Write("SetVelocityLimit", channel, value); }
    std::int64_t GetCurrentPosition(int channel) override {
        return Read("GetCurrentPosition", channel).currentPosition;
    }
    // The conversion to double is exact up to 2^53 in magnitude; beyond that only some integers
    // survive, powers of two such as -2^63 among them.
    void SetCurrentPosition(int channel, std::int64_t value) override {
        Write("SetCurrentPosition", channel, static_cast<double>(value));
    }
    std::int64_t GetTargetPosition(int channel) override { return Read("GetTargetPosition", channel).targetPosition; }
    void SetTargetPosition(int channel, std::int64_t value) override {
        Write("SetTargetPosition", channel, static_cast<double>(value));
    }
    std::int64_t GetPositionMin(int channel) override { return Read("GetPositionMin", channel).positionMin; }
    std::int64_t GetPositionMax(int channel) override { return Read("GetPositionMax", channel).positionMax; }
    void Engage(int channel) override { calls.push_back({"Engage", channel}); }
    void Disengage(int channel) override { calls.push_back({"Disengage", channel}); }
    bool IsMoving(int channel) override { return Read("IsMoving", channel).moving; }

private:
    // Logs before the lookup, so a channel out of range leaves its entry and then throws
    // std::out_of_range. A negative channel becomes a huge index and throws as well.
    const Readings& Read(const char* name, int channel) {
        calls.push_back({name, channel});
        return readings.at(static_cast<std::size_t>(channel));
    }
    // Does not check the channel: a write to one that does not exist is only visible in the log.
    void Write(const char* name, int channel, double value) { calls.push_back({name, channel, value}); }
};
