#include "stepper/BoardDriverTable.h"
#include "stepper/StepperImpl.h"
#include "vexlo/StepperApi.h"

// The facade is never destroyed: hosts keep it until the process ends.
extern "C" [[gnu::visibility("default")]] StepperApi* GetStepperApi() {
    return new StepperImpl(BoardDriverTable::Vendor());
}
