/*
 * Captures one camera channel in a loop and hands each new frame to a callback, until the run
 * stops or ends, the callback declines a frame, or the camera counts as lost. A full line whose
 * pixels differ from the last one's is a new frame; anything else is a miss and is retried with
 * growing pauses. The run object carries the stop flag and the first failure's reason, under a
 * lock, so that other threads can end the loop.
 */
#include "tools/bench/record/ChannelCapture.h"

#include <algorithm>

#include "tools/bench/record/RecordedLayout.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/FramePace.h"
#include "tools/hostsupport/LineReading.h"
#include "vexlo/CameraApi.h"

namespace {

using Clock = CaptureRun::Clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// A camera that delivers nothing is asked again soon, then less and less
// often, up to half an exposure; after this long without a new frame it is
// taken for lost.
constexpr Milliseconds kFirstRetry{0.1};
// An exposure of 10 ms gives 5 ms; at 0.2 ms or less the 0.1 ms of the first retry holds.
Milliseconds LongestRetry(Milliseconds exposure) { return std::max(kFirstRetry, exposure / 2); }
// Up to an exposure of 250 ms the 2 s minimum holds; 1000 ms gives 5 s.
Milliseconds LostAfter(Milliseconds exposure) {
    return std::max(Milliseconds(2000.0), exposure * 4 + Milliseconds(1000.0));
}

}  // namespace

bool CaptureRun::Stopping() const { return stopping_ || interrupted_.load(); }

bool CaptureRun::WaitUntil(Clock::time_point then) {
    vexlo::MutexLock hold(lock_);
    // A signal handler cannot wake it: it looks again every 0.1 s.
    const Clock::time_point wake = std::min(then, Clock::now() + std::chrono::milliseconds(100));
    bool passed = false;
    while (!Stopping() && !passed) passed = hold.WaitUntil(wake_, wake);
    if (Stopping()) return false;
    return Clock::now() < end_;
}

void CaptureRun::Stop() {
    {
        const vexlo::ScopedLock hold(lock_);
        // Set under lock_, so a waiter cannot miss the notice between testing the flag and going
        // to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
}

void CaptureRun::Fail(const std::string& reason) {
    {
        const vexlo::ScopedLock hold(lock_);
        // The first reason stays; later ones, often mere consequences, do not replace it.
        if (failure_.empty()) failure_ = reason;
    }
    // Called after the scope above has released lock_, because Stop takes it again.
    Stop();
}

std::string CaptureRun::Failed() {
    const vexlo::ScopedLock hold(lock_);
    return failure_;
}

std::uint64_t CaptureChannel(CameraApi& camera, const ChannelLayout& channel, CaptureRun& run,
                             const std::function<bool(RecordedFrame&&)>& take) {
    const std::string where = "channel " + std::to_string(channel.channel);
    const FramePace pace(channel.module);
    std::vector<int> previous;
    std::uint64_t taken = 0;
    int misses = 0;
    double startMs = 0.0;
    camera.GetExposureTime(channel.channel, &startMs);
    Clock::time_point lastFresh = Clock::now();
    Clock::time_point next = pace.FirstDue(lastFresh, startMs);
    while (run.WaitUntil(next)) {
        const Clock::time_point begin = Clock::now();
        if (camera.CaptureFrame(channel.channel) != 0) throw Failure(where + " is not registered");
        int count = 0;
        camera.GetPixelCount(channel.channel, &count);
        LineReading line;
        if (count == kLinePixels) line = ReadLine(camera, channel);
        const Clock::time_point now = Clock::now();
        double ms = 0.0;
        camera.GetExposureTime(channel.channel, &ms);
        const Milliseconds exposure{std::max(ms, 0.0)};
        // A camera asked before its exposure ended keeps the previous frame
        // (before its first, none).
        if (count != kLinePixels || line.pixels == previous) {
            // lastFresh starts at the loop's beginning, so a camera that never delivers a frame is
            // caught too.
            if (now - lastFresh > LostAfter(exposure)) {
                throw Failure(
                    where + ": no new frame for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - lastFresh).count()) +
                    " s; is its camera connected?");
            }
            // With a 10 ms exposure the pauses are 0.1, 0.2, 0.4, 0.8, 1.6, 3.2 and then 5 ms. The
            // limit of 12 keeps the shift within an int however many misses follow.
            const Milliseconds retry = std::min(kFirstRetry * (1 << std::min(misses, 12)), LongestRetry(exposure));
            ++misses;
            next = now + std::chrono::duration_cast<Clock::duration>(retry);
            continue;
        }
        misses = 0;
        lastFresh = now;
        RecordedFrame frame;
        frame.channel = channel.channel;
        frame.capturedAt = now;
        frame.exposureMs = line.exposureMs;
        frame.pixels.assign(line.pixels.begin(), line.pixels.end());
        frame.cells = RecordedCellsOf(line.cells);
        // Moved only after the frame has its own copy of the pixels; the next pass compares
        // against these.
        previous = std::move(line.pixels);
        // A declined frame is not counted, and only this channel's loop ends; the run itself is
        // not stopped here.
        if (!take(std::move(frame))) break;
        ++taken;
        // Reckoned from the start of the capture, so reading time does not add to the interval; a
        // due time already past becomes now.
        next = std::max(now, pace.NextDue(begin, ms));
    }
    return taken;
}
