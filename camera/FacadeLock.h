#pragma once

#include <atomic>

#include "common/ThreadAnnotations.h"

// The facade's lock, and the sequence count beside it that lets getters read
// without it. Taking the lock when no other thread holds it is one atomic
// exchange, inline; letting go is a plain store and a look at the number of
// sleepers, with no atomic read-modify-write at all. A thread that finds it
// taken spins briefly, then sleeps in the kernel until the holder lets go.
//
// Letting go without a full barrier means the holder can read the number of
// sleepers before its store is seen: a thread that registers as a sleeper in
// exactly that instant is not woken. Sleepers therefore look again after
// kRecheckMicroseconds at the latest, so such a miss delays a waiter by at
// most that long and never blocks it.
//
// Every holder is a writer: the count is odd from just after the lock is
// taken until just before it is let go. ReadUnlocked runs a read between two
// loads of the count and keeps it only when both saw the same even count, so
// no writer ran meanwhile. SharedFields store with release and load with
// acquire, so a writer's odd count comes before each of its stores and a
// reader's second look at the count after each of its loads, with no fence
// (which the thread sanitizer cannot follow). What such a read touches must be SharedFields
// (or never change while a reader may look), and must never be freed while
// the facade lives: a read that a writer overtakes follows what it finds to
// live memory, and its answer is thrown away.
class VEXLO_CAPABILITY("mutex") FacadeLock {
public:
    static constexpr long kRecheckMicroseconds = 500;
    // Reads overtaken this often in a row give way to the lock.
    static constexpr int kReadAttempts = 4;

    void lock() VEXLO_ACQUIRE() {
        if (taken_.exchange(kTaken, std::memory_order_acquire) != kFree) WaitForIt();
        sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    void unlock() VEXLO_RELEASE() {
        sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        taken_.store(kFree, std::memory_order_release);
        if (sleepers_.load(std::memory_order_relaxed) != 0) WakeOne();
    }

    // read() keeps what it reads where the caller can see it and answers
    // false where only a holder could do the work (it found a result not
    // yet worked out). True when a read answered true and no writer
    // overtook it; false after kReadAttempts overtaken reads, or when the
    // read asked for the lock: the caller then takes it and does the work.
    // attempts: fewer for a caller that has tried once already.
    template <class Read>
    bool ReadUnlocked(Read read, int attempts = kReadAttempts) const {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const unsigned before = ReadBegin();
            if (before % 2 != 0) {
                Relax();
                continue;
            }
            const bool complete = read();
            if (ReadKept(before)) return complete;
        }
        return false;
    }

    // One read without the lock, for a caller that tries once inline and
    // then through ReadUnlocked: the count before the read, and whether the
    // read kept to it (no writer held the lock then or since).
    unsigned ReadBegin() const { return sequence_.load(std::memory_order_acquire); }
    bool ReadKept(unsigned before) const {
        return before % 2 == 0 && sequence_.load(std::memory_order_relaxed) == before;
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kTaken = 1;

    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    void WaitForIt();
    void WakeOne();

    std::atomic<int> taken_{kFree};  // the kernel's wait word
    std::atomic<int> sleepers_{0};
    // Changed only by the holder, so a load and a store advance it.
    std::atomic<unsigned> sequence_{0};
};
