#pragma once

#include "stepper/drivers/GenericStepper.h"

// A handler added with AddVelocityChangeHandler: called with its userData.
struct VelocityChangeHandler {
    VelocityChangeCallback callback;
    void* userData;
};
