#pragma once

#include <memory>
#include <string>

#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::platform {

// HID on hidapi (its libusb backend), opened by the Connection name, which
// may hold:
//   "1-3:1.0"                  a device path as hidapi lists it: the bus,
//                              the ports on the way, configuration and
//                              interface;
//   "1209:c0de"                vendor and product numbers in hexadecimal, as
//                              lsusb prints them: the first such device;
//   "1209:c0de:QX0012"         the same with a serial number;
//   "QX0012"                   a serial number alone, of any HID device.
// Serial numbers are compared without regard to case. Reports are 64 bytes
// without a report ID; a write is preceded by the report-ID byte 0 that
// hidapi expects, 65 bytes in all, and by discarding the input reports still
// queued (they answer no request of this one). A read waits at most the HID
// read timeout for the next report; one shorter than the length read fails
// (kIoError, the buffer zeroed). Failed and short writes and reads are
// logged under VEXLO_LOG=debug.
std::shared_ptr<Transport> OpenHidapiTransport(const std::string& connectionName);

}  // namespace vexlo::platform
