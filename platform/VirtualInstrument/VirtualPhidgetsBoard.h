#pragma once

#include "platform/phidget21/ScriptedBoard.h"

namespace vexlo::instrument {

// A Phidgets stepper board whose motors travel: an engaged channel ramps at
// its acceleration towards its velocity limit, heads for its target position
// and comes to rest on it. Time passes only through Advance, so a bench that
// calls it between its own requests sees the motion without sharing state
// with another thread.
class VirtualPhidgetsBoard {
public:
    VirtualPhidgetsBoard(int serialNumber, int channels);

    void Advance(double seconds);

    int SerialNumber() const { return board_.SerialNumber(); }

private:
    static phidget21::ChannelState InitialState();

    phidget21::ScriptedBoard board_;
    int channels_;
};

}  // namespace vexlo::instrument
