#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "tools/bench/BenchOptions.h"
#include "tools/bench/MotorState.h"
#include "tools/bench/StepperSession.h"

// The stepper plug-in shared by the requests of every browser: one lock for
// every call on the facade. Moves do not wait for the motor; the page
// follows it through the state. It remembers the motors it set moving so
// that they can be stopped when the bench ends.
class LiveMotors {
public:
    explicit LiveMotors(const BenchOptions& options);

    struct Reading {
        MotorState state;
        bool engaged = false;  // as the bench last switched it; a start disengages every motor
    };
    std::vector<Reading> Read();
    std::vector<int> Motors() const { return motors_; }

    // Each is a Failure naming the motor and the value when the plug-in
    // refuses, or the motor is not one of the plug-in's.
    void Move(int motor, double target, double velocity);
    // Runs the motor at the velocity (negative: backwards) until stopped or
    // the end of its range.
    void Jog(int motor, double velocity);
    void Stop(int motor);
    void Engage(int motor);
    void Disengage(int motor);

    // A velocity limit of 0 for every motor the bench set moving.
    void StopMoved();

private:
    void Require(int motor);

    std::mutex lock_;
    StepperSession session_;
    std::vector<int> motors_;
    std::set<int> engaged_;
    std::set<int> moved_;
};
