#include "stepper/StepperManager.h"

#include <exception>
#include <utility>

StepperManager::StepperManager(BoardDriverTable drivers) : drivers_(std::move(drivers)) {}

PendingStepper StepperManager::Request(const StepperControllerConfig& config) const {
    const auto driver = drivers_.byModule.find(config.Module);
    if (driver != drivers_.byModule.end()) return driver->second(config.Connection);
    // No hardware driver: the controller still takes its place, without
    // channels, so the indexes of the controllers after it stay right.
    return {};
}

void StepperManager::Configure(RecordList<StepperControllerConfig> controllers, vexlo::Mutex& facadeLock) {
    // A board that cannot be built ends the requests; the controllers before
    // it are built all the same, as if they had been built one by one.
    std::vector<PendingStepper> boards;
    std::exception_ptr failure;
    try {
        for (const auto& config : controllers) boards.push_back(Request(*config));
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const vexlo::ScopedUnlock waiting(facadeLock);
        for (PendingStepper& board : boards) {
            if (board.awaitReady) board.awaitReady();
        }
    }
    // Counts from 0 on every call: entries of a second configuration point
    // at the controllers of the first. Boards left over when building fails
    // close with the lock held: closing waits for their running handlers,
    // and as nothing outside this call knows them, none of those calls the
    // facade.
    for (std::size_t index = 0; index < boards.size(); ++index) {
        const StepperControllerConfig& config = *controllers[index];
        auto controller = std::make_unique<StepperController>(std::move(boards[index].stepper));
        for (const auto& driverConfig : config.Drivers) {
            if (StepperDriver* driver = controller->Driver(driverConfig->DriverId)) {
                driver->SetMotor(driverConfig->MotorId, driverConfig->MotorType);
            }
            motorIndex_[driverConfig->MotorId] = {driverConfig->DriverId, static_cast<int>(index)};
        }
        controllers_.push_back(std::move(controller));
    }
    if (failure) std::rethrow_exception(failure);
}

StepperController* StepperManager::ControllerAt(int controllerIndex) const {
    const auto index = static_cast<std::size_t>(controllerIndex);
    return index < controllers_.size() ? controllers_[index].get() : nullptr;
}

StepperController* StepperManager::FindController(int motorId) const {
    const auto entry = motorIndex_.find(motorId);
    return entry == motorIndex_.end() ? nullptr : ControllerAt(entry->second.controllerIndex);
}

StepperDriver* StepperManager::FindDriver(int motorId) const {
    const auto entry = motorIndex_.find(motorId);
    if (entry == motorIndex_.end()) return nullptr;
    StepperController* controller = ControllerAt(entry->second.controllerIndex);
    return controller ? controller->Driver(entry->second.driverIndex) : nullptr;
}
