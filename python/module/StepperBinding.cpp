/*
 * Forwards Python's stepper calls to a facade made by the plug-in's exported factory, and turns
 * output parameters and statuses into Python-friendly results. Libraries are shared by path, while
 * each binding asks the factory for its own facade.
 */
#include "python/module/StepperBinding.h"

#include <map>

#include "python/module/InterpreterUnlocked.h"
#include "python/module/PluginPaths.h"
#include "tools/hostsupport/MotorList.h"
#include "tools/hostsupport/PluginLibrary.h"
#include "tools/hostsupport/PluginMessageReading.h"

namespace {

// The plug-in is never unloaded: its facades live until the process ends.
StepperApi* NewFacade(const std::string& plugin) {
    // Held by pointer, so no static destructor touches the libraries at exit.
    static std::map<std::string, PluginLibrary>* const libraries = new std::map<std::string, PluginLibrary>;
    NotePluginLoaded();
    // Constructs a library only for a path not seen before; otherwise the existing entry is
    // returned.
    const auto loaded = libraries->try_emplace(plugin, plugin).first;
    return loaded->second.Factory<GetStepperApiFunction>("GetStepperApi")();
}

}  // namespace

StepperBinding::StepperBinding(const std::string& plugin) : api_(NewFacade(plugin)) {}

bool StepperBinding::FindConfigFile(const std::string& name) {
    const InterpreterUnlocked unlocked;
    return api_->FindConfigFile(name) == 0;
}

py::tuple StepperBinding::Start() {
    int status = 1;
    std::string messages;
    {
        // The scope ends before the tuple is built, because creating Python objects needs the
        // interpreter lock back.
        const InterpreterUnlocked unlocked;
        messages = ReadPluginMessages([&] { status = api_->Start(); });
    }
    // The output need not be valid UTF-8: "replace" substitutes bad bytes where strict decoding
    // would raise.
    return py::make_tuple(status, py::bytes(messages).attr("decode")("utf-8", "replace"));
}

void StepperBinding::Reset() {
    const InterpreterUnlocked unlocked;
    api_->ResetMotors();
}

std::vector<int> StepperBinding::Motors() {
    const InterpreterUnlocked unlocked;
    return ListMotors(*api_);
}

int StepperBinding::MotorCount() {
    const InterpreterUnlocked unlocked;
    int count = 0;
    api_->GetMotorCount(&count);
    return count;
}

std::optional<bool> StepperBinding::Moving(int motor) {
    const InterpreterUnlocked unlocked;
    bool moving = false;
    if (api_->IsMoving(motor, &moving) != 0) return std::nullopt;
    return moving;
}
