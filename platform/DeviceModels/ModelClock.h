#pragma once

#include <chrono>
#include <functional>

namespace vexlo::models {

// Seconds on a model's own time line. Tests pass a clock they move by hand,
// so that what a model does over time is the same on every run.
using ModelClock = std::function<double()>;

// Real time, from the first call in the process.
inline ModelClock SteadyClock() {
    return [] {
        static const auto start = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

// Real time multiplied by scale.
inline ModelClock ScaledClock(double scale) {
    return [clock = SteadyClock(), scale] { return clock() * scale; };
}

}  // namespace vexlo::models
