#pragma once

#include <string>

namespace vexlo::platform {

// How every complaint about a configuration file begins: what failed, and
// the path as the caller gave it.
inline std::string CannotLoad(const std::string& path) { return "Cannot load configuration from \"" + path + "\": "; }
inline std::string CannotSave(const std::string& path) { return "Cannot save configuration to \"" + path + "\": "; }

}  // namespace vexlo::platform
