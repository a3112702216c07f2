#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/ThreadAnnotations.h"

namespace vexlo {

// std::mutex as a lock that clang's thread-safety analysis knows
// (common/ThreadAnnotations.h), so that the members it guards can say so.
class VEXLO_CAPABILITY("mutex") Mutex {
public:
    void lock() VEXLO_ACQUIRE() { mutex_.lock(); }
    void unlock() VEXLO_RELEASE() { mutex_.unlock(); }
    bool try_lock() VEXLO_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds a lock from construction to destruction. Lock is Mutex or another
// lock type that is annotated as a capability.
template <class Lock>
class VEXLO_SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(Lock& lock) VEXLO_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~ScopedLock() VEXLO_RELEASE() { lock_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lock& lock_;
};

// Lets go of a held Mutex for as long as it lives, and takes it again.
class VEXLO_SCOPED_CAPABILITY ScopedUnlock {
public:
    explicit ScopedUnlock(Mutex& mutex) VEXLO_RELEASE(mutex) : mutex_(mutex) { mutex_.unlock(); }
    // Ending the scope (RELEASE) takes the lock back.
    ~ScopedUnlock() VEXLO_RELEASE() { mutex_.lock(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    Mutex& mutex_;
};

// A ScopedLock on a Mutex that a condition variable can wait with.
class VEXLO_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) VEXLO_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() VEXLO_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Lets go of the lock while it waits and holds it again on return, so
    // the analysis sees it held throughout; the caller tests its condition
    // in a loop around the call.
    void Wait(std::condition_variable& condition) { condition.wait(lock_); }
    // The same, until the deadline at the latest; true when it passed.
    bool WaitUntil(std::condition_variable& condition, std::chrono::steady_clock::time_point deadline) {
        return condition.wait_until(lock_, deadline) == std::cv_status::timeout;
    }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace vexlo
