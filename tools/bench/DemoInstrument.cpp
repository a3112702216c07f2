#include "tools/bench/DemoInstrument.h"

#include <cstdio>

DemoInstrument::DemoInstrument() {
    // A second camera on the bus comes first, so the driver has to search.
    instrument_.AddMightexCamera("LSC-3648M", "13-1208-077");
    instrument_.AddMightexCamera("LSC-3648M", "13-1208-042")->MisalignNextTransfer(5);
    instrument_.AddAlphalasCamera("-LA3648B", {1, 23, 0, 255, 10, 2, 3, 4});
    instrument_.AddQuintorController("quintor-wheel");
    instrument_.Install();
}

void DemoInstrument::Describe() const {
    std::printf(
        "virtual instrument:\n"
        "  Mightex cameras on USB 1204:0808: #1 SN 13-1208-077, #2 SN 13-1208-042 (its first transfer arrives "
        "rotated by 640 words)\n"
        "  Alphalas camera on FTDI device -LA3648B\n"
        "  HID stepper controller quintor-wheel\n"
#ifdef VEXLO_VIRTUAL_PHIDGETS
        "  Phidgets stepper board 52000 with 4 channels, positions 0 to 4000000 microsteps\n"
#endif
        "  %zu sample cells in front of the cameras\n",
        instrument_.Scene()->Cells().size());
}

void DemoInstrument::Advance([[maybe_unused]] double seconds) {
#ifdef VEXLO_VIRTUAL_PHIDGETS
    board_.Advance(seconds);
#endif
}
