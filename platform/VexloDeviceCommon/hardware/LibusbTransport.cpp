/*
 * Opens a USB device by its numbers and its place on the bus, then moves data with libusb bulk
 * transfers. OpenLibusbTransport parses the address, starts a libusb context and has Open find the
 * device, detach a bound kernel driver and claim the interface. The resulting transport owns
 * context and handle until its destructor gives them up. A read that comes up short, or fails
 * while the device is still there, notes its endpoint in stale_, and the next Write empties it
 * first, so late bytes are not taken for a new reply. Calls on one transport share this state
 * without a lock and must not overlap.
 */
#include "platform/VexloDeviceCommon/hardware/LibusbTransport.h"

#include <libusb.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/VexloDeviceCommon/DeviceLog.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"

namespace vexlo::platform {
namespace {

constexpr int kInterface = 0;
constexpr std::size_t kPacketBytes = 512;
constexpr const char* kTransport = TransportName(TransportKind::UsbNative);
// Stale input is read off in short reads, a bounded number of them, so a
// device that keeps sending cannot hold the next request up for long.
constexpr unsigned kDrainTimeoutMs = 10;
// With 512-byte packets this takes at most 32768 bytes off an endpoint, and at 10 ms a read it
// lasts about 640 ms at worst.
constexpr int kDrainPackets = 64;

std::string EndpointText(int endpoint) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", endpoint & 0xFF);
    return text;
}

std::string BusAddress(libusb_device* device) {
    char text[16];
    std::snprintf(text, sizeof text, "%03u/%03u", libusb_get_bus_number(device), libusb_get_device_address(device));
    return text;
}

// NOT_FOUND counts as a lost device because libusb_reset_device returns it when the device has to
// be enumerated again, after which the old handle is of no use. A stall (LIBUSB_ERROR_PIPE) falls
// to kIoError, as the device is still there.
int Status(int libusbError) {
    switch (libusbError) {
        case LIBUSB_SUCCESS:
            return kOk;
        case LIBUSB_ERROR_TIMEOUT:
            return kTimedOut;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return kNoDevice;
        default:
            return kIoError;
    }
}

class LibusbTransport : public Transport {
public:
    LibusbTransport(libusb_context* context, libusb_device_handle* handle, bool reattach, std::string device)
        : context_(context), handle_(handle), reattach_(reattach), device_(std::move(device)) {}

    // The order matters: a kernel driver cannot bind while the interface is claimed, the handle is
    // needed for both steps, and the context must outlive its handles.
    ~LibusbTransport() override {
        libusb_release_interface(handle_, kInterface);
        if (reattach_) libusb_attach_kernel_driver(handle_, kInterface);
        libusb_close(handle_);
        libusb_exit(context_);
    }

    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    int Write(int endpoint, const void* data, std::size_t length) override {
        // Must come before the transfer: once the request is out, the device's answer could no
        // longer be told from leftovers and would be thrown away with them.
        Drain();
        int transferred = 0;
        // libusb takes a non-const buffer for both directions.
        const int result = libusb_bulk_transfer(handle_, static_cast<unsigned char>(endpoint),
                                                static_cast<unsigned char*>(const_cast<void*>(data)),
                                                static_cast<int>(length), &transferred, Timeout());
        if (result != LIBUSB_SUCCESS) return Failed("write", endpoint, result);
        // libusb can report success for fewer bytes than asked, so the count decides; a request
        // sent in part is an error.
        return static_cast<std::size_t>(transferred) == length ? kOk : kIoError;
    }

    int Read(int endpoint, void* data, std::size_t length) override {
        // Rounds up to whole packets, with one packet as the least: 64 bytes ask for 512, 512 stay
        // 512, and 600 ask for 1024. A request that is not a multiple of the packet size could end
        // in LIBUSB_ERROR_OVERFLOW when the device fills its last packet.
        const std::size_t asked = std::max(kPacketBytes, (length + kPacketBytes - 1) / kPacketBytes * kPacketBytes);
        unsigned char* target = static_cast<unsigned char*>(data);
        // The caller's buffer holds only length bytes, so a rounded-up read goes to packet_ first;
        // an exact multiple of 512 is read straight into the caller's memory.
        if (asked != length) {
            packet_.resize(asked);
            target = packet_.data();
        }
        // Callers may pass 1 or 0x81 for the same IN endpoint; with the direction bit set, both
        // give one entry in stale_.
        const int in = endpoint | LIBUSB_ENDPOINT_IN;
        int transferred = 0;
        const int result = libusb_bulk_transfer(handle_, static_cast<unsigned char>(in), target,
                                                static_cast<int>(asked), &transferred, Timeout());
        if (result != LIBUSB_SUCCESS) return Failed("read", in, result);
        if (static_cast<std::size_t>(transferred) < length) {
            LogEvent(LogLevel::Debug, kTransport, device_,
                     "short read on endpoint " + EndpointText(in) + ": " + std::to_string(transferred) + " of " +
                         std::to_string(length) + " bytes");
            // The rest of this reply may still arrive; marking the endpoint has the next Write
            // discard it.
            stale_.insert(in);
            return kIoError;
        }
        // Copies only what was asked for: if 70 bytes came for a read of 64, the last 6 are
        // dropped with the next use of packet_.
        if (target != data) std::memcpy(data, target, length);
        return kOk;
    }

    int Reset() override { return Status(libusb_reset_device(handle_)); }

private:
    // Fetched for each transfer, in milliseconds as libusb expects; writes are held to the same
    // limit as reads.
    static unsigned Timeout() { return static_cast<unsigned>(ReadTimeoutMs(TransportKind::UsbNative)); }

    // A stalled endpoint stays halted until the host clears it; what an IN
    // endpoint still sends after a failure belongs to the request that failed.
    int Failed(const char* what, int endpoint, int result) {
        LogEvent(
            LogLevel::Debug, kTransport, device_,
            std::string(what) + " on endpoint " + EndpointText(endpoint) + " failed: " + libusb_error_name(result));
        if (result == LIBUSB_ERROR_PIPE) {
            // The endpoint must carry its direction bit here, since 0x01 and 0x81 are halted and
            // cleared separately. The request still fails even when clearing works; nothing is
            // sent again.
            const int cleared = libusb_clear_halt(handle_, static_cast<unsigned char>(endpoint));
            LogEvent(LogLevel::Debug, kTransport, device_,
                     "stall on endpoint " + EndpointText(endpoint) +
                         (cleared == LIBUSB_SUCCESS ? " cleared"
                                                    : std::string(" not cleared: ") + libusb_error_name(cleared)));
        }
        // Covers timeouts too, whose reply may merely be late. A device that is gone sends nothing
        // more, so its endpoints are not marked.
        if ((endpoint & LIBUSB_ENDPOINT_IN) != 0 && result != LIBUSB_ERROR_NO_DEVICE) stale_.insert(endpoint);
        return Status(result);
    }

    // Reads off what endpoints that failed still bring, before a new request.
    void Drain() {
        for (const int endpoint : stale_) {
            std::vector<unsigned char> packet(kPacketBytes);
            long long drained = 0;
            for (int i = 0; i < kDrainPackets; ++i) {
                int transferred = 0;
                // The first timeout, error or empty packet ends the loop, so an endpoint that is
                // already quiet costs one short wait of about 10 ms.
                if (libusb_bulk_transfer(handle_, static_cast<unsigned char>(endpoint), packet.data(),
                                         static_cast<int>(packet.size()), &transferred,
                                         kDrainTimeoutMs) != LIBUSB_SUCCESS ||
                    transferred == 0)
                    break;
                drained += transferred;
            }
            LogEvent(LogLevel::Debug, kTransport, device_,
                     "drained " + std::to_string(drained) + " stale bytes from endpoint " + EndpointText(endpoint));
        }
        // Cleared even if an endpoint hit the packet limit or failed while draining, so draining
        // never keeps a new request from being tried.
        stale_.clear();
    }

    libusb_context* context_;
    libusb_device_handle* handle_;
    // True only if Open itself detached a kernel driver; otherwise there is none to bind again at
    // close.
    bool reattach_;
    std::string device_;
    // Kept between reads to save allocations; its contents count only until the next Read.
    std::vector<unsigned char> packet_;
    // IN endpoint addresses, direction bit included; as a set it drains an endpoint once however
    // often it failed.
    std::set<int> stale_;
};

// The matching devices in the order of bus and address, each referenced.
std::vector<libusb_device*> Matching(libusb_device* const* list, ssize_t count, UsbId id) {
    std::vector<libusb_device*> found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        // A device whose descriptor cannot be read is passed over, and so does not count towards
        // the instance number.
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
        if (descriptor.idVendor == id.vendor && descriptor.idProduct == id.product) found.push_back(list[i]);
    }
    // The tuple compares the bus first: address 10 on bus 1 comes before address 3 on bus 2.
    std::sort(found.begin(), found.end(), [](libusb_device* a, libusb_device* b) {
        return std::make_tuple(libusb_get_bus_number(a), libusb_get_device_address(a)) <
               std::make_tuple(libusb_get_bus_number(b), libusb_get_device_address(b));
    });
    return found;
}

std::string OpenAdvice(int result, libusb_device* device) {
    if (result == LIBUSB_ERROR_ACCESS)
        return "permission denied on " + BusAddress(device) +
               ": install the udev rules and log in again as a member of plugdev";
    return "cannot open " + BusAddress(device) + ": plug the device in again";
}

// Returns null on any failure with handle and list released but the context still running: the
// caller started it and ends it. On success the transport takes over both context and handle.
std::shared_ptr<Transport> Open(libusb_context* context, UsbId id, int instance, const std::string& device) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    // A negative count is a libusb error code and no list was allocated, so there is nothing to
    // free.
    if (count < 0) {
        LogEvent(LogLevel::Info, kTransport, device,
                 std::string("cannot list the USB devices: ") + libusb_error_name(static_cast<int>(count)));
        return nullptr;
    }
    const std::vector<libusb_device*> found = Matching(list, count, id);
    libusb_device_handle* handle = nullptr;
    std::string where;
    if (instance < 1 || static_cast<std::size_t>(instance) > found.size()) {
        // A driver that searches goes on until the instance after the last,
        // and says itself what it did not find.
        LogEvent(LogLevel::Debug, kTransport, device,
                 "no such device on the bus (" + std::to_string(found.size()) +
                     " with these numbers): plug the device in or check the Connection");
    } else {
        libusb_device* chosen = found[static_cast<std::size_t>(instance - 1)];
        where = BusAddress(chosen);
        const int opened = libusb_open(chosen, &handle);
        if (opened != LIBUSB_SUCCESS) {
            LogEvent(LogLevel::Info, kTransport, device,
                     std::string("open failed: ") + libusb_error_name(opened) + ": " + OpenAdvice(opened, chosen));
            handle = nullptr;
        }
    }
    // Also drops the references on the listed devices, so the pointers in found must not be used
    // after this. The open handle holds its own reference, and where was copied as text
    // beforehand.
    libusb_free_device_list(list, 1);
    if (handle == nullptr) return nullptr;
    // Automatic detaching fails to claim where no driver is bound (as under
    // emulation), so detach only a driver that is there.
    const bool detached = libusb_kernel_driver_active(handle, kInterface) == 1 &&
                          libusb_detach_kernel_driver(handle, kInterface) == LIBUSB_SUCCESS;
    const int claimed = libusb_claim_interface(handle, kInterface);
    if (claimed != LIBUSB_SUCCESS) {
        LogEvent(LogLevel::Info, kTransport, device,
                 std::string("claim of interface 0 on ") + where + " failed: " + libusb_error_name(claimed) +
                     (claimed == LIBUSB_ERROR_BUSY ? ": another program or connection holds the device: close it"
                                                   : ": plug the device in again"));
        // Without this a failed claim would leave the device with no driver at all, as no
        // transport exists to bind it again.
        if (detached) libusb_attach_kernel_driver(handle, kInterface);
        libusb_close(handle);
        return nullptr;
    }
    LogEvent(LogLevel::Debug, kTransport, device, "opened and claimed on " + where);
    return std::make_shared<LibusbTransport>(context, handle, detached, device);
}

}  // namespace

std::optional<UsbId> ParseDecimalUsbId(const std::string& address) {
    const auto colon = address.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // The whole part must be digits and fit 16 bits: an empty part, a sign, a space or 65536 is
    // refused. In "1204:0808:1" the product part is "0808:1", where parsing stops at the second
    // colon, so that is refused too.
    const auto number = [](const char* first, const char* last) -> std::optional<std::uint16_t> {
        std::uint16_t value = 0;
        const auto [stop, error] = std::from_chars(first, last, value);
        if (first == last || error != std::errc() || stop != last) return std::nullopt;
        return value;
    };
    const char* text = address.data();
    const auto vendor = number(text, text + colon);
    const auto product = number(text + colon + 1, text + address.size());
    if (!vendor || !product) return std::nullopt;
    return UsbId{*vendor, *product};
}

std::shared_ptr<Transport> OpenLibusbTransport(const std::string& address, int instance) {
    const auto id = ParseDecimalUsbId(address);
    if (!id) return nullptr;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
    const std::string device = address + " #" + std::to_string(instance);
    std::shared_ptr<Transport> transport = Open(context, *id, instance, device);
    // Without a transport nobody else owns the context; with one, its destructor ends it, and a
    // second exit here would pull it from under the open handle.
    if (!transport) libusb_exit(context);
    return transport;
}

}  // namespace vexlo::platform
