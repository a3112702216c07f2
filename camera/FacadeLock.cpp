#include "camera/FacadeLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace {

constexpr int kSpins = 100;

int* WaitWord(std::atomic<int>& word) { return reinterpret_cast<int*>(&word); }

}  // namespace

// Operations take microseconds, so a short spin usually finds the lock free
// without a trip into the kernel.
void FacadeLock::WaitForIt() {
    for (int spin = 0; spin < kSpins; ++spin) {
        Relax();
        if (taken_.load(std::memory_order_relaxed) == kFree &&
            taken_.exchange(kTaken, std::memory_order_acquire) == kFree) {
            return;
        }
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    const timespec recheck{0, kRecheckMicroseconds * 1000};
    while (taken_.exchange(kTaken, std::memory_order_acquire) != kFree) {
        // Returns at once when the lock is no longer taken, on a wake-up, or after the recheck time.
        syscall(SYS_futex, WaitWord(taken_), FUTEX_WAIT_PRIVATE, kTaken, &recheck, nullptr, 0);
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void FacadeLock::WakeOne() { syscall(SYS_futex, WaitWord(taken_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
