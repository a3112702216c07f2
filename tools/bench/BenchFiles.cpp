/*
 * Finds the plug-ins and the demo folder from the place of the running executable: paths fixed at
 * build time for the built bench, otherwise paths relative to the executable's own folder.
 */
#include "tools/bench/BenchFiles.h"

#include <system_error>

namespace fs = std::filesystem;

BenchFiles LocateBenchFiles() {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // Compares the files themselves, not their spelling. With the error code, a built bench that
    // no longer exists counts as a different file and does not throw.
    std::error_code error;
    if (fs::equivalent(self, VEXLO_BUILT_BENCH, error)) {
        return {VEXLO_CAMERA_PLUGIN, VEXLO_STEPPER_PLUGIN, VEXLO_DEMO_DIR};
    }
    const fs::path plugins = self.parent_path() / VEXLO_INSTALLED_PLUGIN_DIR;
    return {(plugins / fs::path(VEXLO_CAMERA_PLUGIN).filename()).lexically_normal(),
            (plugins / fs::path(VEXLO_STEPPER_PLUGIN).filename()).lexically_normal(),
            (self.parent_path() / VEXLO_INSTALLED_DEMO_DIR).lexically_normal()};
}
