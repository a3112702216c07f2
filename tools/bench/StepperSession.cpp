#include "tools/bench/StepperSession.h"

#include "tools/bench/BenchFiles.h"
#include "tools/bench/CameraSession.h"
#include "tools/bench/ConfigLocation.h"
#include "tools/bench/Failure.h"
#include "tools/bench/IdentifierList.h"
#include "tools/bench/MotorList.h"
#include "tools/bench/PluginLibrary.h"
#include "tools/bench/PluginStart.h"

namespace {

constexpr const char* kDefaultName = "stepper.cfg";

// Held here for the rest of the process: the facade is never destroyed.
StepperApi* Facade() {
    static PluginLibrary library(LocateBenchFiles().stepperPlugin);
    static StepperApi* const facade = library.Factory<GetStepperApiFunction>("GetStepperApi")();
    return facade;
}

}  // namespace

StepperSession::StepperSession(const BenchOptions& options) : stepper_(Facade()) {
    // The stepper interface does not tell its search path; both plug-ins
    // search through the same device-access library.
    path_ = StartFromConfig(*stepper_, ConfigName(options.config, kDefaultName), CameraSearchPath(), "stepper");
}

std::vector<int> StepperSession::Motors() { return ListMotors(*stepper_); }

int StepperSession::MotorCount() {
    int count = 0;
    stepper_->GetMotorCount(&count);
    return count;
}

void StepperSession::RequireMotor(int motor) {
    double minimum = 0.0;
    if (stepper_->GetPositionMin(motor, &minimum) == 0) return;
    const std::vector<int> motors = Motors();
    std::string reason =
        "no motor " + std::to_string(motor) + " in " + path_ + "; its motors are " + ListIdentifiers(motors);
    if (static_cast<int>(motors.size()) < MotorCount()) {
        reason += " (" + std::to_string(MotorCount() - static_cast<int>(motors.size())) +
                  " more on controllers without a driver)";
    }
    throw Failure(reason);
}
