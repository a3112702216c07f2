#pragma once

#include <chrono>
#include <set>
#include <vector>

#include "common/Mutex.h"
#include "tools/bench/BenchOptions.h"
#include "tools/bench/MotorState.h"
#include "tools/bench/StepperSession.h"
#include "tools/bench/live/PluginWorker.h"

// The stepper plug-in, called by its own worker alone: the browsers' changes
// are its jobs, and between them, while a page reads them, it reads every
// motor ten times a second. Nothing here waits on the camera. Moves do not wait for the
// motor; the page follows it through the readings. It remembers the motors
// it set moving so that they can be stopped when the bench ends.
class LiveMotors {
public:
    explicit LiveMotors(const BenchOptions& options);
    ~LiveMotors();
    LiveMotors(const LiveMotors&) = delete;
    LiveMotors& operator=(const LiveMotors&) = delete;

    struct Reading {
        MotorState state;
        bool engaged = false;  // as the bench last switched it; a start disengages every motor
    };
    // The readings as the worker last took them.
    std::vector<Reading> Read() const;
    std::vector<int> Motors() const { return motors_; }

    PluginWorker& Worker() { return worker_; }
    // For the worker's jobs. Each is a Failure naming the motor and the value
    // when the plug-in refuses, or the motor is not one of the plug-in's.
    void Move(int motor, double target, double velocity);
    // Runs the motor at the velocity (negative: backwards) until stopped or
    // the end of its range.
    void Jog(int motor, double velocity);
    void Stop(int motor);
    void Engage(int motor);
    void Disengage(int motor);

    // Renews the readings: a job after its change does.
    void Refresh();

    // Ends the worker, then gives every motor the bench set moving a
    // velocity limit of 0.
    void StopMoved();

private:
    void Require(int motor);
    std::vector<Reading> TakeReadings();
    void RefreshWhileAsked();

    StepperSession session_;
    const std::vector<int> motors_;
    std::set<int> engaged_;
    std::set<int> moved_;

    // The worker writes the readings, the server's thread reads them.
    mutable vexlo::Mutex readingsLock_;
    std::vector<Reading> readings_ VEXLO_GUARDED_BY(readingsLock_);
    // When the readings were last read.
    mutable std::chrono::steady_clock::time_point asked_ VEXLO_GUARDED_BY(readingsLock_);

    PluginWorker worker_;  // last: its thread starts once the rest is built
};
