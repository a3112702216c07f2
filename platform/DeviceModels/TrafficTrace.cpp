/*
 * Writes device traffic to a text file as it happens. The constructor opens the file or throws,
 * and Write builds a complete line in memory before it takes the lock, so threads wait for each
 * other only during output.
 */
#include "platform/DeviceModels/TrafficTrace.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/VexloDeviceCommon/filesafety/RegularFileOpen.h"

namespace vexlo::models {

namespace {

std::FILE* Create(const std::string& path) {
    std::string why;
    const int fd = platform::OpenRegularFileForWriting(path, why);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (file == nullptr) {
        // The reason is taken from errno before close, which may overwrite it. If the open itself
        // failed, why already holds the reason.
        if (fd >= 0) {
            why = std::generic_category().message(errno);
            ::close(fd);
        }
        throw std::runtime_error("Traffic trace " + path + " (VEXLO_SIMULATION_TRACE) cannot be written: " + why);
    }
    return file;
}

}  // namespace

TrafficTrace::TrafficTrace(const std::string& path) : file_(Create(path)) {}

TrafficTrace::~TrafficTrace() { std::fclose(file_); }

void TrafficTrace::Write(const std::string& device, bool out, int endpoint, std::span<const std::uint8_t> bytes,
                         int result) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    static constexpr char kHex[] = "0123456789abcdef";
    char head[64];
    std::snprintf(head, sizeof head, "%.6f ", seconds);
    std::string line = head;
    line += device;
    line += out ? " out " : " in ";
    std::snprintf(head, sizeof head, "0x%02x", endpoint);
    line += head;
    // A nonzero result replaces the bytes with its code, so a failed exchange shows no data.
    if (result != 0) {
        line += " failed " + std::to_string(result);
    } else {
        // Each byte takes three characters, a space and two digits: 0xA5 becomes " a5". The last
        // one is for the newline.
        line.reserve(line.size() + 3 * bytes.size() + 1);
        for (const std::uint8_t byte : bytes) {
            line += ' ';
            line += kHex[byte >> 4];
            line += kHex[byte & 0x0F];
        }
    }
    line += '\n';
    const vexlo::ScopedLock lock(mutex_);
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

}  // namespace vexlo::models
