#pragma once

#include <condition_variable>

#include "common/Mutex.h"

// The device exchanges of one facade that run without its lock, counted so
// that the facade's destructor frees nothing under one. An exchange begins
// under the facade's lock, while the channel it found is still registered,
// and ends as its thread's last touch of the facade.
//
// Its lock is the innermost: Begin takes it under the facade's lock, and
// nothing is taken while it is held. The destructor waits here without the
// facade's lock, which an ending capture may still need to publish its frame.
class ExchangesInFlight {
public:
    void Begin() {
        const vexlo::ScopedLock hold(lock_);
        ++count_;
    }

    void End() {
        const vexlo::ScopedLock hold(lock_);
        // Under the lock, so the destructor cannot wake and free the
        // condition before this call is done with it.
        if (--count_ == 0) none_.notify_all();
    }

    void AwaitNone() {
        vexlo::MutexLock hold(lock_);
        while (count_ != 0) hold.Wait(none_);
    }

    // Ends the exchange when it goes out of scope.
    class Ending {
    public:
        explicit Ending(ExchangesInFlight& exchanges) : exchanges_(exchanges) {}
        ~Ending() { exchanges_.End(); }
        Ending(const Ending&) = delete;
        Ending& operator=(const Ending&) = delete;

    private:
        ExchangesInFlight& exchanges_;
    };

private:
    vexlo::Mutex lock_;
    std::condition_variable none_;
    int count_ VEXLO_GUARDED_BY(lock_) = 0;
};
