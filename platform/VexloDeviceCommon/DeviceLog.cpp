/*
 * Filters transport events by the level in the environment and prints those that pass to standard
 * error. LogDeviceNotFound, outside the namespace, feeds failed searches into the same path at
 * Info level.
 */
#include "platform/VexloDeviceCommon/DeviceLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/DeviceSearchLog.h"

namespace vexlo::platform {

// The comparison is exact, so "DEBUG" counts as Off.
LogLevel CurrentLogLevel() {
    const char* value = std::getenv(kLogVariable);
    if (value == nullptr) return LogLevel::Off;
    if (std::strcmp(value, "debug") == 0) return LogLevel::Debug;
    if (std::strcmp(value, "info") == 0) return LogLevel::Info;
    return LogLevel::Off;
}

void LogEvent(LogLevel level, const std::string& transport, const std::string& device, const std::string& event) {
    // Debug lets both levels through and Info only Info events. An event whose own level is Off is
    // not printed.
    const LogLevel wanted = CurrentLogLevel();
    if (level == LogLevel::Off || wanted == LogLevel::Off || (level == LogLevel::Debug && wanted != LogLevel::Debug))
        return;
    // One call per line, so that lines of several threads do not mix.
    std::fprintf(stderr, "vexlo %s: %s %s: %s\n", level == LogLevel::Debug ? "debug" : "info", transport.c_str(),
                 device.c_str(), event.c_str());
}

}  // namespace vexlo::platform

void LogDeviceNotFound(const std::string& kind, const std::string& connection, const std::string& reason) {
    vexlo::platform::LogEvent(vexlo::platform::LogLevel::Info, kind, connection, reason);
}
