/*
 * Serves the host's stepper operations: each takes the facade's lock, and those for one motor then
 * look up its driver by identifier and call it. Get, Set and Act share that lookup and receive the
 * driver method as a member pointer; AddListener and IsMoving do it themselves. Start hands the
 * manager's Configure and ResetPass to the shared start routine, and no identifier is known until
 * Configure has registered it. As the lock is not recursive, code that holds it has to use the
 * private helpers instead of the public operations.
 */
#include "stepper/StepperImpl.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "common/StartSequence.h"
#include "stepper/StepperConfigEntry.h"

namespace {

constexpr const char* kDefaultConfigFile = "stepper.cfg";
// rev/min²: one revolution per second squared.
constexpr double kResetAcceleration = 3600.0;

using Lock = vexlo::ScopedLock<vexlo::Mutex>;

}  // namespace

// Only stores the driver table; boards are requested when the manager is configured.
StepperImpl::StepperImpl(BoardDriverTable drivers, ConfigUtils* utils)
    : configFile_{std::string(), utils}, manager_(std::make_unique<StepperManager>(std::move(drivers))) {}

// Writes to value only when a driver is found, so the caller's variable keeps its content when the
// answer is 1. The pointer is not tested for null.
int StepperImpl::Get(int id, double* value, Getter get) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    *value = (driver->*get)();
    return 0;
}

int StepperImpl::Set(int id, double value, Setter set) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    // 1 means "no such motor" to a host; a value refused as undefined for the
    // board answers 0 and changes nothing, as one the board itself refuses does.
    (driver->*set)(value);
    return 0;
}

// The actions return nothing, so 0 tells only that a driver was found and called.
int StepperImpl::Act(int id, Action action) {
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    (driver->*action)();
    return 0;
}

int StepperImpl::SetConfigPath(std::string path) {
    const Lock lock(mutex_);
    // The path is stored unchecked; no file is opened here.
    configFile_.path = std::move(path);
    return 0;
}

int StepperImpl::FindConfigFile(std::string name) {
    const Lock lock(mutex_);
    return configFile_.Find(std::move(name)) ? 0 : 1;
}

int StepperImpl::Start() {
    // Configure gives this lock up while boards attach, so operations from other threads can run
    // in the middle of a start. State read before that point may have changed after it.
    const Lock lock(mutex_);
    // Both run within this call, under the lock, which the analysis cannot
    // follow into a callback.
    return StartFromConfigFile(
        configFile_, kDefaultConfigFile, "Failed to start Stepper manager.\n", ReadStepperControllerEntry,
        [this](auto records) VEXLO_NO_THREAD_SAFETY_ANALYSIS { manager_->Configure(std::move(records), mutex_); },
        [this]() VEXLO_NO_THREAD_SAFETY_ANALYSIS { ResetPass(); });
}

int StepperImpl::ResetMotors() {
    const Lock lock(mutex_);
    // Calling the public Disengage or setters here would lock mutex_ a second time on the same
    // thread.
    ResetPass();
    return 0;
}

// The facade's own operations, as a host would call them.
void StepperImpl::ResetPass() {
    const int count = manager_->GetMotorCount();
    // With three registered identifiers the loop visits 1, 2 and 3. One without a driver only
    // yields a 1, which is dropped, and the pass goes on.
    for (int id = 1; id <= count; ++id) {
        // Comes first so that the motor is released before its position and target are rewritten.
        // Both then stand at 0, and the velocity limit of 0 keeps a motor engaged later from
        // turning until the host raises it.
        Act(id, &StepperDriver::Disengage);
        Set(id, 0.0, &StepperDriver::SetCurrentPosition);
        Set(id, 0.0, &StepperDriver::SetTargetPosition);
        Set(id, 0.0, &StepperDriver::SetVelocityLimit);
        // In the host's unit, 1 rev/s² is 60 rev/min gained each second, and so 60 × 60 = 3600
        // rev/min².
        Set(id, kResetAcceleration, &StepperDriver::SetAcceleration);
    }
}

// Counts identifiers, not working motors: one configured for channel 7 of a four-channel board is
// included, though the operations on it answer 1.
int StepperImpl::GetMotorCount(int* count) {
    const Lock lock(mutex_);
    *count = manager_->GetMotorCount();
    return 0;
}

int StepperImpl::GetAcceleration(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetAcceleration);
}

int StepperImpl::SetAcceleration(int id, double value) {
    const Lock lock(mutex_);
    return Set(id, value, &StepperDriver::SetAcceleration);
}

int StepperImpl::GetActualAcceleration(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetActualAcceleration);
}

// Answers the limit stored when the model was attached, so a host can call it often without device
// traffic.
int StepperImpl::GetVelocityMax(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetVelocityMax);
}

int StepperImpl::GetVelocityLimit(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetVelocityLimit);
}

int StepperImpl::SetVelocityLimit(int id, double value) {
    const Lock lock(mutex_);
    return Set(id, value, &StepperDriver::SetVelocityLimit);
}

int StepperImpl::GetVelocity(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetVelocity);
}

int StepperImpl::AddListener(int id, void* handle) {
    const Lock lock(mutex_);
    // Looked up here because a void* argument fits none of the member pointer types that Get, Set
    // and Act take.
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    driver->AddListener(handle);
    return 0;
}

int StepperImpl::GetPositionMin(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetPositionMin);
}

int StepperImpl::GetPositionMax(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetPositionMax);
}

int StepperImpl::GetTargetPosition(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetTargetPosition);
}

int StepperImpl::SetTargetPosition(int id, double value) {
    const Lock lock(mutex_);
    // The driver's verdict is dropped in Set, so a host learns of a refused target only by reading
    // the target back.
    return Set(id, value, &StepperDriver::SetTargetPosition);
}

int StepperImpl::GetCurrentPosition(int id, double* value) {
    const Lock lock(mutex_);
    return Get(id, value, &StepperDriver::GetCurrentPosition);
}

int StepperImpl::SetCurrentPosition(int id, double value) {
    const Lock lock(mutex_);
    return Set(id, value, &StepperDriver::SetCurrentPosition);
}

int StepperImpl::Engage(int id) {
    const Lock lock(mutex_);
    return Act(id, &StepperDriver::Engage);
}

int StepperImpl::Disengage(int id) {
    const Lock lock(mutex_);
    return Act(id, &StepperDriver::Disengage);
}

int StepperImpl::IsMoving(int id, bool* moving) {
    const Lock lock(mutex_);
    // Follows Get's pattern for a bool: moving is written only when a driver exists. The state is
    // not cached, so each successful call asks the board.
    StepperDriver* driver = manager_->FindDriver(id);
    if (driver == nullptr) return 1;
    *moving = driver->IsMoving();
    return 0;
}
