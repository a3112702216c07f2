#include "stepper/StepperManager.h"

#include <string>
#include <utility>

namespace {

// Model codes of CreateStepperMotor; every MotorType not listed is a 1204.
int ModelCode(const std::string& motorType) {
    if (motorType == "3300") return 0;
    if (motorType == "3305") return 1;
    return 2;
}

}  // namespace

StepperManager::StepperManager(StepperHardware hardware) : hardware_(std::move(hardware)) {}

std::unique_ptr<GenericStepper> StepperManager::CreateStepper(const StepperControllerConfig& config) const {
    if (config.Module == "Phidgets") return hardware_.phidgets(config.Connection);
    if (config.Module == "Quintor") return hardware_.quintor(config.Connection);
    // No hardware driver: the controller still takes its place, without
    // channels, so the indexes of the controllers after it stay right.
    return nullptr;
}

void StepperManager::Configure(RecordList<StepperControllerConfig> controllers) {
    // Counts from 0 on every call: entries of a second configuration point
    // at the controllers of the first.
    int controllerIndex = 0;
    for (const auto& config : controllers) {
        auto controller = std::make_unique<StepperController>(CreateStepper(*config));
        for (const auto& driverConfig : config->Drivers) {
            if (StepperDriver* driver = controller->Driver(driverConfig->DriverId)) {
                driver->SetMotor(driverConfig->MotorId, ModelCode(driverConfig->MotorType));
            }
            motorIndex_[driverConfig->MotorId] = {driverConfig->DriverId, controllerIndex};
        }
        controllers_.push_back(std::move(controller));
        ++controllerIndex;
    }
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
