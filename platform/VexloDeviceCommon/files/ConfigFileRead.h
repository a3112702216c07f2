#pragma once

#include <cstddef>
#include <string>

namespace vexlo::platform {

// The largest configuration file that is read; anything larger is refused
// rather than parsed into memory.
inline constexpr std::size_t kMaxConfigFileBytes = 16u << 20;

// The whole content of the regular file at path. Anything else (folder, FIFO,
// device node, socket) is refused at once, without waiting for a writer or
// reading an endless device, as is a file larger than kMaxConfigFileBytes.
// Failures raise std::runtime_error with failure followed by the reason
// ("it is a FIFO").
std::string ReadRegularFile(const std::string& path, const std::string& failure);

// ReadRegularFile for a configuration file: failures name path.
std::string ReadConfigFile(const std::string& path);

}  // namespace vexlo::platform
