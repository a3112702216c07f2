/*
 * Drives the stepper plug-in for the browsers' requests. A change checks the motor and the values
 * against a fresh reading where it needs one, then sends its commands and throws at the first
 * refusal. The sets engaged_ and moved_ record what was done, without a lock, so the changes must
 * run on the worker. Only readings_ crosses to other threads, as a copy taken under readingsLock_.
 */
#include "tools/bench/live/LiveMotors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "tools/hostsupport/Failure.h"
#include "vexlo/StepperApi.h"

namespace {

std::string Motor(int motor) { return "motor " + std::to_string(motor); }

// A result of 0 means the plug-in accepted the call.
void Refused(int result, const std::string& what) {
    if (result != 0) throw Failure(what);
}

// Six significant digits without trailing zeros: 0.5 gives "0.5", where std::to_string gives
// "0.500000".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

namespace {
// How often the readings are renewed while they are read (the page asks four
// times a second), and for how long after they were last read: no bus
// traffic for a bench nobody looks at.
constexpr std::chrono::milliseconds kReadEvery{100};
constexpr std::chrono::seconds kReadWhileAsked{2};
}  // namespace

// The order of the members in the class matters here: TakeReadings uses session_, motors_ and
// engaged_, so they must be declared before readings_. The first readings are taken here, so Read
// has values from the start.
LiveMotors::LiveMotors(const BenchOptions& options)
    : session_(options),
      motors_(session_.Motors()),
      readings_(TakeReadings()),
      worker_(
          "live motors", [this] { Refresh(); }, kReadEvery) {}

LiveMotors::~LiveMotors() { worker_.Finish(); }

void LiveMotors::Require(int motor) {
    if (std::find(motors_.begin(), motors_.end(), motor) == motors_.end()) session_.RequireMotor(motor);
}

std::vector<LiveMotors::Reading> LiveMotors::Read() const {
    const vexlo::ScopedLock hold(readingsLock_);
    asked_ = std::chrono::steady_clock::now();
    return readings_;
}

void LiveMotors::RefreshWhileAsked() {
    {
        const vexlo::ScopedLock hold(readingsLock_);
        if (std::chrono::steady_clock::now() - asked_ > kReadWhileAsked) return;
    }
    Refresh();
}

// The readings come in the order of motors_.
std::vector<LiveMotors::Reading> LiveMotors::TakeReadings() {
    std::vector<Reading> readings;
    for (int motor : motors_) readings.push_back({ReadMotor(session_.Api(), motor), engaged_.count(motor) != 0});
    return readings;
}

// The plug-in is asked before the lock is taken, so Read never waits for the motors.
void LiveMotors::Refresh() {
    std::vector<Reading> readings = TakeReadings();
    const vexlo::ScopedLock hold(readingsLock_);
    readings_ = std::move(readings);
}

void LiveMotors::Move(int motor, double target, double velocity) {
    Require(motor);
    StepperApi& stepper = session_.Api();
    const MotorState state = ReadMotor(stepper, motor);
    if (!state.HasPositionRange()) throw Failure(Motor(motor) + " moves by velocity only: jog it instead");
    // Both ends of the range are allowed. NaN compares false with everything and would pass the
    // range test, hence isfinite.
    if (!std::isfinite(target) || target < state.positionMin || target > state.positionMax) {
        throw Failure(Motor(motor) + " cannot reach " + Number(target) + " rev: its range is " +
                      Number(state.positionMin) + " to " + Number(state.positionMax) + " rev");
    }
    // A velocityMax of 0 or less sets no upper bound; with 60, a velocity of 60 passes and 61 does
    // not.
    if (!std::isfinite(velocity) || velocity <= 0.0 || (state.velocityMax > 0.0 && velocity > state.velocityMax)) {
        throw Failure(Motor(motor) + ": a velocity of " + Number(velocity) + " rpm is not above 0 and at most " +
                      Number(state.velocityMax) + " rpm");
    }
    Refused(stepper.Engage(motor), Motor(motor) + " cannot be engaged");
    // Noted before the next two calls, so that if one is refused StopMoved still covers this
    // motor.
    engaged_.insert(motor);
    moved_.insert(motor);
    // The limit goes first; otherwise the motor would set off at an earlier one, or stand still at
    // the 0 that Stop leaves.
    Refused(stepper.SetVelocityLimit(motor, velocity), Motor(motor) + " refused the velocity limit");
    Refused(stepper.SetTargetPosition(motor, target), Motor(motor) + " refused the target");
}

void LiveMotors::Jog(int motor, double velocity) {
    Require(motor);
    StepperApi& stepper = session_.Api();
    const MotorState state = ReadMotor(stepper, motor);
    const double speed = std::abs(velocity);
    if (!std::isfinite(velocity) || velocity == 0.0 || (state.velocityMax > 0.0 && speed > state.velocityMax)) {
        throw Failure(Motor(motor) + ": a jog of " + Number(velocity) + " rpm is not within +-" +
                      Number(state.velocityMax) + " rpm and away from 0");
    }
    Refused(stepper.Engage(motor), Motor(motor) + " cannot be engaged");
    engaged_.insert(motor);
    moved_.insert(motor);
    if (state.HasPositionRange()) {
        // A motor with a range runs towards the end the velocity points to.
        Refused(stepper.SetVelocityLimit(motor, speed), Motor(motor) + " refused the velocity limit");
        // With a range of -5 to 5, a jog of -20 becomes a limit of 20 and a target of -5.
        Refused(stepper.SetTargetPosition(motor, velocity > 0.0 ? state.positionMax : state.positionMin),
                Motor(motor) + " refused the target");
    } else {
        // With no target to give the direction, the sign of the limit carries it.
        Refused(stepper.SetVelocityLimit(motor, velocity), Motor(motor) + " refused a velocity of " + Number(velocity));
    }
}

// The motor stays engaged and stays in moved_.
void LiveMotors::Stop(int motor) {
    Require(motor);
    Refused(session_.Api().SetVelocityLimit(motor, 0.0), Motor(motor) + " refused a velocity limit of 0");
}

void LiveMotors::Engage(int motor) {
    Require(motor);
    Refused(session_.Api().Engage(motor), Motor(motor) + " cannot be engaged");
    engaged_.insert(motor);
}

void LiveMotors::Disengage(int motor) {
    Require(motor);
    // The motor leaves engaged_ only once the plug-in agreed, so a refusal keeps it shown as
    // engaged.
    Refused(session_.Api().Disengage(motor), Motor(motor) + " cannot be disengaged");
    engaged_.erase(motor);
}

void LiveMotors::StopMoved() {
    // No job can start a motor after this, and moved_ can be read from the calling thread.
    worker_.Finish();
    // Results are ignored, so one motor's refusal does not keep the rest from being stopped.
    for (int motor : moved_) session_.Api().SetVelocityLimit(motor, 0.0);
}
