#include "python/module/InterruptibleLock.h"

#include <chrono>

namespace {

// Well within the 0.2 s a Ctrl-C may take to raise.
constexpr std::chrono::milliseconds kSignalLook{20};

// The interpreter lock is taken back only for the look; the signal's
// handler runs then, and the error is made while the lock is held.
void RaiseSignalled() {
    struct Held {
        PyGILState_STATE state = PyGILState_Ensure();
        ~Held() { PyGILState_Release(state); }
    } held;
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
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
