/*
 * Supplies one factory per board kind; each call builds a new driver from the connection text and
 * hands over ownership.
 */
#include "stepper/StepperHardware.h"

#include "stepper/drivers/PhidgetsStepper.h"
#include "stepper/drivers/QuintorStepper.h"

StepperHardware DeviceStepperHardware() {
    return {
        [](std::string connection) { return std::make_unique<PhidgetsStepper>(std::move(connection)); },
        [](std::string connection) { return std::make_unique<QuintorStepper>(std::move(connection)); },
    };
}
