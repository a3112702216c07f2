/*
 * Registers the engage, disengage and reset subcommands and carries out the chosen one. Parsing
 * only stores a closure in run; the controller session opens when that closure is called. Engage
 * and disengage share one path that takes the plug-in method as a member pointer, while reset goes
 * over the session's motors. Both paths end by printing the state read back from the plug-in.
 */
#include <cstdio>
#include <memory>

#include "tools/bench/Commands.h"
#include "tools/bench/MotorState.h"
#include "tools/bench/StepperSession.h"
#include "tools/hostsupport/Failure.h"
#include "vexlo/StepperApi.h"

namespace {

using Switch = int (StepperApi::*)(int);

void Run(const BenchOptions& options, int motor, Switch operation, const char* done) {
    StepperSession session(options);
    session.RequireMotor(motor);
    if ((session.Api().*operation)(motor) != 0) throw Failure("motor " + std::to_string(motor) + " refused");
    std::printf("motor %d %s\n", motor, done);
    PrintMotor(ReadMotor(session.Api(), motor), stdout);
}

void AddSwitch(CLI::App& stepper, const char* name, const char* description, Switch operation, const char* done,
               const BenchOptions& options, CommandRun& run) {
    // The option writes through this pointer during parsing, after AddSwitch has returned, so both
    // closures hold a copy that keeps the int alive. options and run are held by reference and
    // must outlive the parse and the run.
    auto motor = std::make_shared<int>(0);
    CLI::App* command = stepper.add_subcommand(name, description);
    command->add_option("--motor", *motor, "motor identifier (MotorId)")->required();
    command->callback([&options, &run, motor, operation, done] {
        run = [&options, motor, operation, done] { Run(options, *motor, operation, done); };
    });
}

void Reset(const BenchOptions& options) {
    StepperSession session(options);
    session.Api().ResetMotors();
    for (int motor : session.Motors()) PrintMotor(ReadMotor(session.Api(), motor), stdout);
}

}  // namespace

void AddMotorSwitchCommands(CLI::App& stepper, const BenchOptions& options, CommandRun& run) {
    AddSwitch(stepper, "engage", "Engage a motor: it holds its position", &StepperApi::Engage, "engaged", options, run);
    AddSwitch(stepper, "disengage", "Disengage a motor: it turns freely", &StepperApi::Disengage, "disengaged", options,
              run);
    CLI::App* reset = stepper.add_subcommand(
        "reset", "Disengage every motor and set its position and target to 0, velocity limit 0, acceleration 3600");
    reset->callback([&] { run = [&options] { Reset(options); }; });
}
