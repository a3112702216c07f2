#pragma once

#include <cstdio>

struct StepperApi;

// What the plug-in tells about one motor, in revolutions, rpm and rpm².
struct MotorState {
    int motor = 0;
    double position = 0.0;
    double target = 0.0;
    double positionMin = 0.0;
    double positionMax = 0.0;
    double velocity = 0.0;
    double velocityLimit = 0.0;
    double velocityMax = 0.0;
    double acceleration = 0.0;
    bool moving = false;

    // Motors of a controller that moves by velocity only report no range.
    bool HasPositionRange() const { return positionMax > positionMin; }
};

MotorState ReadMotor(StepperApi& stepper, int motor);
void PrintMotor(const MotorState& state, std::FILE* out);
