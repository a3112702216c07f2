#include "tools/bench/DemoInstrument.h"

DemoInstrument::DemoInstrument() {
    // A second camera on the bus comes first, so the driver has to search.
    instrument_.AddMightexCamera("LSC-3648M", "13-1208-077");
    instrument_.AddMightexCamera("LSC-3648M", "13-1208-042")->MisalignNextTransfer(5);
    instrument_.AddAlphalasCamera("-LA3648B", {1, 23, 0, 255, 10, 2, 3, 4});
    instrument_.AddQuintorController("quintor-wheel");
    instrument_.Install();
}

void DemoInstrument::Advance([[maybe_unused]] double seconds) {
#ifdef VEXLO_VIRTUAL_PHIDGETS
    board_.Advance(seconds);
#endif
}
