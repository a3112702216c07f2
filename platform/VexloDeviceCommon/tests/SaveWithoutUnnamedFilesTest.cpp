// Saves on a file system that has no unnamed files: this program stands in
// for the C library's openat and refuses O_TMPFILE as such file systems do,
// so the save writes its named temporary file directly.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ConfigUtils.h"
#include "common/testing/FileSyncLog.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"

namespace {

std::atomic<int> refusedUnnamed{0};

}  // namespace

// Found before the C library's by the device-access library, as this program
// defines it.
extern "C" int openat(int folder, const char* path, int flags, ...) {
    using Openat = int (*)(int, const char*, int, ...);
    static const auto next = reinterpret_cast<Openat>(::dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        ++refusedUnnamed;
        errno = EOPNOTSUPP;
        return -1;
    }
    return next(folder, path, flags, mode);
}

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

boost::property_tree::ptree Document(const std::string& connection) {
    boost::property_tree::ptree document;
    document.put("Config.Controllers.Controller.Connection", connection);
    return document;
}

TEST(SaveWithoutUnnamedFilesTest, TheNamedTemporaryFileIsWrittenRenamedAndCleanedUpAlike) {
    const vexlo::test::TemporaryFolder folder("vexlo-named");
    const std::string path = (folder.Path() / "camera.cfg").string();
    ConfigUtils* utils = GetConfigUtils();

    // Synced under its temporary name, renamed, the folder synced.
    const vexlo::test::TemporaryFolder logFolder("vexlo-named-log");
    const std::string log = (logFolder.Path() / "sync.log").string();
    {
        const vexlo::test::ScopedEnvironment logging("VEXLO_FILE_SYNC_LOG", log.c_str());
        EXPECT_EQ(utils->SaveTree(Document("first"), path), 0);
    }
    EXPECT_EQ(vexlo::test::DurabilityFault(vexlo::test::ReadFileSyncLog(log), path), "");
    EXPECT_GT(refusedUnnamed, 0) << "the save did not ask for an unnamed file";
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"camera.cfg"});
    EXPECT_EQ(utils->LoadTree(path).get<std::string>("Config.Controllers.Controller.Connection"), "first");

    // A save killed after creating its named file leaves it; the next save
    // removes it, as it removes a renamed unnamed one.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        for (;;) utils->SaveTree(Document(std::string(1 << 20, 'x')), path);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Names(folder.Path()).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    }
    ::kill(killed, SIGKILL);
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
    EXPECT_EQ(utils->SaveTree(Document("second"), path), 0);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"camera.cfg"});
    EXPECT_EQ(utils->LoadTree(path).get<std::string>("Config.Controllers.Controller.Connection"), "second");
}

}  // namespace
