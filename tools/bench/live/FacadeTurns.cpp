#include "tools/bench/live/FacadeTurns.h"

FacadeTurns::Turn::Turn(FacadeTurns& turns, bool replacing) : turns_(turns), replacing_(replacing) {
    std::unique_lock hold(turns.lock_);
    if (replacing) {
        ++turns.replacersWaiting_;
        turns.changed_.wait(hold, [&turns] { return !turns.replacing_ && turns.calling_ == 0; });
        --turns.replacersWaiting_;
        turns.replacing_ = true;
    } else {
        turns.changed_.wait(hold, [&turns] { return !turns.replacing_ && turns.replacersWaiting_ == 0; });
        ++turns.calling_;
    }
}

FacadeTurns::Turn::~Turn() {
    {
        const std::lock_guard hold(turns_.lock_);
        if (replacing_) {
            turns_.replacing_ = false;
        } else {
            --turns_.calling_;
        }
    }
    turns_.changed_.notify_all();
}
