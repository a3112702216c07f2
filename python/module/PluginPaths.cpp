/*
 * Works out where the two plug-ins lie from the location of the running module, and tells whether
 * either is already in the process. The answer comes first from a flag that is set once and never
 * cleared, then from asking the dynamic loader about the located paths.
 */
#include "python/module/PluginPaths.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> loaded{false};

fs::path ThisModule() {
    Dl_info info{};
    // The address of a function in this module leads the loader to the file that contains it.
    if (::dladdr(reinterpret_cast<void*>(&LocatePlugins), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

bool InProcess(const std::string& path) {
    // RTLD_NOLOAD yields a handle only for a library already resident, so asking loads nothing. A
    // successful call still adds a reference, which dlclose gives back.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

}  // namespace

PluginPaths LocatePlugins() {
    const fs::path self = ThisModule();
    std::error_code error;
    // The error code keeps a missing file from throwing; the comparison is then false and the
    // installed layout is used.
    if (fs::equivalent(self, VEXLO_BUILT_MODULE, error)) return {VEXLO_CAMERA_PLUGIN, VEXLO_STEPPER_PLUGIN};
    const fs::path plugins = self.parent_path() / VEXLO_INSTALLED_PLUGIN_DIR;
    return {(plugins / fs::path(VEXLO_CAMERA_PLUGIN).filename()).lexically_normal().string(),
            (plugins / fs::path(VEXLO_STEPPER_PLUGIN).filename()).lexically_normal().string()};
}

bool PluginsLoaded() {
    if (loaded) return true;
    const PluginPaths paths = LocatePlugins();
    return InProcess(paths.camera) || InProcess(paths.stepper);
}

void NotePluginLoaded() { loaded = true; }
