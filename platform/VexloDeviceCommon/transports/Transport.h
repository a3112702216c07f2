#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vexlo::platform {

// Result codes of transports and connections (0 is success).
inline constexpr int kOk = 0;
inline constexpr int kNotOpen = -1;
inline constexpr int kNoDevice = -2;
inline constexpr int kTimedOut = -3;
inline constexpr int kIoError = -4;
inline constexpr int kBadArgument = -5;

enum class TransportKind { UsbNative, Ftdi, UsbHid };

// The kind's name in the log.
constexpr const char* TransportName(TransportKind kind) {
    switch (kind) {
        case TransportKind::UsbNative:
            return "native USB";
        case TransportKind::Ftdi:
            return "FTDI";
        case TransportKind::UsbHid:
            return "HID";
    }
    return "?";
}

// What a connection asks for when it opens.
struct TransportRequest {
    TransportKind kind;
    std::string address;  // "vendor:product", FTDI device text, or HID connection name
    int instance = 0;     // native USB: the number of the matching device, from 1
};

// The byte channel behind a connection: a real bus, a virtual instrument or a
// test script. Endpoints only matter to native USB; others use 0. A read
// blocks at most the read timeout of its kind (ReadTimeout.h), then fails
// with kTimedOut.
class Transport {
public:
    virtual ~Transport() = default;
    virtual int Write(int endpoint, const void* data, std::size_t length) = 0;
    virtual int Read(int endpoint, void* data, std::size_t length) = 0;
    // A read that the device answers only after a wait of its own (a camera
    // exposing): a transport whose reads have a deadline grows it by
    // allowance; others read as usual.
    virtual int ReadAllowing(int endpoint, void* data, std::size_t length, std::chrono::milliseconds allowance);
    virtual int Reset() = 0;
    // After a reply read whole on a byte stream: kOk when the device sent
    // nothing right behind it; otherwise what followed is dropped and the
    // result is kIoError, since the reply may as well have begun with stray
    // bytes. Transports whose replies come as messages of their own, and the
    // device models, have nothing to check.
    virtual int CheckReplyEnded(int endpoint);
};

// Chooses the transport for a connection that opens; null means no such
// device. A provider answers every request; without one, the registered
// sources are asked, then the real device on the USB bus answers
// (hardware/HardwareTransport.h).
using TransportProvider = std::function<std::shared_ptr<Transport>(const TransportRequest&)>;

// Installs the provider for all connections opened from now on and returns the
// previous one. An empty provider restores "no device".
TransportProvider SetTransportProvider(TransportProvider provider);

// A source of devices beside the bus, which registers itself: nullopt
// declines the request and passes it on; a transport, or null for "no such
// device", answers it. It may throw std::runtime_error, which fails the open.
using TransportSource = std::function<std::optional<std::shared_ptr<Transport>>(const TransportRequest&)>;

// Adds a source after those registered before it; sources register while
// their library loads and stay for the life of the process.
void RegisterTransportSource(TransportSource source);

// Asks the installed provider, else each registered source in order until one
// answers, else the bus; null when the one that answers has no such device.
// Passes on what a source throws, so that the open fails loudly.
std::shared_ptr<Transport> OpenTransport(const TransportRequest& request);

}  // namespace vexlo::platform
