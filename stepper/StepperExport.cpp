#include "vexlo/StepperApi.h"
#include "stepper/StepperDrivers.h"
#include "stepper/StepperImpl.h"

// The facade is never destroyed: hosts keep it until the process ends.
extern "C" [[gnu::visibility("default")]] StepperApi* GetStepperApi() {
    return new StepperImpl(StepperDrivers::Vendor());
}
