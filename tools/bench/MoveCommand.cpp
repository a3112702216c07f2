/*
 * Registers the move subcommand and runs one move from request to report. The parser fills a
 * shared MoveRequest, and the closure stored in run later opens the session, checks the motor and
 * hands the request to MoveMotor. ReportStop then turns the outcome into a printed line or a
 * Failure.
 */
#include <cstdio>
#include <memory>

#include "tools/bench/Commands.h"
#include "tools/bench/MotorMove.h"
#include "tools/bench/StepperSession.h"
#include "tools/hostsupport/Failure.h"

namespace {

void Run(const BenchOptions& options, const MoveRequest& request) {
    StepperSession session(options);
    session.RequireMotor(request.motor);
    std::printf("motor %d: to %.4f rev at up to %.1f rpm, acceleration %.1f rpm^2\n", request.motor, request.target,
                request.velocity, request.acceleration);
    const MoveOutcome outcome = MoveMotor(session.Api(), request);
    char target[64];
    // snprintf cuts the note at 63 characters, so a huge target shortens the text instead of
    // overrunning the buffer.
    std::snprintf(target, sizeof target, " (target %.4f rev)", request.target);
    ReportStop(request.motor, outcome, target);
}

}  // namespace

void AddMoveCommand(CLI::App& stepper, const BenchOptions& options, CommandRun& run) {
    // The options below bind to this object's fields, so its initial values are the defaults that
    // the help shows, such as 60 rpm. The closures share its ownership because parsing happens
    // after this function returns.
    auto request = std::make_shared<MoveRequest>();
    CLI::App* command = stepper.add_subcommand(
        "move", "Engage a motor and move it to a position, showing its position and velocity until it stops");
    command->add_option("--motor", request->motor, "motor identifier (MotorId)")->required();
    command->add_option("--to", request->target, "target position in revolutions")->required();
    command->add_option("--velocity", request->velocity, "velocity limit in rpm")->capture_default_str();
    command->add_option("--acceleration", request->acceleration, "acceleration in rpm^2 (3600: 1 rev/s^2)")
        ->capture_default_str();
    command->add_option("--timeout", request->timeoutSeconds, "seconds to wait for the motor to stop")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    command->callback([&options, &run, request] { run = [&options, request] { Run(options, *request); }; });
}
