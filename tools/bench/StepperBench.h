#pragma once

#include <functional>
#include <string>

struct StepperApi;

// Drives the stepper plug-in as a host would and tells what it sees.
class StepperBench {
public:
    explicit StepperBench(StepperApi& stepper) : stepper_(stepper) {}

    bool Start(const std::string& path);
    void Show(int motor);
    // Lets time pass on the instrument's side.
    using Clock = std::function<void(double seconds)>;

    // Engages the motor with a velocity limit and a target, lets the time
    // pass, shows the motor, and disengages it.
    void Run(int motor, double rpm, double targetRevolutions, int waitMs, const Clock& advance);

private:
    StepperApi& stepper_;
};
