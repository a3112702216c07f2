#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stepper/StepperHardware.h"
#include "stepper/tests/FakeStepper.h"

// Hardware for the manager that makes FakeSteppers. A board has as many
// channels as its Connection text says ("4"); a text that is no number
// makes the creation throw, as a failing driver would.
class FakeBoards {
public:
    struct Made {
        std::string module;
        std::string connection;
        FakeStepper* board;  // owned by its controller
    };

    std::vector<Made> made;
    FakeStepper::Readings initial;  // every channel of a new board reads these

    StepperHardware Hardware() {
        return {[this](std::string connection) { return Make("Phidgets", std::move(connection)); },
                [this](std::string connection) { return Make("Quintor", std::move(connection)); }};
    }

private:
    std::unique_ptr<GenericStepper> Make(std::string module, std::string connection) {
        auto board = std::make_unique<FakeStepper>(std::stoi(connection));
        for (FakeStepper::Readings& readings : board->readings) readings = initial;
        made.push_back({std::move(module), std::move(connection), board.get()});
        return board;
    }
};
