#pragma once

#include <chrono>
#include <optional>

#include "platform/VexloDeviceCommon/transports/Transport.h"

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
// else the default, and no more than a ReadDeadline of the calling thread
// leaves. Read at every call, so a connection opened later sees a change.
int ReadTimeoutMs(TransportKind kind);

// While it lives, no read of the calling thread blocks past deadline (each
// blocks at least 1 ms), whatever the read timeout: an exchange of several
// reads is then bounded as a whole.
class ReadDeadline {
public:
    explicit ReadDeadline(std::chrono::steady_clock::time_point deadline);
    ~ReadDeadline();
    ReadDeadline(const ReadDeadline&) = delete;
    ReadDeadline& operator=(const ReadDeadline&) = delete;

    // milliseconds, or less when the calling thread's deadline comes sooner.
    static int Limit(int milliseconds);

private:
    std::optional<std::chrono::steady_clock::time_point> outer_;
};

}  // namespace vexlo::platform
