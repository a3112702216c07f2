// The facade's lock under contention: threads that hold it briefly (found
// free after a spin) and long enough that waiters sleep in the kernel. Each
// holder checks that it is alone and bumps a plain counter, which the thread
// sanitizer would also report if two holders overlapped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/FacadeLock.h"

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

}  // namespace
