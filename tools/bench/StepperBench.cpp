/*
 * Exercises a stepper plug-in directly and prints what it answers. Start loads a configuration and
 * lists the motors; Run then makes one timed move and shows the motor before letting it go. The
 * class borrows the interface by reference, so the interface must outlive it.
 */
#include "tools/bench/StepperBench.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "stepper/StepperApi.h"

bool StepperBench::Start(const std::string& path) {
    stepper_.SetConfigPath(path);
    std::printf("stepper: Start(%s)\n", path.c_str());
    std::fflush(stdout);
    const int started = stepper_.Start();
    int motors = 0;
    stepper_.GetMotorCount(&motors);
    std::printf("stepper: Start -> %d, %d motors\n", started, motors);
    // Motors are asked for by the numbers 1 to the count, even after a failed start. Show deals
    // with one that does not answer.
    for (int motor = 1; motor <= motors; ++motor) Show(motor);
    return started == 0;
}

void StepperBench::Show(int motor) {
    double position = 0.0, target = 0.0, minimum = 0.0, maximum = 0.0;
    double velocity = 0.0, limit = 0.0, velocityMax = 0.0, acceleration = 0.0;
    bool moving = false;
    // The first query doubles as a test of whether the motor is there; a nonzero result skips all
    // the others.
    if (stepper_.GetCurrentPosition(motor, &position) != 0) {
        std::printf("  motor %d: not available\n", motor);
        return;
    }
    stepper_.GetTargetPosition(motor, &target);
    stepper_.GetPositionMin(motor, &minimum);
    stepper_.GetPositionMax(motor, &maximum);
    stepper_.GetVelocity(motor, &velocity);
    stepper_.GetVelocityLimit(motor, &limit);
    stepper_.GetVelocityMax(motor, &velocityMax);
    stepper_.GetAcceleration(motor, &acceleration);
    stepper_.IsMoving(motor, &moving);
    std::printf("  motor %d: position %.4f rev (target %.4f, range %.1f to %.1f), velocity %.2f rpm (limit %.2f, "
                "max %.1f), acceleration %.1f rev/min^2, %s\n",
                motor, position, target, minimum, maximum, velocity, limit, velocityMax, acceleration,
                moving ? "moving" : "at rest");
    std::fflush(stdout);
}

void StepperBench::Run(int motor, double rpm, double targetRevolutions, int waitMs) {
    // In rev/min², so 36000 / 3600 = 10 rev/s².
    constexpr double kAcceleration = 36000.0;  // ten revolutions per second squared
    std::printf("stepper: motor %d: Engage, SetAcceleration(%.0f), SetVelocityLimit(%.1f), SetTargetPosition(%.2f)\n",
                motor, kAcceleration, rpm, targetRevolutions);
    stepper_.Engage(motor);
    stepper_.SetAcceleration(motor, kAcceleration);
    stepper_.SetVelocityLimit(motor, rpm);
    stepper_.SetTargetPosition(motor, targetRevolutions);
    constexpr int kStepMs = 20;
    int waited = 0;
    // Starting with moving as true forces one sleep before the first query, which gives the motor
    // time to set off. The wait goes in whole steps: with waitMs 50 a motor that keeps moving is
    // left after 60 ms. The count adds up the requested sleeps, not measured time.
    for (bool moving = true; moving && waited < waitMs; waited += kStepMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        stepper_.IsMoving(motor, &moving);
    }
    std::printf("  after %d ms:\n", waited);
    Show(motor);
    // Done whether or not the motor has arrived, so a move that outlasts the wait ends here too.
    stepper_.Disengage(motor);
}
