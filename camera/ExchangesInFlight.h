#pragma once

#include <condition_variable>
#include <mutex>

// The device exchanges of one facade that run without its lock, counted so
// that the facade's destructor frees nothing under one. An exchange begins
// under the facade's lock, while the channel it found is still registered,
// and ends as its thread's last touch of the facade.
//
// A plain mutex of its own, never held while another lock is taken: the
// destructor waits here without the facade's lock, which an ending capture
// may still need to publish its frame.
class ExchangesInFlight {
public:
    void Begin() {
        const std::lock_guard hold(lock_);
        ++count_;
    }

    void End() {
        const std::lock_guard hold(lock_);
        // Under the lock, so the destructor cannot wake and free the
        // condition before this call is done with it.
        if (--count_ == 0) none_.notify_all();
    }

    void AwaitNone() {
        std::unique_lock hold(lock_);
        none_.wait(hold, [this] { return count_ == 0; });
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
    std::mutex lock_;
    std::condition_variable none_;
    int count_ = 0;
};
