#pragma once

#include <chrono>
#include <cstddef>

namespace vexlo::platform {

// The serial line of an FTDI link, set at every open: the baud rate, 8 data
// bits, 1 stop bit, no parity, no flow control, the chip in plain serial mode
// (no bit-bang). At the default rate a 7388-byte frame takes 80 ms.
inline constexpr int kDefaultFtdiBaud = 921600;
inline constexpr int kLowestFtdiBaud = 300;
inline constexpr int kHighestFtdiBaud = 12000000;
inline constexpr const char* kFtdiBaudVariable = "VEXLO_FTDI_BAUD";
inline constexpr const char* kFtdiLineFraming = "8 data bits, 1 stop bit, no parity, no flow control";

// VEXLO_FTDI_BAUD when it is a whole number from kLowestFtdiBaud to
// kHighestFtdiBaud, else the default; read at every open.
int FtdiBaudRate();

// How long the bytes take on the line: 10 bits each (start, 8 data, stop).
std::chrono::milliseconds WireTime(std::size_t bytes, int baud);

}  // namespace vexlo::platform
