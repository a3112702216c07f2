#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// USB devices emulated under umockdev for the real transports: each device
// has its sysfs description (descriptors, bus and address) and a handler on
// its usbdevfs node that answers the requests libusb makes, so libusb (and
// libftdi on top of it) run unchanged. As strict as a real bus: an
// interface serves one claim at a time (a second fails with EBUSY), a halted
// endpoint stays halted until cleared, and control requests are recorded.
// The process must run under
// umockdev-wrapper, and the bus must exist before libusb is initialised.
namespace vexlo::test {

// What a device does with the transfers on its endpoints.
struct EmulatedUsbFunctions {
    static constexpr int kPending = -1;
    static constexpr int kFailed = -2;
    static constexpr int kGone = -3;

    // A bulk or interrupt transfer from the host; false fails it and halts
    // the endpoint.
    std::function<bool(int endpoint, std::span<const std::uint8_t> bytes)> bulkOut;
    // A bulk or interrupt transfer to the host: the bytes it brings, at most buffer's
    // size; kPending when the device has nothing yet (the transfer stays
    // pending until it has, or the host gives up on it), kFailed when the
    // transfer fails (and halts the endpoint), kGone when the device has gone from the bus.
    std::function<int(int endpoint, std::span<std::uint8_t> buffer)> bulkIn;
    std::function<void()> reset;
    // A control request from the host, after the bus recorded it (optional).
    std::function<void(const struct EmulatedControlRequest&)> control;
};

// The setup of a control request as the host sent it.
struct EmulatedControlRequest {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
};

struct EmulatedUsbDescription {
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint16_t release = 0x0100;  // bcdDevice
    std::string manufacturer;
    std::string productName;
    std::string serialNumber;
    // The endpoint addresses of each interface, all of one class and transfer type.
    std::vector<std::vector<std::uint8_t>> interfaces;
    std::uint8_t interfaceClass = 0xFF;  // vendor-specific; 3 is HID
    std::uint8_t transferType = 2;       // bulk; 3 is interrupt
    std::uint16_t maxPacket = 512;
    int bus = 1;
    int address = 2;
};

// Transfers to the host that end early in a short packet, as from a device
// that has less to send than asked for at that moment.
struct EmulatedShortReads {
    std::size_t bytes = 0;  // what each shortened transfer brings at most
    int skipped = 0;        // transfers that bring bytes and are left whole first
    int transfers = 1;      // then shortened; -1: every one from then on
};

class EmulatedUsbBus {
public:
    EmulatedUsbBus();
    ~EmulatedUsbBus();
    EmulatedUsbBus(const EmulatedUsbBus&) = delete;
    EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

    // Plugs a device in; the functions are called on umockdev's thread while
    // the host waits in a request. Answers the device's number on this bus.
    int Plug(const EmulatedUsbDescription& description, EmulatedUsbFunctions functions);
    // Pulls it out: every request fails as on a device that is gone.
    void Unplug(int device);
    // Halts the endpoint (with its direction bit): every transfer on it fails
    // with a stall until the host clears the halt.
    void Stall(int device, int endpoint);
    // The transfers to the host on the IN endpoint end short as reads say;
    // what the device brought beyond a short end comes first, alone, in the
    // transfer after. Replaces what an earlier call set.
    void ShortenReads(int device, int endpoint, EmulatedShortReads reads);
    // The device takes no transfer on the OUT endpoint: each stays pending
    // until the host gives up on it, as with a device whose buffer is full.
    void HoldWrites(int device, int endpoint);
    // The endpoints whose halt the host cleared, in order.
    std::vector<int> ClearedHalts(int device) const;
    // Takes every permission from the device's node, as a bus without the
    // udev rules leaves it; a process that keeps its power to override file
    // permissions (root) still opens it.
    void DenyAccess(int device);
    // Every control request the host sent, in order.
    std::vector<EmulatedControlRequest> ControlRequests(int device) const;

    class Device;

private:
    struct Testbed;
    std::unique_ptr<Testbed> testbed_;
    std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace vexlo::test
