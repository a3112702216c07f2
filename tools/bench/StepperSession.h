#pragma once

#include <string>
#include <vector>

#include "tools/bench/BenchOptions.h"
#include "vexlo/StepperApi.h"

// The stepper plug-in loaded and started as a host does it. The facade is
// never destroyed, so the library stays loaded until the process ends; a
// process has one session, since a second start would add the controllers
// again.
class StepperSession {
public:
    // Loads the plug-in, finds its configuration and starts it; what the
    // plug-in prints while starting goes on to standard output.
    explicit StepperSession(const BenchOptions& options);

    StepperApi& Api() { return *stepper_; }
    const std::string& ConfigPath() const { return path_; }

    // The motors the plug-in can drive, in ascending order.
    std::vector<int> Motors();
    // How many motor identifiers the configuration names, drivable or not.
    int MotorCount();
    // A Failure naming the motors there are unless the motor is one of them;
    // for a motor of a board that did not attach, the board.
    void RequireMotor(int motor);
    // The Phidgets boards of the configuration that did not attach, each with
    // the motors configured on it.
    struct Board {
        std::string serial;
        std::vector<int> motors;
    };
    std::vector<Board> MissingBoards();
    // "Phidgets board SERIAL did not attach within 2 s"
    static std::string Missing(const Board& board);

private:
    StepperApi* stepper_;
    std::string path_;
};
