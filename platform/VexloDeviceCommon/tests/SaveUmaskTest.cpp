// Saves while another thread of the process watches its umask, as a host's
// other threads would see it when they create files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "common/ConfigFile.h"
#include "common/testing/TemporaryFolder.h"

namespace {

// The umask as the kernel reports it, read without changing it.
std::string CurrentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return line;
    }
    return "";
}

TEST(SaveUmaskTest, SavesNeverChangeTheUmaskOtherThreadsSee) {
    const vexlo::test::TemporaryFolder folder("vexlo-umask");
    const mode_t previous = ::umask(022);
    const std::string expected = CurrentUmask();
    ASSERT_NE(expected, "") << "the kernel does not report the umask";

    std::atomic<bool> saving{true};
    std::atomic<int> changes{0};
    std::atomic<int> looks{0};
    std::thread watcher([&] {
        while (saving.load()) {
            if (CurrentUmask() != expected) changes.fetch_add(1);
            looks.fetch_add(1);
        }
    });
    ConfigUtils* utils = GetConfigUtils();
    const std::string existing = (folder.Path() / "existing.cfg").string();
    utils->SaveTree(ConfigTree(), existing);
    for (int i = 0; i < 300; ++i) {
        utils->SaveTree(ConfigTree(), existing);
        utils->SaveTree(ConfigTree(), (folder.Path() / ("new-" + std::to_string(i) + ".cfg")).string());
    }
    saving.store(false);
    watcher.join();
    ::umask(previous);
    EXPECT_EQ(changes.load(), 0);
    EXPECT_GT(looks.load(), 0);
}

}  // namespace
