#include "tools/bench/live/FacadeTurns.h"

FacadeTurns::Turn::Turn(FacadeTurns& turns, bool control) : turns_(turns) {
    std::unique_lock hold(turns.lock_);
    if (control) {
        ++turns.controlsWaiting_;
        turns.changed_.wait(hold, [&turns] { return !turns.busy_; });
        --turns.controlsWaiting_;
    } else {
        const std::uint64_t ticket = turns.issued_++;
        turns.changed_.wait(
            hold, [&turns, ticket] { return !turns.busy_ && turns.controlsWaiting_ == 0 && turns.serving_ == ticket; });
        ++turns.serving_;
    }
    turns.busy_ = true;
}

FacadeTurns::Turn::~Turn() {
    {
        const std::lock_guard hold(turns_.lock_);
        turns_.busy_ = false;
    }
    turns_.changed_.notify_all();
}
