#include "tools/bench/ConfigSaving.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/CameraSession.h"
#include "tools/hostsupport/Failure.h"

namespace fs = std::filesystem;

namespace {

// Whether an installed package holds the folder: files there are the
// package's, replaced on its next upgrade and flagged by dpkg --verify.
// Without dpkg nothing is a package's.
bool PackageHolds(const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "dpkg-query";
    std::string option = "--search";
    std::string path = folder.string();
    char* arguments[] = {program.data(), option.data(), path.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "dpkg-query", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Refuses a save into the bench's installed examples or a package's folder.
void RequireOwnFolder(const std::string& target) {
    std::error_code error;
    const fs::path file = fs::weakly_canonical(fs::absolute(target), error);
    const fs::path folder = (error ? fs::absolute(target) : file).parent_path();
    const bool examples = fs::equivalent(folder, LocateBenchFiles().demoFolder, error);
    if (examples || PackageHolds(folder)) {
        throw Failure("will not save to " + target + ": " + folder.string() +
                      (examples ? " holds the bundled examples" : " belongs to an installed package") +
                      "; run \"vexlo-bench init\" to copy the examples to ~/.config/vexlo, and edit those");
    }
}

// Flushes the file or folder at path to the disk.
std::error_code Synced(const fs::path& path) {
    std::error_code error;
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) error.assign(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
    return error;
}

// A save keeps no comments: the file as it was stays beside it as NAME.bak.
// The copy is made under a name of its own, flushed and renamed, and then
// the folder is flushed, so that NAME.bak is never seen half written, nor
// lost to a copy that fails halfway or to a crash of the machine, nor taken
// by another bench saving the same file at once.
void KeepPrevious(const std::string& target) {
    std::error_code error;
    if (!fs::is_regular_file(target, error)) return;
    const std::string backup = target + ".bak";
    std::string copy = backup + ".XXXXXX";
    const int made = ::mkstemp(copy.data());
    if (made < 0) {
        error.assign(errno, std::generic_category());
    } else {
        ::close(made);
        fs::copy_file(target, copy, fs::copy_options::overwrite_existing, error);
        if (!error) error = Synced(copy);
        if (!error) fs::rename(copy, backup, error);
        // The rename reaches the disk with the folder; the copy is whole either way.
        if (!error) Synced(fs::path(backup).parent_path());
    }
    if (error) {
        std::error_code ignored;
        if (made >= 0) fs::remove(copy, ignored);
        throw Failure("cannot keep " + target + " as " + backup + " before saving: " + error.message());
    }
}

}  // namespace

std::string SaveRunningConfig(CameraSession& session, const std::string& as) {
    std::string target = as.empty() ? session.ConfigPath() : as;
    RequireOwnFolder(target);
    KeepPrevious(target);
    try {
        if (as.empty()) {
            session.Api().SaveConfig();
        } else {
            session.Api().SaveConfigAs(as);
        }
    } catch (const std::exception& error) {
        throw Failure("cannot save the camera configuration to " + target + ": " + OneLine(error.what()));
    }
    return target;
}
