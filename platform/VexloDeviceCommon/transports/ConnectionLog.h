#pragma once

#include "common/GenericComms.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

// Which connection a call goes through, under VEXLO_LOG=debug: every open
// of a connection object gets the next number of the process, and a call on
// a connection that closed says which one it was and why it closed. A facade
// keeps the connections its first Start opened, so after a device came back
// its calls go to the old one until the host makes a new facade.
namespace vexlo::platform {

void NoteConnectionOpened(const GenericComms& comms, const TransportRequest& request);
// The device went: the connection closes.
void NoteDeviceGone(const GenericComms& comms);
// A call on a closed connection, which sends nothing.
void NoteCallWhileClosed(const GenericComms& comms);
// The connection object is destroyed.
void ForgetConnection(const GenericComms& comms);

}  // namespace vexlo::platform
