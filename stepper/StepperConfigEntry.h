#pragma once

#include <memory>

#include "common/ConfigTree.h"
#include "stepper/StepperConfig.h"

// One controller entry of "stepper.cfg". Texts are kept exactly as written;
// the first missing key or bad integer, in the order Connection, Module,
// Drivers and per driver MotorId, MotorType, DriverId, raises the tree
// library's error.
std::unique_ptr<StepperControllerConfig> ReadStepperControllerEntry(const ConfigTree& entry);
