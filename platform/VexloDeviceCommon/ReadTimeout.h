#pragma once

#include "platform/VexloDeviceCommon/Transport.h"

namespace vexlo::platform {

// The longest one read may block before it fails with kTimedOut, per kind of
// transport, fitted to what each device needs to answer: a Mightex camera
// answers a command or a 512-byte block within milliseconds; an Alphalas
// frame of 7388 bytes over the serial link takes the longest; the HID
// controller answers within a few milliseconds.
inline constexpr int kDefaultUsbTimeoutMs = 1000;
inline constexpr int kDefaultFtdiTimeoutMs = 2000;
inline constexpr int kDefaultHidTimeoutMs = 100;
inline constexpr int kLongestTimeoutMs = 60000;

// The environment variable that overrides the kind's default:
// "VEXLO_USB_TIMEOUT_MS", "VEXLO_FTDI_TIMEOUT_MS" or "VEXLO_HID_TIMEOUT_MS".
const char* ReadTimeoutVariable(TransportKind kind);

// The variable's value when it is a whole number from 1 to kLongestTimeoutMs,
// else the default. Read at every call, so a connection opened later sees a
// change.
int ReadTimeoutMs(TransportKind kind);

}  // namespace vexlo::platform
