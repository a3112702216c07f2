#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexlo/CameraApi.h"

// The camera plug-in as a host loads it: by path, reached through its one
// exported factory. Facades made here are deleted, and the module closed,
// when the object goes.
class LoadedCameraPlugin {
public:
    LoadedCameraPlugin() : library_(::dlopen(VEXLO_CAMERA_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
        if (library_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
        factory_ = reinterpret_cast<GetCameraApiFunction>(::dlsym(library_, "GetCameraApi"));
        if (factory_ == nullptr) {
            ::dlclose(library_);
            throw std::runtime_error(std::string("dlsym: ") + ::dlerror());
        }
    }
    ~LoadedCameraPlugin() {
        for (CameraApi* api : apis_) delete api;
        ::dlclose(library_);
    }
    LoadedCameraPlugin(const LoadedCameraPlugin&) = delete;
    LoadedCameraPlugin& operator=(const LoadedCameraPlugin&) = delete;

    CameraApi* NewApi() { return apis_.emplace_back(factory_()); }
    // Deletes a facade made here before the object goes, as a host that
    // restarts its cameras does.
    void DeleteApi(CameraApi* api) {
        apis_.erase(std::remove(apis_.begin(), apis_.end(), api), apis_.end());
        delete api;
    }

private:
    void* library_;
    GetCameraApiFunction factory_ = nullptr;
    std::vector<CameraApi*> apis_;
};
