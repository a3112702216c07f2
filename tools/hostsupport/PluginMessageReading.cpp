#include "tools/hostsupport/PluginMessageReading.h"

#include <dlfcn.h>

#include <string>

#include "common/PluginMessages.h"
#include "tools/hostsupport/Failure.h"

namespace {

using DirectMessages = VexloMessageSink (*)(VexloMessageSink);

void Append(void* context, const char* text, std::size_t size) {
    static_cast<std::string*>(context)->append(text, size);
}

// The library the plug-ins brought, as they loaded it; null before any has loaded.
DirectMessages DirectingFunction() {
    void* library = ::dlopen(VEXLO_DEVICE_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* found = ::dlsym(library, "VexloDirectMessages");
    ::dlclose(library);
    if (found == nullptr)
        throw Failure("cannot read the plug-in's messages: " VEXLO_DEVICE_LIBRARY " has no VexloDirectMessages");
    return reinterpret_cast<DirectMessages>(found);
}

// Puts the thread's previous sink back even when the work throws.
class Directed {
public:
    Directed(DirectMessages direct, std::string& into) : direct_(direct), previous_(direct({&Append, &into})) {}
    ~Directed() { direct_(previous_); }
    Directed(const Directed&) = delete;
    Directed& operator=(const Directed&) = delete;

private:
    DirectMessages direct_;
    VexloMessageSink previous_;
};

}  // namespace

std::string ReadPluginMessages(const std::function<void()>& work) {
    std::string text;
    // No plug-in loaded: none can print.
    const DirectMessages direct = DirectingFunction();
    if (direct == nullptr) {
        work();
        return text;
    }
    const Directed directed(direct, text);
    work();
    return text;
}
