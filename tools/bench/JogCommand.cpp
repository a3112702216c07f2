/*
 * Runs one velocity-only motor for a set time and reports where it came to rest. Motors with a
 * position range are turned away before anything is engaged, with the command that suits them.
 * SpinMotor does the timing and the stop; ReportStop turns an interrupt or a timeout into a
 * Failure.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "tools/bench/Commands.h"
#include "tools/bench/MotorMove.h"
#include "tools/bench/MotorState.h"
#include "tools/bench/StepperSession.h"
#include "tools/hostsupport/Failure.h"

namespace {

struct JogRequest {
    int motor = 0;
    double velocity = 0.0;  // rpm
    double seconds = 0.0;
    // Counted from the end of the run: --for 2 with the default allows 7 s in all.
    double timeoutSeconds = 5.0;  // to come to rest once the limit is 0
};

void Run(const BenchOptions& options, const JogRequest& request) {
    StepperSession session(options);
    session.RequireMotor(request.motor);
    // A motor with a position range goes to its target whatever its velocity limit.
    if (ReadMotor(session.Api(), request.motor).HasPositionRange()) {
        throw Failure("motor " + std::to_string(request.motor) +
                      " moves to positions: use \"vexlo-bench stepper move --motor " + std::to_string(request.motor) +
                      " --to REV\"");
    }
    std::printf("motor %d: %.1f rpm for %g s\n", request.motor, request.velocity, request.seconds);
    // The note stays empty because a jog has no target to compare with.
    ReportStop(request.motor,
               SpinMotor(session.Api(), request.motor, request.velocity, request.seconds, request.timeoutSeconds), "");
}

}  // namespace

void AddJogCommand(CLI::App& stepper, const BenchOptions& options, CommandRun& run) {
    auto request = std::make_shared<JogRequest>();
    CLI::App* command = stepper.add_subcommand(
        "jog", "Engage a motor that moves by velocity only and run it for a time, then set its velocity limit to 0");
    command->add_option("--motor", request->motor, "motor identifier (MotorId)")->required();
    // Not checked here; SpinMotor refuses zero and negative values before it engages the motor.
    command->add_option("--velocity", request->velocity, "velocity limit in rpm")->required();
    // Zero is accepted: the limit then returns to 0 after the first poll.
    command->add_option("--for", request->seconds, "seconds to run")->required()->check(CLI::NonNegativeNumber);
    command->add_option("--timeout", request->timeoutSeconds, "seconds to wait for the motor to stop afterwards")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    command->callback([&options, &run, request] { run = [&options, request] { Run(options, *request); }; });
}
