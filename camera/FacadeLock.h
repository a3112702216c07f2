#pragma once

#include <atomic>

// The facade's lock. Taking it when no other thread holds it is one atomic
// exchange, inline; letting go is a plain store and a look at the number of
// sleepers, with no atomic read-modify-write at all. A thread that finds it
// taken spins briefly, then sleeps in the kernel until the holder lets go.
//
// Letting go without a full barrier means the holder can read the number of
// sleepers before its store is seen: a thread that registers as a sleeper in
// exactly that instant is not woken. Sleepers therefore look again after
// kRecheckMicroseconds at the latest, so such a miss delays a waiter by at
// most that long and never blocks it.
class FacadeLock {
public:
    static constexpr long kRecheckMicroseconds = 500;

    void lock() {
        if (taken_.exchange(kTaken, std::memory_order_acquire) != kFree) WaitForIt();
    }

    void unlock() {
        taken_.store(kFree, std::memory_order_release);
        if (sleepers_.load(std::memory_order_relaxed) != 0) WakeOne();
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kTaken = 1;

    void WaitForIt();
    void WakeOne();

    std::atomic<int> taken_{kFree};  // the kernel's wait word
    std::atomic<int> sleepers_{0};
};
