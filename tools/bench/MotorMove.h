#pragma once

#include <string>

struct StepperApi;

struct MoveRequest {
    int motor = 0;
    double target = 0.0;           // revolutions
    double velocity = 60.0;        // rpm
    double acceleration = 3600.0;  // rpm²
    double timeoutSeconds = 30.0;
};

struct MoveOutcome {
    bool stopped = false;  // false: the timeout passed first, or an interrupt came
    bool interrupted = false;
    double position = 0.0;
    double velocity = 0.0;
    double seconds = 0.0;
};

// "motor 2 at 1.5000 rev, 0.00 rpm after 1.23 s"
std::string Where(int motor, const MoveOutcome& outcome);

// Ends a command on the outcome of a move or a run: prints where the motor
// stopped, or throws a Failure saying that it was interrupted or did not stop
// within the timeout, which left its velocity limit at 0.
void ReportStop(int motor, const MoveOutcome& outcome, const std::string& stoppedNote);

// Engages the motor and sends it to the target, showing its position and
// velocity until it stops or the timeout passes; a motor still moving then is
// given a velocity limit of 0, as is one whose move an interrupt (Ctrl-C) or
// a termination request cuts short. A value the plug-in refuses, or a target the
// motor cannot reach, is a Failure.
MoveOutcome MoveMotor(StepperApi& stepper, const MoveRequest& request);

// For a motor that moves by velocity only: engages it, runs it at the
// velocity for the given time, showing its velocity, then brings the limit
// back to 0 and waits (at most timeoutSeconds) until it stops.
MoveOutcome SpinMotor(StepperApi& stepper, int motor, double velocity, double seconds, double timeoutSeconds);
