/*
 * Builds one driver per board channel and hands them out by channel number. The drivers hold a
 * plain pointer to the board that the controller owns, so they must not outlive it.
 */
#include "stepper/StepperController.h"

StepperController::StepperController(std::unique_ptr<GenericStepper> stepper) : stepper_(std::move(stepper)) {
    const int motorCount = stepper_ ? stepper_->GetMotorCount() : 0;
    for (int channel = 0; channel < motorCount; ++channel) {
        auto driver = std::make_unique<StepperDriver>(stepper_.get(), channel);
        driver->Refresh();
        drivers_.push_back(std::move(driver));
    }
}

StepperDriver* StepperController::Driver(int channel) const {
    // Negative channels compare as large unsigned numbers.
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(channel));
    // Channel -1 becomes 4294967295, which fails the same test as a channel past the end.
    return index < drivers_.size() ? drivers_[index].get() : nullptr;
}
