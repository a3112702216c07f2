#pragma once

#include <atomic>

// The facade's lock. Taking and releasing it when no other thread wants it
// is one atomic exchange each, inline: no call into the C library, no check
// of a mutex kind. A thread that finds it taken marks it so and sleeps in
// the kernel until the holder lets go; the release wakes a sleeper only
// when one marked the lock. A release has to exchange, not merely store, to
// learn of a sleeper, so this is as cheap as a lock that sleeps can be.
class FacadeLock {
public:
    void lock() {
        int free = kFree;
        if (state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed)) return;
        while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree) {
            state_.wait(kWaitedFor, std::memory_order_relaxed);
        }
    }

    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) state_.notify_one();
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kTaken = 1;
    static constexpr int kWaitedFor = 2;  // taken, and a thread may sleep on it

    std::atomic<int> state_{kFree};
};
