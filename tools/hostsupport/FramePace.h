#pragma once

#include <chrono>
#include <string_view>

// When a camera has a new frame for the plug-in's capture. A Mightex
// capture restarts the exposure (command 0x30) and waits that one out, and
// the camera counts its next frame one exposure after it, so a new frame is
// there two exposures after a capture began; a capture sooner finds none and
// keeps the previous frame. An Alphalas camera exposes when it is asked, so
// a capture may follow the previous one at once.
class FramePace {
public:
    using Clock = std::chrono::steady_clock;

    // module: the channel's Module, in any case.
    explicit FramePace(std::string_view module);

    // Whether a capture sooner than due keeps the previous frame.
    bool KeepsFramesUntilDue() const { return restarts_; }
    // The first capture after the exposure time was set at since.
    Clock::time_point FirstDue(Clock::time_point since, double exposureMs) const;
    // The capture after one that began at began.
    Clock::time_point NextDue(Clock::time_point began, double exposureMs) const;

private:
    bool restarts_;
};
