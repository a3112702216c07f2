#pragma once

#include "platform/VirtualInstrument/VirtualInstrument.h"

// The virtual instrument the demo's configuration files describe.
class DemoInstrument {
public:
    DemoInstrument();
    void Describe() const;

private:
    vexlo::instrument::VirtualInstrument instrument_;
};
