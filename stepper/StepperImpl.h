#pragma once

#include <memory>
#include <string>

#include "common/ConfigFile.h"
#include "common/Mutex.h"
#include "stepper/BoardDriverTable.h"
#include "stepper/StepperManager.h"
#include "vexlo/StepperApi.h"

// The facade behind StepperApi: resolves motor identifiers through its
// manager and forwards to the motor's driver.
//
// Hosts may call it from several threads, the Phidgets layer's event thread
// included (docs/threads.md): one lock, not recursive, serialises the
// operations. Start lets go of it while the boards attach (see
// StepperManager::Configure); no operation calls back into the host.
class StepperImpl final : public StepperApi {
public:
    // utils reads, writes and searches the configuration (not owned).
    explicit StepperImpl(BoardDriverTable drivers, ConfigUtils* utils = GetConfigUtils());

    int SetConfigPath(std::string path) override;
    int FindConfigFile(std::string name) override;
    int Start() override;
    int ResetMotors() override;
    int GetMotorCount(int* count) override;
    int GetAcceleration(int id, double* value) override;
    int SetAcceleration(int id, double value) override;
    int GetActualAcceleration(int id, double* value) override;
    int GetVelocityMax(int id, double* value) override;
    int GetVelocityLimit(int id, double* value) override;
    int SetVelocityLimit(int id, double value) override;
    int GetVelocity(int id, double* value) override;
    int AddListener(int id, void* handle) override;
    int GetPositionMin(int id, double* value) override;
    int GetPositionMax(int id, double* value) override;
    int GetTargetPosition(int id, double* value) override;
    int SetTargetPosition(int id, double value) override;
    int GetCurrentPosition(int id, double* value) override;
    int SetCurrentPosition(int id, double value) override;
    int Engage(int id) override;
    int Disengage(int id) override;
    int IsMoving(int id, bool* moving) override;

    // For tests, which call no operation meanwhile.
    const std::string& ConfigPath() const VEXLO_NO_THREAD_SAFETY_ANALYSIS { return configFile_.path; }
    const StepperManager& Manager() const VEXLO_NO_THREAD_SAFETY_ANALYSIS { return *manager_; }

private:
    using Getter = double (StepperDriver::*)();
    using Setter = bool (StepperDriver::*)(double);
    using Action = void (StepperDriver::*)();

    // These expect the lock held.
    void ResetPass() VEXLO_REQUIRES(mutex_);
    int Get(int id, double* value, Getter get) VEXLO_REQUIRES(mutex_);
    int Set(int id, double value, Setter set) VEXLO_REQUIRES(mutex_);
    int Act(int id, Action action) VEXLO_REQUIRES(mutex_);

    ConfigFile configFile_ VEXLO_GUARDED_BY(mutex_);
    std::unique_ptr<StepperManager> manager_ VEXLO_PT_GUARDED_BY(mutex_);
    vexlo::Mutex mutex_;
};
