/*
 * Builds motor models from type text and pairs each with a deleter that casts back to the created
 * class, because the base destructor is protected and non-virtual.
 */
#include "stepper/StepperMotorModels.h"

namespace {

template <class Model>
StepperMotorPtr Create() {
    return StepperMotorPtr(new Model, {[](StepperMotor* motor) { delete static_cast<Model*>(motor); }});
}

}  // namespace

StepperMotorPtr CreateStepperMotor(const std::string& motorType) {
    if (motorType == "3300") return Create<StepperMotor_3300>();
    if (motorType == "3305") return Create<StepperMotor_3305>();
    return Create<StepperMotor_1204>();
}

const StepperMotor& ReferenceStepperMotor() {
    static const StepperMotor_1204 motor;
    return motor;
}
