#include "platform/VexloDeviceCommon/hardware/LibusbTransport.h"

#include <libusb.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/VexloDeviceCommon/ReadTimeout.h"

namespace vexlo::platform {
namespace {

constexpr int kInterface = 0;
constexpr std::size_t kPacketBytes = 512;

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
    LibusbTransport(libusb_context* context, libusb_device_handle* handle, bool reattach)
        : context_(context), handle_(handle), reattach_(reattach) {}

    ~LibusbTransport() override {
        libusb_release_interface(handle_, kInterface);
        if (reattach_) libusb_attach_kernel_driver(handle_, kInterface);
        libusb_close(handle_);
        libusb_exit(context_);
    }

    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    int Write(int endpoint, const void* data, std::size_t length) override {
        int transferred = 0;
        // libusb takes a non-const buffer for both directions.
        const int result = libusb_bulk_transfer(handle_, static_cast<unsigned char>(endpoint),
                                                static_cast<unsigned char*>(const_cast<void*>(data)),
                                                static_cast<int>(length), &transferred, Timeout());
        if (result != LIBUSB_SUCCESS) return Status(result);
        return static_cast<std::size_t>(transferred) == length ? kOk : kIoError;
    }

    int Read(int endpoint, void* data, std::size_t length) override {
        const std::size_t asked = std::max(kPacketBytes, (length + kPacketBytes - 1) / kPacketBytes * kPacketBytes);
        unsigned char* target = static_cast<unsigned char*>(data);
        if (asked != length) {
            packet_.resize(asked);
            target = packet_.data();
        }
        int transferred = 0;
        const int result = libusb_bulk_transfer(handle_, static_cast<unsigned char>(endpoint | LIBUSB_ENDPOINT_IN),
                                                target, static_cast<int>(asked), &transferred, Timeout());
        if (result != LIBUSB_SUCCESS) return Status(result);
        if (static_cast<std::size_t>(transferred) < length) return kIoError;
        if (target != data) std::memcpy(data, target, length);
        return kOk;
    }

    int Reset() override { return Status(libusb_reset_device(handle_)); }

private:
    static unsigned Timeout() { return static_cast<unsigned>(ReadTimeoutMs(TransportKind::UsbNative)); }

    libusb_context* context_;
    libusb_device_handle* handle_;
    bool reattach_;
    std::vector<unsigned char> packet_;
};

// The matching devices in the order of bus and address, each referenced.
std::vector<libusb_device*> Matching(libusb_device* const* list, ssize_t count, UsbId id) {
    std::vector<libusb_device*> found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
        if (descriptor.idVendor == id.vendor && descriptor.idProduct == id.product) found.push_back(list[i]);
    }
    std::sort(found.begin(), found.end(), [](libusb_device* a, libusb_device* b) {
        return std::make_tuple(libusb_get_bus_number(a), libusb_get_device_address(a)) <
               std::make_tuple(libusb_get_bus_number(b), libusb_get_device_address(b));
    });
    return found;
}

std::shared_ptr<Transport> Open(libusb_context* context, UsbId id, int instance) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) return nullptr;
    const std::vector<libusb_device*> found = Matching(list, count, id);
    libusb_device_handle* handle = nullptr;
    if (instance >= 1 && static_cast<std::size_t>(instance) <= found.size() &&
        libusb_open(found[static_cast<std::size_t>(instance - 1)], &handle) != LIBUSB_SUCCESS)
        handle = nullptr;
    libusb_free_device_list(list, 1);
    if (handle == nullptr) return nullptr;
    // Automatic detaching fails to claim where no driver is bound (as under
    // emulation), so detach only a driver that is there.
    const bool detached = libusb_kernel_driver_active(handle, kInterface) == 1 &&
                          libusb_detach_kernel_driver(handle, kInterface) == LIBUSB_SUCCESS;
    if (libusb_claim_interface(handle, kInterface) != LIBUSB_SUCCESS) {
        if (detached) libusb_attach_kernel_driver(handle, kInterface);
        libusb_close(handle);
        return nullptr;
    }
    return std::make_shared<LibusbTransport>(context, handle, detached);
}

}  // namespace

std::optional<UsbId> ParseDecimalUsbId(const std::string& address) {
    const auto colon = address.find(':');
    if (colon == std::string::npos) return std::nullopt;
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
    std::shared_ptr<Transport> transport = Open(context, *id, instance);
    if (!transport) libusb_exit(context);
    return transport;
}

}  // namespace vexlo::platform
