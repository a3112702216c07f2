/*
 * Works out the serial line's speed and transfer times.
 */
#include "platform/VexloDeviceCommon/transports/FtdiLineSettings.h"

#include "platform/VexloDeviceCommon/transports/EnvironmentNumber.h"

namespace vexlo::platform {

int FtdiBaudRate() { return EnvironmentNumber(kFtdiBaudVariable, kLowestFtdiBaud, kHighestFtdiBaud, kDefaultFtdiBaud); }

std::chrono::milliseconds WireTime(std::size_t bytes, int baud) {
    constexpr long long kBitsPerByte = 10;
    const long long bits = static_cast<long long>(bytes) * kBitsPerByte * 1000;
    // Rounds up, and baud must be positive: 7388 bytes at 921600 baud take 80.2 ms, giving 81.
    return std::chrono::milliseconds((bits + baud - 1) / baud);
}

}  // namespace vexlo::platform
