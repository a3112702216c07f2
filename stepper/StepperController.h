#pragma once

#include <memory>
#include <vector>

#include "stepper/StepperDriver.h"
#include "stepper/drivers/GenericStepper.h"

// One configured controller: its board and a motor driver for every channel
// the board reported when it was created.
class StepperController {
public:
    // Creates and refreshes one driver per channel. A null stepper stands for
    // a controller whose Module names no hardware driver: it has no channels.
    explicit StepperController(std::unique_ptr<GenericStepper> stepper);

    GenericStepper* Stepper() const { return stepper_.get(); }
    int MotorCount() const { return static_cast<int>(drivers_.size()); }
    // The driver of the channel, or null when the board has no such channel.
    StepperDriver* Driver(int channel) const;

private:
    std::unique_ptr<GenericStepper> stepper_;
    std::vector<std::unique_ptr<StepperDriver>> drivers_;  // element i serves channel i
};
