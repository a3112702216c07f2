/*
 * Moves a motor to a position or spins it for a time, and watches it until it rests, times out or
 * is interrupted. Both ways go through Prepare, which checks the values before it engages the
 * motor, and Follow, which polls position, velocity and motion and shows them live. InterruptWatch
 * turns signals into a flag that Follow reads at each poll. Whoever called Follow then sets the
 * velocity limit to 0 where the motor may still turn. The motor is left engaged; releasing it is
 * up to the caller.
 */
#include "tools/bench/MotorMove.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/bench/MotorState.h"
#include "tools/hostsupport/Failure.h"
#include "vexlo/StepperApi.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPoll{20};
// A motor that reports no motion for this long has stopped, even away from
// its target (a limit, a board that lost power).
constexpr std::chrono::milliseconds kSettled{200};
// 0.001 revolutions is 0.36 degrees.
constexpr double kAtTarget = 1e-3;  // revolutions

// Position and velocity as they change: redrawn in place on a terminal,
// a line twice a second otherwise.
class LiveLine {
public:
    explicit LiveLine(int motor) : motor_(motor), terminal_(::isatty(STDOUT_FILENO) == 1) {}
    ~LiveLine() {
        // Ends the line that was redrawn in place, so later output starts on its own; lines
        // written to a file have ended already.
        if (drawn_) std::printf("\n");
        std::fflush(stdout);
    }
    LiveLine(const LiveLine&) = delete;
    LiveLine& operator=(const LiveLine&) = delete;

    void Show(double seconds, double position, double velocity) {
        // After a line at 0.02 s the next one waits for 0.52 s; a terminal is redrawn at each
        // call.
        if (!terminal_ && seconds < next_) return;
        next_ = seconds + 0.5;
        std::printf("%s  motor %d  %6.2f s  position %10.4f rev  velocity %9.2f rpm%s", terminal_ ? "\r" : "", motor_,
                    seconds, position, velocity, terminal_ ? "" : "\n");
        std::fflush(stdout);
        drawn_ = terminal_;
    }

private:
    int motor_;
    bool terminal_;
    bool drawn_ = false;
    double next_ = 0.0;
};

// Written by the signal handler, which may do little more than set a flag of this type; volatile
// makes each poll read it again.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

// While a motor moves, Ctrl-C and a termination request end the watch instead
// of the process, so that the motor is stopped before the bench exits.
class InterruptWatch {
public:
    InterruptWatch() {
        // Clears what an earlier watch left behind, or the next move would end at its first poll.
        interrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previousInterrupt_);
        ::sigaction(SIGTERM, &action, &previousTerminate_);
    }
    // Puts the earlier handlers back, so outside a move the signals act as they did before.
    ~InterruptWatch() {
        ::sigaction(SIGINT, &previousInterrupt_, nullptr);
        ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};

void Refused(int result, const std::string& what) {
    if (result != 0) throw Failure(what);
}

std::string Motor(int motor) { return "motor " + std::to_string(motor); }

void Prepare(StepperApi& stepper, int motor, double velocity, double acceleration) {
    // isfinite is needed for NaN, which would pass the comparison.
    if (!std::isfinite(velocity) || velocity <= 0.0) throw Failure("the velocity must be above 0 rpm");
    if (!std::isfinite(acceleration) || acceleration <= 0.0) throw Failure("the acceleration must be above 0 rpm^2");
    const MotorState state = ReadMotor(stepper, motor);
    // A maximum of 0 or less sets no bound here.
    if (state.velocityMax > 0.0 && velocity > state.velocityMax) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "%s runs at most %.1f rpm; %.1f rpm was asked for", Motor(motor).c_str(),
                      state.velocityMax, velocity);
        throw Failure(reason);
    }
    // Engaged only after the checks above, so a bad value leaves the motor untouched. The
    // acceleration is set before the velocity limit, so it already holds when that limit lets a
    // velocity-only motor run.
    Refused(stepper.Engage(motor), Motor(motor) + " cannot be engaged");
    Refused(stepper.SetAcceleration(motor, acceleration), Motor(motor) + " refused the acceleration");
    Refused(stepper.SetVelocityLimit(motor, velocity), Motor(motor) + " refused the velocity limit");
}

// Polls until the motor has stopped or the deadline passes; with watchOnly,
// until the deadline.
MoveOutcome Follow(StepperApi& stepper, int motor, Clock::time_point begin, Clock::time_point deadline,
                   const double* target, bool watchOnly = false) {
    LiveLine live(motor);
    MoveOutcome outcome;
    // The latest possible time stands for "not at rest".
    Clock::time_point restingSince = Clock::time_point::max();
    for (;;) {
        std::this_thread::sleep_for(kPoll);
        const Clock::time_point now = Clock::now();
        // Starts as true, so an answer that never arrives cannot pass for a stop.
        bool moving = true;
        stepper.GetCurrentPosition(motor, &outcome.position);
        stepper.GetVelocity(motor, &outcome.velocity);
        stepper.IsMoving(motor, &moving);
        outcome.seconds = std::chrono::duration<double>(now - begin).count();
        live.Show(outcome.seconds, outcome.position, outcome.velocity);
        // Comes after the readings, so an interrupted outcome still says where the motor was.
        if (interrupted != 0) {
            outcome.interrupted = true;
            return outcome;
        }
        // During the timed run of a spin, rest does not end the watch.
        if (watchOnly) {
            if (now >= deadline) return outcome;
            continue;
        }
        if (moving) {
            restingSince = Clock::time_point::max();
        } else if (restingSince == Clock::time_point::max()) {
            restingSince = now;
        }
        const bool atTarget = target != nullptr && std::abs(outcome.position - *target) < kAtTarget;
        // At the target one poll at rest is enough. Elsewhere the motor must rest for 200 ms,
        // about ten polls, which also gives a motor that has not started yet time to do so.
        if (!moving && (atTarget || now - restingSince >= kSettled)) {
            outcome.stopped = true;
            return outcome;
        }
        // Tested last, so a motor found at rest on the final poll counts as stopped and not as
        // late.
        if (now >= deadline) return outcome;
    }
}

Clock::time_point Deadline(Clock::time_point begin, double seconds) {
    // The clock counts whole ticks, so fractional seconds need the cast.
    return begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

MoveOutcome MoveMotor(StepperApi& stepper, const MoveRequest& request) {
    const MotorState state = ReadMotor(stepper, request.motor);
    // NaN would slip through both range comparisons below.
    if (!std::isfinite(request.target)) throw Failure("the target must be a number of revolutions");
    if (!state.HasPositionRange()) {
        throw Failure(Motor(request.motor) + " moves by velocity only: it has no position range to move in");
    }
    if (request.target < state.positionMin || request.target > state.positionMax) {
        char reason[200];
        std::snprintf(reason, sizeof reason, "%s cannot reach %.4f rev: its range is %.1f to %.1f rev",
                      Motor(request.motor).c_str(), request.target, state.positionMin, state.positionMax);
        throw Failure(reason);
    }
    Prepare(stepper, request.motor, request.velocity, request.acceleration);
    // In place before the target is sent, so an interrupt during the move cannot end the process
    // with the motor running.
    const InterruptWatch watch;
    Refused(stepper.SetTargetPosition(request.motor, request.target), Motor(request.motor) + " refused the target");
    const Clock::time_point begin = Clock::now();
    const MoveOutcome outcome =
        Follow(stepper, request.motor, begin, Deadline(begin, request.timeoutSeconds), &request.target);
    // Halts a motor that timed out or was interrupted; otherwise it would go on to its target.
    if (!outcome.stopped) stepper.SetVelocityLimit(request.motor, 0.0);
    return outcome;
}

MoveOutcome SpinMotor(StepperApi& stepper, int motor, double velocity, double seconds, double timeoutSeconds) {
    // Set up before Prepare, because the velocity limit set there is what starts the motor.
    const InterruptWatch watch;
    // 36000 rpm^2 is 10 revolutions per second squared: 60 rpm is reached in 0.1 s.
    Prepare(stepper, motor, velocity, 3600.0 * 10.0);
    const Clock::time_point begin = Clock::now();
    const MoveOutcome running = Follow(stepper, motor, begin, Deadline(begin, seconds), nullptr, true);
    stepper.SetVelocityLimit(motor, 0.0);
    // The limit is already 0, and the flag is still set, so a second watch would end at its first
    // poll.
    if (running.interrupted) return running;
    // Counts from the same begin: 0.5 s of running and a timeout of 5 s give a deadline at 5.5 s,
    // and the reported seconds include the run.
    return Follow(stepper, motor, begin, Deadline(begin, seconds + timeoutSeconds), nullptr);
}

std::string Where(int motor, const MoveOutcome& outcome) {
    char where[200];
    std::snprintf(where, sizeof where, "%s at %.4f rev, %.2f rpm after %.2f s", Motor(motor).c_str(), outcome.position,
                  outcome.velocity, outcome.seconds);
    return where;
}

void ReportStop(int motor, const MoveOutcome& outcome, const std::string& stoppedNote) {
    const std::string where = Where(motor, outcome);
    // Tested first, because Follow does not mark an interrupted motor as stopped and it would be
    // reported as a timeout. Both messages rely on MoveMotor and SpinMotor having set the limit to
    // 0.
    if (outcome.interrupted) throw Failure(where + ": interrupted; its velocity limit is now 0");
    if (!outcome.stopped) throw Failure(where + ": it did not stop within the timeout; its velocity limit is now 0");
    std::printf("stopped: %s%s; it stays engaged\n", where.c_str(), stoppedNote.c_str());
}
