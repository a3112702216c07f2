#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::platform {

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};

// "VVVV:PPPP" with the vendor and product numbers as decimal digits, as the
// Mightex driver passes them: "1204:0808" is vendor 0x04B4, product 0x0328.
std::optional<UsbId> ParseDecimalUsbId(const std::string& address);

// Native USB on libusb-1.0: the instance-th device (from 1) with the address's
// vendor and product, counted in the order of bus and device address, so that
// the count is stable. Interface 0 is claimed, a kernel driver detached first
// only when one is bound (and bound again at close). Writes and reads are
// bulk transfers on the endpoint given, bounded by the USB read timeout;
// reads ask for whole 512-byte packets so the device never overflows the
// buffer. Each transport has its own libusb context.
std::shared_ptr<Transport> OpenLibusbTransport(const std::string& address, int instance);

}  // namespace vexlo::platform
