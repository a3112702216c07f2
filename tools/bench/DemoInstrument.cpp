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
        "  %zu sample cells in front of the cameras\n",
        instrument_.Scene()->Cells().size());
}
