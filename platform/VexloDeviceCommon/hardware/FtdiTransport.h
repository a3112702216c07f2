#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::platform {

// FTDI's own vendor and the product numbers of its chips among which a
// serial number is looked for; the udev rules give access to those of them
// that have a second channel, the one an Alphalas camera answers on.
inline constexpr int kFtdiVendor = 0x0403;
inline constexpr std::array kFtdiProducts = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
inline constexpr std::array kFtdiProductsWithChannelB = {0x6010, 0x6011};

// FTDI on libftdi1. The device text is the chip's serial number followed by
// its channel letter: "...A" the first interface, "...B" the second of a
// dual-channel chip (C and D for quad-channel chips). The chip is looked for
// among FTDI's own product numbers (0403:6001, 6010, 6011, 6014, 6015), its
// serial number compared without regard to case. The interface is selected
// before the open; after it the line is set as FtdiLineSettings.h says
// (plain serial mode, baud rate, 8N1, no flow control), the latency timer to
// 2 ms, and both buffers purged. A read collects bytes until it has the
// length or its one deadline from its start has passed: the FTDI read
// timeout, or for ReadAllowing the bytes' time on the line plus the
// allowance when that is longer. Before each write the chip's receive buffer
// (and libftdi's) is purged, so a new request never reads the end of an old
// reply or bytes nobody asked for. CheckReplyEnded waits two bytes' time on
// the line and looks once for bytes behind the reply.
std::shared_ptr<Transport> OpenFtdiTransport(const std::string& deviceText);

}  // namespace vexlo::platform
