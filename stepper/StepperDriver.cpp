/*
 * Converts between the host's units and the board's for one motor channel, and caches rates and
 * positions. These go through four helpers, which receive the board method, and for rates also the
 * model's conversion, as member pointers. The flag motorSet_ decides whether board readings reach
 * the caches and whether rate and position setters write to the board. SetMotor raises it once and
 * then runs Refresh, which works through the same getters and setters as a host's call.
 */
#include "stepper/StepperDriver.h"

#include "stepper/StepperMotorModels.h"

namespace {

// Whether a device value truncates into a signed 32-bit field, the narrowest
// a board takes velocity limits and accelerations in. NaN fails both tests.
bool FitsInt32(double device) { return device > -2147483649.0 && device < 2147483648.0; }

}  // namespace

StepperDriver::StepperDriver(GenericStepper* stepper, int channel) : stepper_(stepper), channel_(channel) {}

double StepperDriver::CachedRate(double& cache, ReadRate read, RateConversion fromDevice) {
    const double device = (stepper_->*read)(channel_);
    // The model is reached through get() because standard smart pointers offer no ->* operator.
    if (motorSet_) cache = (motor_.get()->*fromDevice)(device);
    return cache;
}

double StepperDriver::CachedPosition(double& cache, ReadPosition read) {
    const std::int64_t device = (stepper_->*read)(channel_);
    if (motorSet_) cache = motor_->FromDevicePosition(device);
    return cache;
}

// The model may be dereferenced only once motorSet_ is true; SetMotor creates it before raising
// the flag.
const StepperMotor& StepperDriver::Ranges() const { return motorSet_ ? *motor_ : ReferenceStepperMotor(); }

bool StepperDriver::StoreRate(double value, double& cache, RateConversion toDevice, WriteRate write) {
    const double device = (Ranges().*toDevice)(value);
    // Tested before board or cache is touched. A device value of 2147483647.9 passes, since it
    // truncates to 2147483647; 2147483648.0 is refused.
    if (!FitsInt32(device)) return false;
    if (motorSet_) (stepper_->*write)(channel_, device);
    // Keeps the value asked for, as the write reports nothing back. With a model attached, the
    // next read replaces it with the board's own figure.
    cache = value;
    return true;
}

bool StepperDriver::StorePosition(double value, double& cache, WritePosition write) {
    // Has to come before ToDevicePosition: in C++, converting a double that is out of range to a
    // 64-bit integer is undefined.
    if (!Ranges().FitsDevicePosition(value)) return false;
    if (motorSet_) (stepper_->*write)(channel_, motor_->ToDevicePosition(value));
    cache = value;
    return true;
}

double StepperDriver::GetCurrentLimit() { return stepper_->GetCurrentLimit(channel_); }

void StepperDriver::SetCurrentLimit(double amperes) { stepper_->SetCurrentLimit(channel_, amperes); }

double StepperDriver::GetActualAcceleration() {
    return CachedRate(actualAcceleration_, &GenericStepper::GetActualAcceleration,
                      &StepperMotor::FromDeviceAcceleration);
}

double StepperDriver::GetAcceleration() {
    return CachedRate(acceleration_, &GenericStepper::GetAcceleration, &StepperMotor::FromDeviceAcceleration);
}

bool StepperDriver::SetAcceleration(double revolutionsPerMinute2) {
    return StoreRate(revolutionsPerMinute2, acceleration_, &StepperMotor::ToDeviceAcceleration,
                     &GenericStepper::SetAcceleration);
}

// This and the other three minimum and maximum getters return what SetMotor stored, without asking
// the board; they give 0.0 until a model is attached.
double StepperDriver::GetVelocityMin() { return velocityMin_; }

double StepperDriver::GetVelocityMax() { return velocityMax_; }

double StepperDriver::GetVelocity() {
    return CachedRate(velocity_, &GenericStepper::GetVelocity, &StepperMotor::FromDeviceVelocity);
}

double StepperDriver::GetVelocityLimit() {
    return CachedRate(velocityLimit_, &GenericStepper::GetVelocityLimit, &StepperMotor::FromDeviceVelocity);
}

bool StepperDriver::SetVelocityLimit(double revolutionsPerMinute) {
    return StoreRate(revolutionsPerMinute, velocityLimit_, &StepperMotor::ToDeviceVelocity,
                     &GenericStepper::SetVelocityLimit);
}

double StepperDriver::GetPositionMin() { return positionMin_; }

double StepperDriver::GetPositionMax() { return positionMax_; }

double StepperDriver::GetCurrentPosition() {
    return CachedPosition(currentPosition_, &GenericStepper::GetCurrentPosition);
}

bool StepperDriver::SetCurrentPosition(double revolutions) {
    return StorePosition(revolutions, currentPosition_, &GenericStepper::SetCurrentPosition);
}

double StepperDriver::GetTargetPosition() {
    return CachedPosition(targetPosition_, &GenericStepper::GetTargetPosition);
}

bool StepperDriver::SetTargetPosition(double revolutions) {
    return StorePosition(revolutions, targetPosition_, &GenericStepper::SetTargetPosition);
}

bool StepperDriver::IsMoving() { return stepper_->IsMoving(channel_); }

void StepperDriver::Engage() { stepper_->Engage(channel_); }

void StepperDriver::Disengage() { stepper_->Disengage(channel_); }

void StepperDriver::SetMotor(int motorId, const std::string& motorType) {
    // The first model and identifier stay: after SetMotor(3, "3300"), a call of SetMotor(5,
    // "3305") leaves MotorId() at 3 and only refreshes the channel.
    if (!motorSet_) {
        motor_ = CreateStepperMotor(motorType);
        stepper_->SetCurrentLimit(channel_, motor_->RatedCurrent());
        motorId_ = motorId;
        // Has to be raised before Refresh, whose rate and position setters would otherwise fill
        // the caches and send nothing to the board.
        motorSet_ = true;
        // The board's limits are read once, here.
        velocityMin_ = motor_->FromDeviceVelocity(stepper_->GetVelocityMin(channel_));
        velocityMax_ = motor_->FromDeviceVelocity(stepper_->GetVelocityMax(channel_));
        positionMin_ = motor_->FromDevicePosition(stepper_->GetPositionMin(channel_));
        positionMax_ = motor_->FromDevicePosition(stepper_->GetPositionMax(channel_));
    }
    Refresh();
}

void StepperDriver::Refresh() {
    Disengage();
    // Makes the acceleration the board reports its new setting. The getter that follows is called
    // for its side effect: it replaces the cached request with the value the board then holds.
    SetAcceleration(GetActualAcceleration());
    GetAcceleration();
    // A disengaged motor normally measures 0, so it cannot run off on engage.
    SetVelocityLimit(GetVelocity());
    GetVelocityLimit();
    SetCurrentPosition(0.0);
    // Follows the zeroing, so the target equals the position just read back. An old target of 5
    // revolutions would otherwise remain, and engaging could drive the motor towards it.
    SetTargetPosition(GetCurrentPosition());
    GetTargetPosition();
    IsMoving();
}

// Handles are stored as given, null and duplicates included, and are not freed here.
void StepperDriver::AddListener(void* handle) { listeners_.push_back(handle); }
