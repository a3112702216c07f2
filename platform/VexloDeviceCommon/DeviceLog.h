#pragma once

#include <string>

namespace vexlo::platform {

// What the transports say about the devices they open, on standard error and
// only when VEXLO_LOG asks for it: "info" the failures (an open that failed
// and why, with what to do), "debug" also each open, claim, transfer error,
// retry, stall cleared and stale input drained. Anything else, or unset: nothing,
// so the plug-ins' own output stays as it is. Read at every event.
enum class LogLevel { Off, Info, Debug };

inline constexpr const char* kLogVariable = "VEXLO_LOG";

LogLevel CurrentLogLevel();

// One line: "vexlo info: TRANSPORT DEVICE: EVENT".
void LogEvent(LogLevel level, const std::string& transport, const std::string& device, const std::string& event);

}  // namespace vexlo::platform
