#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "python/module/InterpreterUnlocked.h"
#include "vexlo/StepperApi.h"

namespace py = pybind11;

// One stepper facade of the plug-in, called as a host calls it; the facade
// and the plug-in stay for the rest of the process. Every call that reaches
// the facade lets go of the interpreter lock first: a motor call may ask the
// device, and any call may wait behind another thread's.
class StepperBinding {
public:
    explicit StepperBinding(const std::string& plugin);

    bool FindConfigFile(const std::string& name);
    // (status, what the plug-in printed while starting)
    py::tuple Start();
    void Reset();
    std::vector<int> Motors();
    int MotorCount();

    template <int (StepperApi::*Get)(int, double*)>
    std::optional<double> Read(int motor) {
        const InterpreterUnlocked unlocked;
        double value = 0.0;
        if ((api_->*Get)(motor, &value) != 0) return std::nullopt;
        return value;
    }

    template <int (StepperApi::*Set)(int, double)>
    int Write(int motor, double value) {
        const InterpreterUnlocked unlocked;
        return (api_->*Set)(motor, value);
    }

    template <int (StepperApi::*Switch)(int)>
    int Apply(int motor) {
        const InterpreterUnlocked unlocked;
        return (api_->*Switch)(motor);
    }

    std::optional<bool> Moving(int motor);

private:
    StepperApi* api_;
};
