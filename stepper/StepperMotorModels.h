#pragma once

#include <string>

#include "stepper/StepperMotor.h"

// The motors the instrument is built with. They convert alike and differ
// in the current they are rated for.
class StepperMotor_3300 final : public StepperMotor {
public:
    StepperMotor_3300() : StepperMotor("28BYGH102", 1.8, 0.33) {}
};

class StepperMotor_3305 final : public StepperMotor {
public:
    StepperMotor_3305() : StepperMotor("39BYGH013", 1.8, 0.4) {}
};

class StepperMotor_1204 final : public StepperMotor {
public:
    StepperMotor_1204() : StepperMotor("SY20STH30", 1.8, 0.5) {}
};

// The model a MotorType names, compared exactly: "3300", "3305", and the
// 1204 for every other text.
StepperMotorPtr CreateStepperMotor(const std::string& motorType);

// The model whose ranges hold for a motor that has none attached: the models
// convert alike, so what it refuses no model would take.
const StepperMotor& ReferenceStepperMotor();
