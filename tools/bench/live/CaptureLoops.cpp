/*
 * Captures frames from each channel of the hub on a thread of its own and passes every fresh one
 * on, to the hub as an encoded message and then to the recording. Each thread loops in Run: it
 * waits for its due time, captures, and sets the next due time from the exposure or, after a miss,
 * from a growing pause. All threads share one stop flag under one lock.
 */
#include "tools/bench/live/CaptureLoops.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <string>

#include "tools/bench/live/FrameHub.h"
#include "tools/bench/live/LiveCamera.h"
#include "tools/bench/live/LiveRecording.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/FramePace.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// A camera that delivers nothing is asked again sooner than one exposure,
// then less and less often, so that a lost camera does not fill the page
// with its capture messages.
constexpr Milliseconds kFirstRetry{0.1};
constexpr Milliseconds kLongestRetry{250.0};

// The frames of the last second.
class RateMeter {
public:
    // The new time goes in first, so there is a front to test and the loop ends there at the
    // latest. Frames exactly 100 ms apart settle at 11, since one exactly a second old still
    // counts.
    double Count(Clock::time_point now) {
        times_.push_back(now);
        while (now - times_.front() > std::chrono::seconds(1)) times_.pop_front();
        return static_cast<double>(times_.size());
    }

private:
    std::deque<Clock::time_point> times_;
};

}  // namespace

CaptureLoops::CaptureLoops(LiveCamera& camera, FrameHub& hub, LiveRecording& recording)
    : camera_(camera), hub_(hub), recording_(recording) {
    for (int channel : hub_.Channels()) {
        threads_.emplace_back([this, channel] { Run(channel); });
        // Linux refuses a thread name of more than 15 characters, hence the cut.
        pthread_setname_np(threads_.back().native_handle(),
                           ("capture " + std::to_string(channel)).substr(0, 15).c_str());
    }
}

CaptureLoops::~CaptureLoops() { Stop(); }

void CaptureLoops::Stop() {
    {
        const vexlo::ScopedLock hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        // A joined thread is no longer joinable, so the destructor may follow an explicit Stop.
        if (thread.joinable()) thread.join();
    }
}

void CaptureLoops::Run(int channel) {
    std::string module;
    for (const LiveCamera::Channel& entry : camera_.Read().channels) {
        if (entry.channel == channel) module = entry.module;
    }
    const FramePace pace(module);
    LiveFrame frame;
    RateMeter rate;
    std::uint64_t sequence = 0;
    int misses = 0;
    Clock::time_point next = Clock::now();
    for (;;) {
        {
            // The flag is tested under the lock that Stop holds to set it, so a stop cannot slip
            // in unnoticed between the test and the wait.
            vexlo::MutexLock hold(lock_);
            bool due = false;
            while (!stopping_ && !due) due = hold.WaitUntil(wake_, next);
            if (stopping_) return;
        }
        const Clock::time_point begin = Clock::now();
        bool fresh = false;
        try {
            fresh = camera_.Capture(channel, frame);
        } catch (const std::exception& error) {
            if (misses == 0)
                std::fprintf(stderr, "vexlo-bench: channel %d: %s\n", channel, OneLine(error.what()).c_str());
        }
        const Clock::time_point now = Clock::now();
        if (fresh) {
            misses = 0;
            frame.sequence = ++sequence;
            frame.framesPerSecond = rate.Count(now);
            hub_.Publish(channel, frame.sequence, frame.framesPerSecond, EncodeFrame(frame));
            recording_.Feed(frame);
            next = std::max(now, pace.NextDue(begin, camera_.Exposure(channel)));
        } else {
            // The pause doubles with each miss: 0.1 ms, 0.2 ms, up to 204.8 ms after the twelfth,
            // then 250 ms. Holding the shift at 12 keeps a long outage from overflowing it.
            const Milliseconds retry = std::min(kFirstRetry * (1 << std::min(misses, 12)), kLongestRetry);
            ++misses;
            next = now + std::chrono::duration_cast<Clock::duration>(retry);
        }
    }
}
