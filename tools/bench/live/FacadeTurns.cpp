/*
 * A Turn waits in its constructor until its kind may go ahead and gives its place back in its
 * destructor, so a turn lasts as long as the object does.
 */
#include "tools/bench/live/FacadeTurns.h"

FacadeTurns::Turn::Turn(FacadeTurns& turns, bool replacing) : turns_(turns), replacing_(replacing) {
    vexlo::MutexLock hold(turns.lock_);
    if (replacing) {
        // Counted before the wait, so that calls asked for from now on hold back while those in
        // hand finish.
        ++turns.replacersWaiting_;
        while (turns.replacing_ || turns.calling_ != 0) hold.Wait(turns.changed_);
        --turns.replacersWaiting_;
        turns.replacing_ = true;
    } else {
        while (turns.replacing_ || turns.replacersWaiting_ != 0) hold.Wait(turns.changed_);
        ++turns.calling_;
    }
}

FacadeTurns::Turn::~Turn() {
    {
        const vexlo::ScopedLock hold(turns_.lock_);
        if (replacing_) {
            turns_.replacing_ = false;
        } else {
            --turns_.calling_;
        }
    }
    turns_.changed_.notify_all();
}
