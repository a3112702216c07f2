#pragma once

#include <map>
#include <memory>
#include <vector>

#include "stepper/MotorLocation.h"
#include "stepper/StepperConfig.h"
#include "stepper/StepperController.h"
#include "stepper/StepperDriver.h"
#include "stepper/StepperHardware.h"

// Builds the configured controllers and tells which driver serves a motor
// identifier.
class StepperManager {
public:
    explicit StepperManager(StepperHardware hardware);

    // Appends one controller per record and registers every driver entry's
    // MotorId, a later entry taking an identifier over. Controllers built
    // before an exception stay.
    void Configure(RecordList<StepperControllerConfig> controllers);

    // Null when the identifier is not registered or its controller or
    // channel does not exist.
    StepperDriver* FindDriver(int motorId) const;
    StepperController* FindController(int motorId) const;
    // Distinct registered identifiers, with or without a driver.
    int GetMotorCount() const { return static_cast<int>(motorIndex_.size()); }

private:
    std::unique_ptr<GenericStepper> CreateStepper(const StepperControllerConfig& config) const;
    // Indexes are never negative: Configure counts them up from 0.
    StepperController* ControllerAt(int controllerIndex) const;

    StepperHardware hardware_;
    std::vector<std::unique_ptr<StepperController>> controllers_;  // in configuration order
    std::map<int, MotorLocation> motorIndex_;
};
