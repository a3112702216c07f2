#include "stepper/StepperImpl.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "common/StartPolicy.h"
#include "stepper/StepperConfigReader.h"

namespace {

constexpr const char* kDefaultConfigFile = "stepper.cfg";

}  // namespace

StepperImpl::StepperImpl(StepperHardware hardware)
    : configFile_{std::string(), GetConfigUtils()},
      manager_(std::make_unique<StepperManager>(std::move(hardware))) {}

int StepperImpl::Get(int id, double* value, Getter get) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    *value = (driver->*get)();
    return 0;
}

int StepperImpl::Set(int id, double value, Setter set) {
    StepperDriver* driver = manager_->FindDriver(id);
    // A refused value answers 1 too: the host must learn that nothing moved.
    return driver != nullptr && (driver->*set)(value) ? 0 : 1;
}

int StepperImpl::SetConfigPath(std::string path) {
    configFile_.path = std::move(path);
    return 0;
}

int StepperImpl::FindConfigFile(std::string name) {
    std::string found = configFile_.FindFile(std::move(name));
    if (found.empty()) return 1;
    configFile_.path = std::move(found);
    return 0;
}

int StepperImpl::Start() {
    return StartFromConfigFile(
        configFile_, kDefaultConfigFile, "Failed to start Stepper manager.\n", ReadStepperControllerConfig,
        [this](auto records) { manager_->Configure(std::move(records)); }, [this] { ResetMotors(); });
}

int StepperImpl::ResetMotors() {
    const int count = manager_->GetMotorCount();
    for (int id = 1; id <= count; ++id) {
        Disengage(id);
        SetCurrentPosition(id, 0.0);
        SetTargetPosition(id, 0.0);
        SetVelocityLimit(id, 0.0);
        SetAcceleration(id, 3600.0);
    }
    return 0;
}

int StepperImpl::GetMotorCount(int* count) {
    *count = manager_->GetMotorCount();
    return 0;
}

int StepperImpl::GetAcceleration(int id, double* value) { return Get(id, value, &StepperDriver::GetAcceleration); }

int StepperImpl::SetAcceleration(int id, double value) { return Set(id, value, &StepperDriver::SetAcceleration); }

int StepperImpl::GetActualAcceleration(int id, double* value) {
    return Get(id, value, &StepperDriver::GetActualAcceleration);
}

int StepperImpl::GetVelocityMax(int id, double* value) { return Get(id, value, &StepperDriver::GetVelocityMax); }

int StepperImpl::GetVelocityLimit(int id, double* value) { return Get(id, value, &StepperDriver::GetVelocityLimit); }

int StepperImpl::SetVelocityLimit(int id, double value) { return Set(id, value, &StepperDriver::SetVelocityLimit); }

int StepperImpl::GetVelocity(int id, double* value) { return Get(id, value, &StepperDriver::GetVelocity); }

int StepperImpl::AddListener(int id, void* handle) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    driver->AddListener(handle);
    return 0;
}

int StepperImpl::GetPositionMin(int id, double* value) { return Get(id, value, &StepperDriver::GetPositionMin); }

int StepperImpl::GetPositionMax(int id, double* value) { return Get(id, value, &StepperDriver::GetPositionMax); }

int StepperImpl::GetTargetPosition(int id, double* value) {
    return Get(id, value, &StepperDriver::GetTargetPosition);
}

int StepperImpl::SetTargetPosition(int id, double value) { return Set(id, value, &StepperDriver::SetTargetPosition); }

int StepperImpl::GetCurrentPosition(int id, double* value) {
    return Get(id, value, &StepperDriver::GetCurrentPosition);
}

int StepperImpl::SetCurrentPosition(int id, double value) {
    return Set(id, value, &StepperDriver::SetCurrentPosition);
}

int StepperImpl::Engage(int id) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    driver->Engage();
    return 0;
}

int StepperImpl::Disengage(int id) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    driver->Disengage();
    return 0;
}

int StepperImpl::IsMoving(int id, bool* moving) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    *moving = driver->IsMoving();
    return 0;
}
