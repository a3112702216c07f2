/*
 * Turns one controller's configuration tree into a record, field by field in the order that
 * decides which error is reported first. A throw part-way discards the unfinished record.
 */
#include "stepper/StepperConfigEntry.h"

#include "common/ConfigKeys.h"
#include "stepper/StepperConfigKeys.h"

using namespace ConfigTreeAccess;

std::unique_ptr<StepperControllerConfig> ReadStepperControllerEntry(const ConfigTree& entry) {
    auto controller = std::make_unique<StepperControllerConfig>();
    controller->Connection = Text(entry, ConfigKeys::Connection);
    controller->Module = Text(entry, ConfigKeys::Module);
    for (const auto& child : Child(entry, ConfigKeys::Drivers)) {
        // Only the value is used; the child's key is ignored, so drivers are taken in tree order
        // whatever they are called.
        const ConfigTree& node = child.second;
        auto driver = std::make_unique<DriverConfig>();
        driver->MotorId = Integer(node, StepperConfigKeys::MotorId);
        driver->MotorType = Text(node, StepperConfigKeys::MotorType);
        driver->DriverId = Integer(node, ConfigKeys::DriverId);
        controller->Drivers.push_back(std::move(driver));
    }
    return controller;
}
