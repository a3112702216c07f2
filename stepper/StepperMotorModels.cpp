#include "stepper/StepperMotorModels.h"

namespace {

template <class Model>
StepperMotorPtr Create() {
    return StepperMotorPtr(new Model, {[](StepperMotor* motor) { delete static_cast<Model*>(motor); }});
}

}  // namespace

StepperMotorPtr CreateStepperMotor(int modelCode) {
    switch (modelCode) {
        case 0:
            return Create<StepperMotor_3300>();
        case 1:
            return Create<StepperMotor_3305>();
        case 2:
            return Create<StepperMotor_1204>();
        default:
            return nullptr;
    }
}
