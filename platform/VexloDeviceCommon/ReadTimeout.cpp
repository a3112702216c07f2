/*
 * Works out how long a read may wait, from the environment or a default for the transport kind,
 * then cuts it to the time left before the thread's current deadline.
 */
#include "platform/VexloDeviceCommon/ReadTimeout.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vexlo::platform {
namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> readDeadline;

}  // namespace

// Nested deadlines can only tighten: inside an outer deadline 100 ms away, one of 500 ms changes
// nothing. The destructor restores the outer one, so these objects must end in reverse order on
// the same thread.
ReadDeadline::ReadDeadline(std::chrono::steady_clock::time_point deadline) : outer_(readDeadline) {
    readDeadline = outer_ ? std::min(*outer_, deadline) : deadline;
}

ReadDeadline::~ReadDeadline() { readDeadline = outer_; }

int ReadDeadline::Limit(int milliseconds) {
    if (!readDeadline) return milliseconds;
    // Rounds up, so 2.3 ms left gives 3. A deadline already past gives 1, not zero or a negative
    // wait. The argument must be at least 1 for the clamp to be valid.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*readDeadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 1, milliseconds));
}

const char* ReadTimeoutVariable(TransportKind kind) {
    switch (kind) {
        case TransportKind::UsbNative:
            return "VEXLO_USB_TIMEOUT_MS";
        case TransportKind::Ftdi:
            return "VEXLO_FTDI_TIMEOUT_MS";
        case TransportKind::UsbHid:
            return "VEXLO_HID_TIMEOUT_MS";
    }
    return "";
}

int ReadTimeoutMs(TransportKind kind) {
    int fallback = kDefaultUsbTimeoutMs;
    if (kind == TransportKind::Ftdi) fallback = kDefaultFtdiTimeoutMs;
    if (kind == TransportKind::UsbHid) fallback = kDefaultHidTimeoutMs;
    // The plug-ins print only their own messages, so a value that is not
    // usable falls back to the default without a word.
    int value = fallback;
    if (const char* text = std::getenv(ReadTimeoutVariable(kind))) {
        const char* end = text + std::strlen(text);
        const auto [stop, error] = std::from_chars(text, end, value);
        // The whole text must be a number in range: "50ms" stops at the m and gives the default.
        if (error != std::errc() || stop != end || value < 1 || value > kLongestTimeoutMs) value = fallback;
    }
    return ReadDeadline::Limit(value);
}

}  // namespace vexlo::platform
