#include "platform/VexloDeviceCommon/files/ConfigFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/VexloDeviceCommon/files/ConfigFileErrors.h"
#include "platform/VexloDeviceCommon/filesafety/FileDescriptor.h"
#include "platform/VexloDeviceCommon/filesafety/FileKind.h"

namespace vexlo::platform {
namespace {

[[noreturn]] void Failed(const std::string& failure, const std::string& reason) {
    throw std::runtime_error(failure + reason);
}

std::string TooLarge() { return "it is larger than " + std::to_string(kMaxConfigFileBytes) + " bytes"; }

}  // namespace

std::string ReadRegularFile(const std::string& path, const std::string& failure) {
    // Some devices act when they are opened, so anything but a file is refused
    // before that; the check is repeated on what was opened.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) Failed(failure, std::generic_category().message(errno));
    if (!S_ISREG(named.st_mode)) Failed(failure, std::string("it is ") + FileKind(named.st_mode));
    // Non-blocking, so that a FIFO put in the file's place does not wait for a writer.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int fd = file.Get();
    if (fd < 0) Failed(failure, std::generic_category().message(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) Failed(failure, std::generic_category().message(errno));
    if (!S_ISREG(info.st_mode)) Failed(failure, std::string("it is ") + FileKind(info.st_mode));
    if (static_cast<std::size_t>(info.st_size) > kMaxConfigFileBytes) Failed(failure, TooLarge());
    // The file may grow while it is read; one byte beyond the limit tells.
    const std::size_t limit = kMaxConfigFileBytes + 1;
    std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            if (done == limit) break;
            content.resize(std::min(limit, 2 * done));
        }
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Failed(failure, std::generic_category().message(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > kMaxConfigFileBytes) Failed(failure, TooLarge());
    content.resize(done);
    return content;
}

std::string ReadConfigFile(const std::string& path) { return ReadRegularFile(path, CannotLoad(path)); }

}  // namespace vexlo::platform
