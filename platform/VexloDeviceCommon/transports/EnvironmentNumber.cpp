/*
 * Reads a bounded decimal setting, treating unset, malformed and out-of-range text alike.
 */
#include "platform/VexloDeviceCommon/transports/EnvironmentNumber.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vexlo::platform {

int EnvironmentNumber(const char* variable, int lowest, int highest, int fallback) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return fallback;
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    // Parsing stops at the first non-digit, so "100ms" fails on stop != end; empty or overflowing
    // text sets error.
    if (error != std::errc() || stop != end || value < lowest || value > highest) return fallback;
    return value;
}

}  // namespace vexlo::platform
