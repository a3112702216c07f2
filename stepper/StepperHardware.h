#pragma once

#include <functional>
#include <memory>
#include <string>

#include "stepper/drivers/GenericStepper.h"

// How the manager creates a board's hardware driver from its Connection, one
// way per Module; tests put boards of their own here.
struct StepperHardware {
    using Create = std::function<std::unique_ptr<GenericStepper>(std::string connection)>;

    Create phidgets;
    Create quintor;
};

// The drivers of the real boards.
StepperHardware DeviceStepperHardware();
