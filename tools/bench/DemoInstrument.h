#pragma once

#include "platform/VirtualInstrument/VirtualInstrument.h"
#ifdef VEXLO_VIRTUAL_PHIDGETS
#include "platform/VirtualInstrument/VirtualPhidgetsBoard.h"
#endif

// The virtual instrument that the demo's configuration files describe,
// installed for the life of the object.
class DemoInstrument {
public:
    DemoInstrument();
    // Lets the given time pass for the motors of the Phidgets board.
    void Advance(double seconds);

private:
    vexlo::instrument::VirtualInstrument instrument_;
#ifdef VEXLO_VIRTUAL_PHIDGETS
    vexlo::instrument::VirtualPhidgetsBoard board_{52000, 4};
#endif
};
