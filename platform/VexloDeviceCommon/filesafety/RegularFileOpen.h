#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/VexloDeviceCommon/filesafety/FileKind.h"

namespace vexlo::platform {

// Opens path for writing, created (0666 less the umask) or emptied, and never
// waits: a path that names anything but a regular file (folder, FIFO, device
// node, socket, also at the end of a link) is refused before it is opened,
// and again should what was opened be something else. Answers the
// descriptor, in blocking mode; or -1 with why set ("it is a FIFO").
inline int OpenRegularFileForWriting(const std::string& path, std::string& why) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        why = std::string("it is ") + FileKind(info.st_mode);
        return -1;
    }
    // Non-blocking, so that a FIFO put in the file's place does not wait for a reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = errno == ENXIO ? "it is a FIFO" : std::generic_category().message(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        why = std::generic_category().message(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        why = std::string("it is ") + FileKind(info.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace vexlo::platform
