#pragma once

#include <map>
#include <memory>
#include <vector>

#include "common/Mutex.h"
#include "stepper/BoardDriverTable.h"
#include "stepper/MotorLocation.h"
#include "stepper/StepperConfig.h"
#include "stepper/StepperController.h"
#include "stepper/StepperDriver.h"

// Builds the configured controllers and tells which driver serves a motor
// identifier.
class StepperManager {
public:
    explicit StepperManager(BoardDriverTable drivers);

    // Appends one controller per record, in record order, and registers every
    // driver entry's MotorId, a later entry taking an identifier over.
    // Controllers built before an exception stay.
    //
    // Every board is asked for before any is waited for, each board getting
    // its full wait from its own request. facadeLock, held on entry and on
    // return, is let go while the boards attach: their attach events come on
    // the Phidgets layer's thread, which a handler calling the facade may be
    // holding up. Nothing of this call is visible before it takes the lock
    // back.
    void Configure(RecordList<StepperControllerConfig> controllers, vexlo::Mutex& facadeLock)
        VEXLO_REQUIRES(facadeLock);

    // Null when the identifier is not registered or its controller or
    // channel does not exist.
    StepperDriver* FindDriver(int motorId) const;
    StepperController* FindController(int motorId) const;
    // Distinct registered identifiers, with or without a driver.
    int GetMotorCount() const { return static_cast<int>(motorIndex_.size()); }

private:
    PendingStepper Request(const StepperControllerConfig& config) const;
    // Indexes are never negative: Configure counts them up from 0.
    StepperController* ControllerAt(int controllerIndex) const;

    BoardDriverTable drivers_;
    std::vector<std::unique_ptr<StepperController>> controllers_;  // in configuration order
    std::map<int, MotorLocation> motorIndex_;
};
