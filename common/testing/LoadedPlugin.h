#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexlo/CameraApi.h"
#include "vexlo/StepperApi.h"

namespace vexlo::test {

// The one export of each plug-in, and whether a host deletes its facades:
// camera facades are deleted through their virtual destructor, stepper
// facades have none and live until the process ends.
template <class Api>
struct PluginExport;
template <>
struct PluginExport<CameraApi> {
    using Factory = GetCameraApiFunction;
    static constexpr const char* kFactory = "GetCameraApi";
    static constexpr bool kDeleted = true;
};
template <>
struct PluginExport<StepperApi> {
    using Factory = GetStepperApiFunction;
    static constexpr const char* kFactory = "GetStepperApi";
    static constexpr bool kDeleted = false;
};

// A plug-in as a host loads it: by path, reached through its one exported
// factory. Camera facades made by NewApi are deleted, and the module closed,
// when the object goes; stepper facades stay reachable in a list of the
// process, as a host keeps them, for the leak checker, and their module
// stays loaded.
template <class Api>
class LoadedPlugin {
public:
    using Export = PluginExport<Api>;

    explicit LoadedPlugin(const char* path) : library_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (library_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
        factory_ = reinterpret_cast<typename Export::Factory>(::dlsym(library_, Export::kFactory));
        if (factory_ == nullptr) throw std::runtime_error(std::string("dlsym: ") + ::dlerror());
    }
    ~LoadedPlugin() {
        if constexpr (Export::kDeleted) {
            for (Api* api : apis_) delete api;
            ::dlclose(library_);
        }
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    Api* NewApi() {
        Api* api = factory_();
        (Export::kDeleted ? apis_ : KeptForever()).push_back(api);
        return api;
    }
    // Deletes a camera facade made here before the object goes, as a host
    // that restarts its cameras does.
    void DeleteApi(Api* api) requires Export::kDeleted {
        apis_.erase(std::remove(apis_.begin(), apis_.end(), api), apis_.end());
        delete api;
    }
    // The factory itself, for a host that owns what it makes.
    typename Export::Factory Factory() const { return factory_; }

private:
    static std::vector<Api*>& KeptForever() {
        static auto* kept = new std::vector<Api*>;
        return *kept;
    }

    void* library_;
    typename Export::Factory factory_ = nullptr;
    std::vector<Api*> apis_;
};

}  // namespace vexlo::test
