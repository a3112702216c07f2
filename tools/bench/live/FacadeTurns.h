#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Turns on one plug-in facade, whose calls must not overlap. The capture
// threads take theirs in the order they asked, so that a long exposure on one
// channel does not starve the others; a control call (a browser's change)
// goes ahead of every capture still waiting, so that it waits for the capture
// in hand only.
class FacadeTurns {
public:
    class Turn {
    public:
        Turn(FacadeTurns& turns, bool control);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        FacadeTurns& turns_;
    };

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool busy_ = false;
    int controlsWaiting_ = 0;
    std::uint64_t issued_ = 0;   // tickets given to captures
    std::uint64_t serving_ = 0;  // the capture ticket whose turn is next
};
