#pragma once

#include <atomic>
#include <memory>

#include "platform/DeviceModels/ModelClock.h"

namespace vexlo::test {

// A model clock the test moves by hand, so that what a model does over time
// is the same on every machine. Atomic: the models may run on another thread
// (umockdev's, hidapi's reader) while the test moves it.
class ManualClock {
public:
    models::ModelClock Clock() {
        return [this] { return seconds_.load(); };
    }
    void Advance(double seconds) { seconds_.store(seconds_.load() + seconds); }
    void Set(double seconds) { seconds_.store(seconds); }
    double Now() const { return seconds_.load(); }

private:
    std::atomic<double> seconds_{0.0};
};

// A clock that moves by step at every reading: as much model time passes
// between two looks of a model, however fast or slow the machine.
inline models::ModelClock SteppingClock(double step) {
    auto seconds = std::make_shared<std::atomic<double>>(0.0);
    return [seconds, step] { return seconds->fetch_add(step) + step; };
}

}  // namespace vexlo::test
