#pragma once

#include <condition_variable>

#include "common/Mutex.h"

// Who may call the camera facade. Any number of calls at once: the plug-in
// keeps each channel's camera apart, so the channels' captures and a
// browser's change go ahead together. None while the facade is replaced (a
// restart), which waits for the calls in hand and goes ahead of every call
// asked for after it.
class FacadeTurns {
public:
    class Turn {
    public:
        Turn(FacadeTurns& turns, bool replacing);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        FacadeTurns& turns_;
        const bool replacing_;
    };

private:
    vexlo::Mutex lock_;
    std::condition_variable changed_;
    int calling_ VEXLO_GUARDED_BY(lock_) = 0;
    int replacersWaiting_ VEXLO_GUARDED_BY(lock_) = 0;
    bool replacing_ VEXLO_GUARDED_BY(lock_) = false;
};
