/*
 * Works out how long a read may block: the kind's default or its environment override, cut short
 * by a deadline held per thread. ReadDeadline objects nest, each saving the deadline it finds and
 * restoring it when destroyed, so they must end in reverse order on the thread that made them.
 */
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"

#include <algorithm>

#include "platform/VexloDeviceCommon/transports/EnvironmentNumber.h"

namespace vexlo::platform {
namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> readDeadline;

}  // namespace

ReadDeadline::ReadDeadline(std::chrono::steady_clock::time_point deadline) : outer_(readDeadline) {
    // An inner deadline can only tighten: inside one 50 ms away, asking for 200 ms keeps the 50.
    readDeadline = outer_ ? std::min(*outer_, deadline) : deadline;
}

ReadDeadline::~ReadDeadline() { readDeadline = outer_; }

int ReadDeadline::Limit(int milliseconds) {
    if (!readDeadline) return milliseconds;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*readDeadline - std::chrono::steady_clock::now());
    // A deadline already past still gives 1; milliseconds must be at least 1, as clamp needs
    // ordered bounds.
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
    return ReadDeadline::Limit(EnvironmentNumber(ReadTimeoutVariable(kind), 1, kLongestTimeoutMs, fallback));
}

}  // namespace vexlo::platform
