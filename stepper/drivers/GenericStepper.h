#pragma once

#include <cstdint>

// Called with the handler's user data, the motor channel and the new velocity
// in microsteps per second.
using VelocityChangeCallback = void (*)(void* userData, int channel, double velocity);

// A stepper board. Every operation but GetMotorCount and
// AddVelocityChangeHandler names a channel, 0 to GetMotorCount() - 1. Values
// are in microsteps (16 per full step), per second and per second squared;
// currents in amperes.
class GenericStepper {
public:
    virtual ~GenericStepper() = default;
    virtual int GetMotorCount() = 0;
    virtual double GetCurrentLimit(int channel) = 0;
    virtual void SetCurrentLimit(int channel, double value) = 0;
    virtual double GetActualAcceleration(int channel) = 0;
    virtual double GetAcceleration(int channel) = 0;
    virtual void SetAcceleration(int channel, double value) = 0;
    virtual double GetVelocityMin(int channel) = 0;
    virtual double GetVelocityMax(int channel) = 0;
    virtual double GetVelocity(int channel) = 0;
    virtual void AddVelocityChangeHandler(void* userData, VelocityChangeCallback callback) = 0;
    virtual double GetVelocityLimit(int channel) = 0;
    virtual void SetVelocityLimit(int channel, double value) = 0;
    virtual std::int64_t GetCurrentPosition(int channel) = 0;
    virtual void SetCurrentPosition(int channel, std::int64_t value) = 0;
    virtual std::int64_t GetTargetPosition(int channel) = 0;
    virtual void SetTargetPosition(int channel, std::int64_t value) = 0;
    virtual std::int64_t GetPositionMin(int channel) = 0;
    virtual std::int64_t GetPositionMax(int channel) = 0;
    virtual void Engage(int channel) = 0;
    virtual void Disengage(int channel) = 0;
    virtual bool IsMoving(int channel) = 0;
};
