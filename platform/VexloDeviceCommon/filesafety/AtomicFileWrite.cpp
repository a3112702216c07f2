#include "platform/VexloDeviceCommon/filesafety/AtomicFileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/VexloDeviceCommon/files/ConfigFileErrors.h"
#include "platform/VexloDeviceCommon/filesafety/FileDescriptor.h"
#include "platform/VexloDeviceCommon/filesafety/FileKind.h"

namespace fs = std::filesystem;

namespace vexlo::platform {
namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

[[noreturn]] void SaveFailed(const std::string& path, const std::string& reason) {
    throw std::runtime_error(CannotSave(path) + reason);
}

[[noreturn]] void SaveFailedErrno(const std::string& path, int error) {
    SaveFailed(path, std::generic_category().message(error));
}

// The file that path names once every symbolic link on its end is followed,
// and whether it exists. Links in the folders above are left to the kernel.
struct SaveTarget {
    fs::path file;
    bool exists = false;
    struct stat info {};
};

SaveTarget ResolveTarget(const std::string& path) {
    SaveTarget target{path};
    for (int hops = 0;; ++hops) {
        if (::lstat(target.file.c_str(), &target.info) != 0) {
            if (errno == ENOENT) return target;
            SaveFailedErrno(path, errno);
        }
        if (!S_ISLNK(target.info.st_mode)) {
            target.exists = true;
            return target;
        }
        if (hops == kMaxLinkHops) SaveFailedErrno(path, ELOOP);
        std::error_code error;
        const fs::path next = fs::read_symlink(target.file, error);
        if (error) SaveFailed(path, error.message());
        target.file = next.is_absolute() ? next : target.file.parent_path() / next;
    }
}

// Temporary names are ".<file>.~vexlo-save-<pid>-<number>": the marker is
// one no person would type, so a later save removes only files that a save
// made and can tell by the number the leftovers of a process that is gone.
constexpr std::string_view kTemporaryMarker = ".~vexlo-save-";
// The process number, its dash and the random number, at most.
constexpr std::size_t kTemporaryNumbers = 9 + 1 + 9;

// The start of every temporary name of file. A name too long to leave room
// for the rest within NAME_MAX is cut, before a UTF-8 sequence rather than
// inside one.
std::string TemporaryPrefix(const fs::path& file) {
    std::string stem = file.filename().string();
    const std::size_t room = NAME_MAX - 1 - kTemporaryMarker.size() - kTemporaryNumbers;
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return "." + stem + std::string(kTemporaryMarker);
}

std::string TemporaryName(const fs::path& file) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return TemporaryPrefix(file) + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000000u);
}

// The process number of a name that is prefix, then digits, a dash and
// digits (at most nine each, as the save writes them); 0 for any other name.
pid_t TemporaryOwner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return 0;
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return 0;
    const auto isNumber = [](std::string_view text) {
        return !text.empty() && text.size() <= 9 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view pid = rest.substr(0, dash);
    if (!isNumber(pid) || !isNumber(rest.substr(dash + 1))) return 0;
    pid_t owner = 0;
    std::from_chars(pid.data(), pid.data() + pid.size(), owner);
    return owner;
}

// Removes the temporaries of earlier saves of file whose process is gone:
// a save killed between naming its new file and renaming it leaves one.
// Only regular files of this user are touched.
void RemoveStaleTemporaries(int folder, const fs::path& file) {
    const int scan = ::dup(folder);
    if (scan < 0) return;
    DIR* entries = ::fdopendir(scan);
    if (entries == nullptr) {
        ::close(scan);
        return;
    }
    const std::string prefix = TemporaryPrefix(file);
    while (const dirent* entry = ::readdir(entries)) {
        const pid_t pid = TemporaryOwner(entry->d_name, prefix);
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The pieces in as few calls as the kernel allows.
void WriteAll(int fd, std::span<const std::string> pieces, const std::string& path) {
    std::vector<iovec> parts;
    parts.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    for (std::size_t first = 0; first < parts.size();) {
        const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, parts.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            SaveFailedErrno(path, errno);
        }
        // A short write leaves the rest for the next call.
        for (; first < parts.size() && static_cast<std::size_t>(n) >= parts[first].iov_len; ++first)
            n -= static_cast<ssize_t>(parts[first].iov_len);
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
            parts[first].iov_len -= static_cast<std::size_t>(n);
        }
    }
}

// Gives the unnamed file a name in folder. Through /proc the link needs no
// privilege; AT_EMPTY_PATH serves where /proc is not mounted.
int LinkUnnamed(int fd, int folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int viaProc = errno;
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return viaProc;
}

bool TemporaryFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// An unnamed file vanishes with the process; only a complete, flushed one
// gets a name. Where the file system cannot make one, a named file is
// created (named is then set), which a later save removes should this one be
// killed.
int OpenNewFile(int folder, const std::string& name, bool& named, const std::string& path) {
    const int unnamed = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) return unnamed;
    if (!TemporaryFilesUnsupported(errno)) SaveFailedErrno(path, errno);
    const int fd = ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) SaveFailedErrno(path, errno);
    named = true;
    return fd;
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const std::string> content) {
    const SaveTarget target = ResolveTarget(path);
    if (target.exists && !S_ISREG(target.info.st_mode))
        SaveFailed(path, std::string("it is ") + FileKind(target.info.st_mode));

    fs::path folderPath = target.file.parent_path();
    if (folderPath.empty()) folderPath = ".";
    FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) SaveFailedErrno(path, errno);
    RemoveStaleTemporaries(folder.Get(), target.file);

    const std::string name = TemporaryName(target.file);
    bool named = false;
    FileDescriptor file(OpenNewFile(folder.Get(), name, named, path));
    auto removeNamed = [&] {
        if (named) ::unlinkat(folder.Get(), name.c_str(), 0);
    };
    try {
        WriteAll(file.Get(), content, path);
        // The kernel applied the umask on creation; an existing file's bits are
        // set on the new file itself.
        if (target.exists && ::fchmod(file.Get(), target.info.st_mode & 07777) != 0) SaveFailedErrno(path, errno);
        if (::fsync(file.Get()) != 0) SaveFailedErrno(path, errno);
        if (!named) {
            if (const int error = LinkUnnamed(file.Get(), folder.Get(), name)) SaveFailedErrno(path, error);
            named = true;
        }
        if (const int error = file.Close()) SaveFailedErrno(path, error);
        if (::renameat(folder.Get(), name.c_str(), folder.Get(), target.file.filename().c_str()) != 0) {
            SaveFailedErrno(path, errno);
        }
    } catch (...) {
        removeNamed();
        throw;
    }
    // The rename itself reaches the disk with the folder.
    ::fsync(folder.Get());
}

}  // namespace vexlo::platform
