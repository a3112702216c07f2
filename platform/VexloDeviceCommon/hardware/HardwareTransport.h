#pragma once

#include <memory>

#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::platform {

// The real device for a connection, on the backend of its kind: native USB
// on libusb (LibusbTransport.h), FTDI on libftdi (FtdiTransport.h), HID on
// hidapi (HidapiTransport.h). Null when no such device is plugged in or it
// cannot be opened; every open looks at the bus afresh, so a device plugged
// in again is found at the next open.
std::shared_ptr<Transport> OpenHardwareTransport(const TransportRequest& request);

}  // namespace vexlo::platform
