#pragma once

#include <memory>

#include "common/ConfigTree.h"
#include "stepper/StepperConfig.h"

// Reads one child of "Controllers" as ConfigFile::Load hands it over. Texts
// are kept exactly as written; the first missing key or bad integer, in the
// order Connection, Module, Drivers and per driver MotorId, MotorType,
// DriverId, ends the load with the tree library's error.
std::unique_ptr<StepperControllerConfig> ReadStepperControllerConfig(const ConfigTree& entry);
