#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stepper/StepperMotor.h"
#include "stepper/drivers/GenericStepper.h"

// One motor: a channel of a board with the model attached to it. Values are
// in the host's units and the last one seen is cached. Until a model is
// attached the hardware is still read, but getters answer from the caches
// and setters only fill them.
//
// Setters refuse, writing nothing and keeping the cache, a value that is not
// finite or whose device value no board can take (positions beyond signed
// 64 bits of microsteps, velocity limits and accelerations beyond signed
// 32 bits, the HID controller's field), converted by the motor's model or,
// until one is attached, by ReferenceStepperMotor; they return whether they
// took it.
class StepperDriver final {
public:
    StepperDriver(GenericStepper* stepper, int channel);

    virtual double GetCurrentLimit();
    virtual void SetCurrentLimit(double amperes);
    virtual double GetActualAcceleration();
    virtual double GetAcceleration();
    virtual bool SetAcceleration(double revolutionsPerMinute2);
    virtual double GetVelocityMin();
    virtual double GetVelocityMax();
    virtual double GetVelocity();
    virtual double GetVelocityLimit();
    virtual bool SetVelocityLimit(double revolutionsPerMinute);
    virtual double GetPositionMin();
    virtual double GetPositionMax();
    virtual double GetCurrentPosition();
    virtual bool SetCurrentPosition(double revolutions);
    virtual double GetTargetPosition();
    virtual bool SetTargetPosition(double revolutions);
    virtual bool IsMoving();
    virtual void Engage();
    virtual void Disengage();

    // Attaches the model the MotorType names (CreateStepperMotor) once, sets
    // its rated current, reads the board limits, then refreshes. Later calls
    // only refresh.
    void SetMotor(int motorId, const std::string& motorType);
    // Disengages and re-reads the channel; the present position becomes zero
    // and the target.
    void Refresh();
    void AddListener(void* handle);

    int Channel() const { return channel_; }
    int MotorId() const { return motorId_; }
    const StepperMotor* Motor() const { return motor_.get(); }
    const std::vector<void*>& Listeners() const { return listeners_; }

private:
    using RateConversion = double (StepperMotor::*)(double) const;
    using ReadRate = double (GenericStepper::*)(int);
    using WriteRate = void (GenericStepper::*)(int, double);
    using ReadPosition = std::int64_t (GenericStepper::*)(int);
    using WritePosition = void (GenericStepper::*)(int, std::int64_t);

    // The model whose conversions bound what the setters take.
    const StepperMotor& Ranges() const;
    double CachedRate(double& cache, ReadRate read, RateConversion fromDevice);
    double CachedPosition(double& cache, ReadPosition read);
    bool StoreRate(double value, double& cache, RateConversion toDevice, WriteRate write);
    bool StorePosition(double value, double& cache, WritePosition write);

    GenericStepper* stepper_;  // shared by the board's channels, owned by its controller
    StepperMotorPtr motor_;
    int motorId_ = 0;
    int channel_;
    bool motorSet_ = false;

    double actualAcceleration_ = 0.0;
    double acceleration_ = 0.0;
    double velocityMin_ = 0.0;
    double velocityMax_ = 0.0;
    double velocity_ = 0.0;
    double velocityLimit_ = 0.0;
    double positionMin_ = 0.0;
    double positionMax_ = 0.0;
    double currentPosition_ = 0.0;
    double targetPosition_ = 0.0;

    std::vector<void*> listeners_;  // kept for hosts; nothing reads them
};
