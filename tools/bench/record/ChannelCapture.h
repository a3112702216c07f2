#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>

#include "common/Mutex.h"
#include "tools/bench/record/RecordedFrame.h"
#include "tools/hostsupport/CameraLayout.h"

class CameraApi;

// What the capture threads of one run share: when to stop, and the first
// failure. A flag a signal handler sets ends it too (seen within 0.1 s).
class CaptureRun {
public:
    using Clock = std::chrono::steady_clock;

    CaptureRun(Clock::time_point end, const std::atomic<bool>& interrupted) : end_(end), interrupted_(interrupted) {}

    // Sleeps until then, or less when the run stops; answers whether it goes on.
    bool WaitUntil(Clock::time_point then);
    void Stop();
    // Keeps the first reason and stops.
    void Fail(const std::string& reason);
    std::string Failed();

private:
    bool Stopping() const VEXLO_REQUIRES(lock_);

    const Clock::time_point end_;
    const std::atomic<bool>& interrupted_;
    vexlo::Mutex lock_;
    std::condition_variable wake_;
    bool stopping_ VEXLO_GUARDED_BY(lock_) = false;
    std::string failure_ VEXLO_GUARDED_BY(lock_);
};

// Captures on the channel as soon as its camera has a new frame (FramePace)
// and hands each new frame to take, until the run stops or take answers false; answers the
// frames taken. A camera that delivers no new frame for a while is a Failure.
std::uint64_t CaptureChannel(CameraApi& camera, const ChannelLayout& channel, CaptureRun& run,
                             const std::function<bool(RecordedFrame&&)>& take);
