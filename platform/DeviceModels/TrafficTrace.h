#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "common/Mutex.h"

namespace vexlo::models {

// A file of device traffic, one exchange a line:
//   <seconds> <device> <out|in> <endpoint> <bytes in hex, or "failed <code>">
// The seconds are real time since the trace began, the same for every device.
// Lines are written whole and flushed at once, so the file is complete up to
// the last exchange even when the process ends abruptly.
class TrafficTrace {
public:
    // Throws std::runtime_error naming the path when it cannot be created.
    explicit TrafficTrace(const std::string& path);
    ~TrafficTrace();
    TrafficTrace(const TrafficTrace&) = delete;
    TrafficTrace& operator=(const TrafficTrace&) = delete;

    void Write(const std::string& device, bool out, int endpoint, std::span<const std::uint8_t> bytes, int result);

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // Devices write from the threads that call them.
    vexlo::Mutex mutex_;
    std::FILE* file_ VEXLO_GUARDED_BY(mutex_);
};

}  // namespace vexlo::models
