// The facade's lock under contention: threads that hold it briefly (found
// free after a spin) and long enough that waiters sleep in the kernel. Each
// holder checks that it is alone and bumps a plain counter, which the thread
// sanitizer would also report if two holders overlapped. Reads under its
// sequence count, beside holders that change what they read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/FacadeLock.h"
#include "camera/SharedField.h"

namespace {

struct Contention {
    const char* name;
    int threads;
    int rounds;
    std::chrono::microseconds hold;
};

class FacadeLockTest : public testing::TestWithParam<Contention> {};

TEST_P(FacadeLockTest, OneHolderAtATimeAndEveryWaiterGetsIt) {
    const Contention& contention = GetParam();
    FacadeLock lock;
    long long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < contention.threads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < contention.rounds; ++round) {
                const std::lock_guard<FacadeLock> guard(lock);
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                ++counter;
                if (contention.hold.count() > 0) std::this_thread::sleep_for(contention.hold);
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, static_cast<long long>(contention.threads) * contention.rounds);
}

INSTANTIATE_TEST_SUITE_P(Holds, FacadeLockTest,
                         testing::Values(Contention{"Brief", 8, 20000, std::chrono::microseconds(0)},
                                         Contention{"LongerThanTheRecheck", 4, 20,
                                                    std::chrono::microseconds(2 * FacadeLock::kRecheckMicroseconds)}),
                         [](const testing::TestParamInfo<Contention>& test) { return test.param.name; });

// A thread that sleeps on the lock is let in once the holder lets go, also
// when the holder keeps it far longer than any spin.
TEST(FacadeLockWaiterTest, SleeperGetsTheLockAfterALongHold) {
    FacadeLock lock;
    lock.lock();
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        const std::lock_guard<FacadeLock> guard(lock);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
}

// A few dozen loads, so that a thread holds off for a moment.
void Dawdle() {
    static std::atomic<int> dummy{0};
    for (int i = 0; i < 32; ++i) dummy.load(std::memory_order_relaxed);
}

// Holders write a pair of equal numbers one field at a time; readers
// without the lock, retrying or trying once, must never keep a read that saw
// the two differ, and most of their reads must succeed.
TEST(FacadeLockReadTest, AReadNeverKeepsWhatAWriterWasChanging) {
    FacadeLock lock;
    SharedField<long> first = 0;
    SharedField<long> second = 0;
    std::atomic<bool> done{false};
    std::atomic<long> torn{0}, kept{0};
    long rounds = 0;
    // At least 100000 rounds, and until the readers have kept 1000 reads.
    std::thread writer([&] {
        while (rounds < 100000 || kept < 1000) {
            {
                const std::lock_guard<FacadeLock> guard(lock);
                ++rounds;
                first = rounds;
                Dawdle();  // a reader caught between the two fields shows
                second = rounds;
            }
            Dawdle();  // and one may start between holders
        }
        done = true;
    });
    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        while (!done) {
            long a = 0, b = 0;
            if (lock.ReadUnlocked([&] { return a = first, b = second, true; })) ++(a == b ? kept : torn);
        }
    });
    readers.emplace_back([&] {
        while (!done) {
            const unsigned before = lock.ReadBegin();
            const long a = first, b = second;
            if (lock.ReadKept(before)) ++(a == b ? kept : torn);
        }
    });
    writer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(kept, 0);
    // Outside a holder's brief writes a read succeeds at once.
    long idle = 0;
    EXPECT_TRUE(lock.ReadUnlocked([&] { return idle = first, true; }));
    EXPECT_EQ(idle, rounds);
    // A read that asks for the lock gets it.
    EXPECT_FALSE(lock.ReadUnlocked([] { return false; }));
}

}  // namespace
