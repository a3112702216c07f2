#include "python/module/InterruptibleLock.h"

#include <chrono>
#include <optional>

namespace {

// Well within the 0.2 s a Ctrl-C may take to raise.
constexpr std::chrono::milliseconds kSignalLook{20};

// The interpreter lock is taken back only for the look; the signal's
// handler runs then.
void RaiseSignalled() {
    const PyGILState_STATE state = PyGILState_Ensure();
    std::optional<pybind11::error_already_set> raised;
    if (PyErr_CheckSignals() != 0) raised.emplace();
    PyGILState_Release(state);
    if (raised) throw *raised;
}

}  // namespace

std::unique_lock<std::timed_mutex> LockInterruptibly(std::timed_mutex& mutex) {
    // Mostly free: no clock is read then.
    std::unique_lock<std::timed_mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) lock.try_lock_for(kSignalLook);
    while (!lock.owns_lock()) {
        RaiseSignalled();
        lock.try_lock_for(kSignalLook);
    }
    return lock;
}
