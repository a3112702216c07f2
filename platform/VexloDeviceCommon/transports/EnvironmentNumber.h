#pragma once

namespace vexlo::platform {

// The whole number in the environment variable when it lies in [lowest,
// highest], else fallback. The plug-ins print only their own messages, so a
// value that is not usable falls back without a word.
int EnvironmentNumber(const char* variable, int lowest, int highest, int fallback);

}  // namespace vexlo::platform
