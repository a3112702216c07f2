#pragma once

#include <memory>
#include <string>

#include "platform/VexloDeviceCommon/Transport.h"

namespace vexlo::platform {

// HID on hidapi (its hidraw backend), opened by the Connection name, which
// may hold:
//   "/dev/hidraw3"             a device path, opened as it stands;
//   "04d8:f2bc"                vendor and product numbers in hexadecimal, as
//                              lsusb prints them: the first such device;
//   "04d8:f2bc:QX0012"         the same with a serial number;
//   "QX0012"                   a serial number alone, of any HID device.
// Reports are 64 bytes without a report ID; a write is preceded by the
// report-ID byte 0 that hidapi expects, 65 bytes in all. A read waits at most
// the HID read timeout for the next report.
std::shared_ptr<Transport> OpenHidapiTransport(const std::string& connectionName);

}  // namespace vexlo::platform
