#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "stepper/drivers/GenericStepper.h"

// A board's hardware driver whose device may still be on its way: a start
// asks for every board before it waits for any, so that absent boards cost
// one wait between them, not one each.
struct PendingStepper {
    std::unique_ptr<GenericStepper> stepper;
    // Waits until the board is ready or given up on; empty when it is ready at once.
    std::function<void()> awaitReady;
};

// The hardware driver of each Module, which names it exactly (case and
// blanks included). Tests put boards of their own in the table.
struct BoardDriverTable {
    using Constructor = std::function<PendingStepper(std::string connection)>;

    std::map<std::string, Constructor> byModule;

    static BoardDriverTable Vendor();
};
