// Stands in for the C library's opens, fsync, fdatasync and renames in the
// process that links or preloads it, and notes each call in the file that
// VEXLO_FILE_SYNC_LOG names as it makes it.
#include "common/testing/FileSyncLog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// RTLD_NEXT finds the definition after this object's own in the search order, so a wrapper reaches
// the real function and not itself. Function must match the real signature, since the cast checks
// nothing.
template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Device and inode stay the same across a rename within a file system, so entries made through a
// descriptor and through a path can be matched: device 2049, inode 77 gives "2049:77".
std::string IdentityOf(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// A symbolic link is identified as itself, just as rename moves the link and not its target. A
// path that cannot be examined gives "?".
std::string IdentityOf(int folder, const char* path) {
    struct stat info {};
    return ::fstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) == 0 ? IdentityOf(info) : "?";
}

// The folder a path relative to folder names its entry in, and the entry.
std::pair<std::string, std::string> FolderAndName(int folder, const char* path) {
    const std::string text = path;
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return {IdentityOf(folder, "."), text};
    // For "/a" the text before the slash is empty, which names no folder, so the root is given
    // explicitly; "x/a" gives "x".
    const std::string parent = slash == 0 ? "/" : text.substr(0, slash);
    return {IdentityOf(folder, parent.c_str()), text.substr(slash + 1)};
}

// One line per call, appended whole; errno is left as the call leaves it.
void Note(const std::string& line) {
    const char* log = std::getenv("VEXLO_FILE_SYNC_LOG");
    if (log == nullptr) return;
    const int saved = errno;
    // The log is opened with the real function: the wrapper above it would note this open too, and
    // so call Note again without end.
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    const int fd = next(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
    errno = saved;
}

void NoteSync(int fd) {
    struct stat info {};
    Note("sync " + (::fstat(fd, &info) == 0 ? IdentityOf(info) : std::string("?")));
}

// A file opened to be written starts a new content: only a later sync keeps
// it, whatever an earlier file that had its identity was synced.
int NoteOpened(int fd, int flags) {
    struct stat info {};
    // A failed open stops at the first test, which keeps its errno. O_RDONLY is zero and cannot be
    // tested as a bit, hence the mask.
    if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        Note("write " + IdentityOf(info));
    }
    return fd;
}

// The caller passes a mode only when the flags can create a file; reading one otherwise is
// undefined. O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared: a plain folder
// open must not match.
mode_t ModeOf(int flags, va_list arguments) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// Has to run before the real rename, while the old path still leads to the file. The name goes
// last in the line because it may hold blanks.
void NoteRename(int fromFolder, const char* from, int toFolder, const char* to) {
    const auto [folder, name] = FolderAndName(toFolder, to);
    Note("rename " + IdentityOf(fromFolder, from) + " " + folder + " " + name);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    // The real open comes first, because the note needs its descriptor.
    return NoteOpened(next(path, flags, mode), flags);
}

int open64(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return NoteOpened(next(path, flags, mode), flags);
}

int openat(int folder, const char* path, int flags, ...) {
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return NoteOpened(next(folder, path, flags, mode), flags);
}

int openat64(int folder, const char* path, int flags, ...) {
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return NoteOpened(next(folder, path, flags, mode), flags);
}

int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    // Noting first leaves the real call last, so its result and errno reach the caller.
    NoteSync(fd);
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = Next<int (*)(int)>("fdatasync");
    NoteSync(fd);
    return next(fd);
}

int rename(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    NoteRename(AT_FDCWD, from, AT_FDCWD, to);
    return next(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    NoteRename(fromFolder, from, toFolder, to);
    return next(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    NoteRename(fromFolder, from, toFolder, to);
    return next(fromFolder, from, toFolder, to, flags);
}

}  // extern "C"

namespace vexlo::test {

// Turns the lines back into entries in call order; a log that cannot be opened gives none.
std::vector<SyncCall> ReadFileSyncLog(const std::filesystem::path& log) {
    std::vector<SyncCall> calls;
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        SyncCall call;
        words >> call.call >> call.file;
        if (call.call == "rename") {
            words >> call.folder;
            // Drops the single blank after the folder, so that getline takes the rest as the name,
            // inner blanks included.
            words.ignore(1);
            std::getline(words, call.name);
        }
        calls.push_back(call);
    }
    return calls;
}

// Answers an empty text when the log shows write, file sync, rename and folder sync in that order,
// otherwise the first step found wanting. With write, sync, rename, folder sync at 0 to 3, renamed
// is 2, written is 0, entry 1 syncs the file and entry 3 the folder.
std::string DurabilityFault(const std::vector<SyncCall>& calls, const std::filesystem::path& target) {
    const std::string folder = IdentityOf(AT_FDCWD, target.parent_path().c_str());
    const std::string name = target.filename().string();
    // One past the last index, so it can stand for "not found".
    const std::size_t none = calls.size();
    std::size_t renamed = none;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The last match wins, so an earlier save onto the same target is not the one judged.
        if (calls[i].call == "rename" && calls[i].folder == folder && calls[i].name == name) renamed = i;
    }
    if (renamed == none) return "nothing was renamed onto " + target.string();
    const std::string& file = calls[renamed].file;
    std::size_t written = none;
    for (std::size_t i = 0; i < renamed; ++i) {
        if (calls[i].call == "write" && calls[i].file == file) written = i;
    }
    if (written == none) return "the file renamed onto " + target.string() + " was not seen opened for writing";
    bool fileSynced = false;
    // Starts after the last opening for writing: a sync before it does not cover what was written
    // later.
    for (std::size_t i = written + 1; i < renamed; ++i) {
        fileSynced = fileSynced || (calls[i].call == "sync" && calls[i].file == file);
    }
    if (!fileSynced) return "the file renamed onto " + target.string() + " was not synced before the rename";
    for (std::size_t i = renamed + 1; i < calls.size(); ++i) {
        if (calls[i].call == "sync" && calls[i].file == folder) return "";
    }
    return "the folder of " + target.string() + " was not synced after the rename";
}

}  // namespace vexlo::test
