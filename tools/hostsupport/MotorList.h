#pragma once

#include <vector>

struct StepperApi;

// The motors the plug-in can drive, in ascending order. The interface counts
// motors but does not list them, so identifiers are looked for in a range
// that holds those of every configuration we know.
std::vector<int> ListMotors(StepperApi& stepper);
