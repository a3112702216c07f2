#include "stepper/StepperMotor.h"

#include <utility>

// Keep the order of the products and the multiplying constants: either
// change moves the last bit of results hosts see (3200 microsteps/s² reads
// back as the double just below 3600 rev/min², 29 microsteps round-trip to 28).

StepperMotor::StepperMotor(std::string name, double stepAngle, double ratedCurrent)
    : name_(std::move(name)), stepAngle_(stepAngle), ratedCurrent_(ratedCurrent) {}

double StepperMotor::ToDeviceAcceleration(double revolutionsPerMinute2) const {
    return (1 / stepAngle_) * ((revolutionsPerMinute2 * (1.0 / 3600)) * 360) * 16;
}

double StepperMotor::FromDeviceAcceleration(double microstepsPerSecond2) const {
    return microstepsPerSecond2 / ((1 / stepAngle_) * 0.1 * 16);
}

double StepperMotor::ToDeviceVelocity(double revolutionsPerMinute) const {
    return (1 / stepAngle_) * ((revolutionsPerMinute * (1.0 / 60)) * 360) * 16;
}

double StepperMotor::FromDeviceVelocity(double microstepsPerSecond) const {
    return microstepsPerSecond / ((1 / stepAngle_) * 6 * 16);
}

double StepperMotor::MicrostepsPerRevolution() const { return (1 / stepAngle_) * 360 * 16; }

bool StepperMotor::FitsDevicePosition(double revolutions) const {
    const double microsteps = MicrostepsPerRevolution() * revolutions;
    // Every double below 2^63 truncates into range; NaN fails both tests.
    return microsteps >= -0x1p63 && microsteps < 0x1p63;
}

std::int64_t StepperMotor::ToDevicePosition(double revolutions) const {
    return static_cast<std::int64_t>(MicrostepsPerRevolution() * revolutions);
}

double StepperMotor::FromDevicePosition(std::int64_t microsteps) const {
    return static_cast<double>(microsteps) / MicrostepsPerRevolution();
}
