#pragma once

#include <string>

struct StepperApi;

// Drives the stepper plug-in as a host would and tells what it sees.
class StepperBench {
public:
    explicit StepperBench(StepperApi& stepper) : stepper_(stepper) {}

    bool Start(const std::string& path);
    void Show(int motor);
    // Engages the motor with a velocity limit and a target, waits at most
    // waitMs for it to arrive, shows the motor, and disengages it.
    void Run(int motor, double rpm, double targetRevolutions, int waitMs);

private:
    StepperApi& stepper_;
};
