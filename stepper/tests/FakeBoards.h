#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stepper/BoardDriverTable.h"
#include "stepper/tests/FakeStepper.h"

// Driver table for the manager that makes FakeSteppers. A board has as many
// channels as its Connection text says ("4"); a text that is no number
// makes the request throw, as a failing driver would. Phidgets boards are
// waited for, as the real ones are; HID controllers are ready at once.
class FakeBoards {
public:
    struct Made {
        std::string module;
        std::string connection;
        FakeStepper* board;  // owned by its controller
    };

    std::vector<Made> made;
    FakeStepper::Readings initial;  // every channel of a new board reads these
    // "request <connection>" and "wait <connection>", in the order they happened.
    std::vector<std::string> log;
    std::function<void()> onWait;  // runs in every wait, when set

    BoardDriverTable Drivers() {
        return {{{"Phidgets",
                  [this](const std::string& connection) {
                      PendingStepper pending = Make("Phidgets", connection);
                      pending.awaitReady = [this, connection] {
                          log.push_back("wait " + connection);
                          if (onWait) onWait();
                      };
                      return pending;
                  }},
                 {"Quintor", [this](std::string connection) { return Make("Quintor", std::move(connection)); }}}};
    }

private:
    PendingStepper Make(std::string module, std::string connection) {
        auto board = std::make_unique<FakeStepper>(std::stoi(connection));
        for (FakeStepper::Readings& readings : board->readings) readings = initial;
        log.push_back("request " + connection);
        made.push_back({std::move(module), std::move(connection), board.get()});
        return {std::move(board), nullptr};
    }
};
