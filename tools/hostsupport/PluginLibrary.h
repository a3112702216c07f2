#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

// A plug-in loaded as a host loads it: by path, with its factory looked up by
// name. The library stays loaded for the life of the object.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error("Cannot load " + path + ": " + ::dlerror());
    }
    ~PluginLibrary() { ::dlclose(handle_); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    template <class Function>
    Function Factory(const char* name) const {
        void* symbol = ::dlsym(handle_, name);
        if (symbol == nullptr) throw std::runtime_error(std::string("The plug-in exports no ") + name);
        return reinterpret_cast<Function>(symbol);
    }

private:
    void* handle_;
};
