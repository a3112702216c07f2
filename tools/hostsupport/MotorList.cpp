#include "tools/hostsupport/MotorList.h"

#include "vexlo/StepperApi.h"

namespace {
constexpr int kLowestIdentifier = -1000;
constexpr int kHighestIdentifier = 100000;
}  // namespace

std::vector<int> ListMotors(StepperApi& stepper) {
    std::vector<int> motors;
    int count = 0;
    stepper.GetMotorCount(&count);
    // The position range is known to the plug-in without asking the device.
    double minimum = 0.0;
    for (int id = kLowestIdentifier; id <= kHighestIdentifier && static_cast<int>(motors.size()) < count; ++id) {
        if (stepper.GetPositionMin(id, &minimum) == 0) motors.push_back(id);
    }
    return motors;
}
