/*
 * Adds the command that starts the stepper plug-in and prints its configuration path, its motor
 * count and the state of each motor it can list. Motors that are counted but not listed are then
 * explained, first by board and then as a remainder.
 */
#include <cstdio>

#include "tools/bench/Commands.h"
#include "tools/bench/IdentifierList.h"
#include "tools/bench/MotorState.h"
#include "tools/bench/StepperSession.h"

namespace {

void Run(const BenchOptions& options) {
    StepperSession session(options);
    const auto motors = session.Motors();
    std::printf("configuration %s\n%d motors\n", session.ConfigPath().c_str(), session.MotorCount());
    for (int motor : motors) PrintMotor(ReadMotor(session.Api(), motor), stdout);
    // With 6 motors counted, 3 listed and a missing board holding 2, the remainder is 6 - 3 - 2 =
    // 1, reported as having no driver.
    int unreachable = session.MotorCount() - static_cast<int>(motors.size());
    for (const StepperSession::Board& board : session.MissingBoards()) {
        std::printf("%s: motors %s are not there\n", StepperSession::Missing(board).c_str(),
                    ListIdentifiers(board.motors).c_str());
        unreachable -= static_cast<int>(board.motors.size());
    }
    if (unreachable > 0) std::printf("%d motors on controllers the plug-in has no driver for\n", unreachable);
}

}  // namespace

void AddStepperInfoCommand(CLI::App& stepper, const BenchOptions& options, CommandRun& run) {
    CLI::App* command = stepper.add_subcommand("info", "Start the stepper plug-in and show every motor");
    command->callback([&] { run = [&options] { Run(options); }; });
}
