#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A motor model: converts between the host's units (revolutions, rev/min,
// rev/min²) and a board's microsteps (16 per full step, per second, per
// second squared), and carries the motor's rated current.
//
// The base has no virtual destructor; a model is owned through
// StepperMotorPtr, which destroys it as the class it was created as.
class StepperMotor {
public:
    virtual double ToDeviceAcceleration(double revolutionsPerMinute2) const;
    virtual double FromDeviceAcceleration(double microstepsPerSecond2) const;
    virtual double ToDeviceVelocity(double revolutionsPerMinute) const;
    virtual double FromDeviceVelocity(double microstepsPerSecond) const;
    // Truncates toward zero. Defined only where FitsDevicePosition holds.
    virtual std::int64_t ToDevicePosition(double revolutions) const;
    virtual double FromDevicePosition(std::int64_t microsteps) const;

    // Whether ToDevicePosition has a signed 64-bit result for the value.
    bool FitsDevicePosition(double revolutions) const;

    const std::string& Name() const { return name_; }
    double StepAngle() const { return stepAngle_; }
    double RatedCurrent() const { return ratedCurrent_; }

protected:
    StepperMotor(std::string name, double stepAngle, double ratedCurrent);
    ~StepperMotor() = default;
    StepperMotor(const StepperMotor&) = delete;
    StepperMotor& operator=(const StepperMotor&) = delete;

private:
    double MicrostepsPerRevolution() const;

    std::string name_;
    double stepAngle_;     // degrees per full step
    double ratedCurrent_;  // amperes
};

struct StepperMotorDeleter {
    void (*destroy)(StepperMotor*) = nullptr;
    void operator()(StepperMotor* motor) const { destroy(motor); }
};

using StepperMotorPtr = std::unique_ptr<StepperMotor, StepperMotorDeleter>;
