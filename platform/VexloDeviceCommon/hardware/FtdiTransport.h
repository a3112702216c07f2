#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/VexloDeviceCommon/Transport.h"

namespace vexlo::platform {

// FTDI's own vendor and the product numbers of its chips that an Alphalas
// camera may sit behind; the udev rules give access to the same.
inline constexpr int kFtdiVendor = 0x0403;
inline constexpr std::array kFtdiProducts = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

// FTDI on libftdi1. The device text is the chip's serial number followed by
// its channel letter: "...A" the first interface, "...B" the second of a
// dual-channel chip (C and D for quad-channel chips). The chip is looked for
// among FTDI's own product numbers (0403:6001, 6010, 6011, 6014, 6015). The
// interface is selected before the open, the latency timer set to 2 ms and
// both buffers purged. A read collects bytes until it has the length or the
// FTDI read timeout has passed; reads that bring nothing are normal meanwhile.
std::shared_ptr<Transport> OpenFtdiTransport(const std::string& deviceText);

}  // namespace vexlo::platform
