/*
 * Maps each vendor Module name to a function that builds its board driver. Phidgets boards finish
 * opening later, through awaitReady; Quintor boards need no wait after construction.
 */
#include "stepper/BoardDriverTable.h"

#include <utility>

#include "stepper/drivers/PhidgetsStepper.h"
#include "stepper/drivers/QuintorStepper.h"

BoardDriverTable BoardDriverTable::Vendor() {
    return {{
        {"Phidgets",
         [](std::string connection) -> PendingStepper {
             std::unique_ptr<PhidgetsStepper> board = PhidgetsStepper::Request(std::move(connection));
             // Taken before the move empties board. The callback does not own the driver, so it
             // may run only while that driver lives.
             PhidgetsStepper* requested = board.get();
             return {std::move(board), [requested] { requested->FinishOpening(); }};
         }},
        {"Quintor",
         [](const std::string& connection) -> PendingStepper {
             return {std::make_unique<QuintorStepper>(connection), nullptr};
         }},
    }};
}
