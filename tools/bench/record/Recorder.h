#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Mutex.h"
#include "tools/bench/record/RecordedFrame.h"
#include "tools/bench/record/RecordingSink.h"

// A recording in progress: the capture threads hand it their frames, a
// writer thread of its own takes them through a bounded queue to the sink and
// flushes at least every flush interval. Nothing is dropped in silence: a
// frame that finds the queue full, or a sink that fails, stops the
// recording with a reason naming the frame; every frame before it stays.
class Recorder {
public:
    struct Limits {
        std::size_t queuedFrames = 4096;  // about 30 MB of lines
        std::chrono::milliseconds flushInterval{500};
    };
    struct Progress {
        bool recording = false;           // still taking frames
        std::uint64_t framesWritten = 0;  // handed to the sink, every channel
        std::uint64_t framesFlushed = 0;  // of those, on disk for a reader
        std::uintmax_t bytes = 0;
        std::string error;  // why it stopped before it was finished
    };

    // Frame times are seconds from started.
    Recorder(const std::vector<RecordedChannel>& channels, std::unique_ptr<RecordingSink> sink,
             std::chrono::steady_clock::time_point started, Limits limits);
    Recorder(const std::vector<RecordedChannel>& channels, std::unique_ptr<RecordingSink> sink,
             std::chrono::steady_clock::time_point started)
        : Recorder(channels, std::move(sink), started, Limits{}) {}
    // Finishes, keeping any failure to itself.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // On a capture thread: numbers the frame and queues it, without waiting
    // on the disk. Answers false once the recording has stopped (the frame
    // is not recorded).
    bool Add(RecordedFrame frame);
    // Takes no more frames, writes those queued, flushes and closes the sink
    // (as it does by itself when it stops early). A recording
    // that stopped early raises its reason as a Failure.
    void Finish();
    Progress State() const;

private:
    struct ChannelCount {
        std::vector<int> cells;
        std::uint64_t queued = 0;   // the last sequence given
        std::uint64_t flushed = 0;  // the last sequence on disk
    };

    void Write();
    void Stop(const std::string& reason) VEXLO_REQUIRES(lock_);
    std::string FlushedFrames() const VEXLO_REQUIRES(lock_);
    std::string FirstLost() const VEXLO_REQUIRES(lock_);  // the first frame not on disk

    const Limits limits_;
    const std::chrono::steady_clock::time_point started_;
    std::unique_ptr<RecordingSink> sink_;
    // The capture threads add, the writer takes, anyone asks for the state.
    mutable vexlo::Mutex lock_;
    std::condition_variable wake_;
    std::vector<RecordedFrame> queue_ VEXLO_GUARDED_BY(lock_);
    std::map<int, ChannelCount> channels_ VEXLO_GUARDED_BY(lock_);
    bool taking_ VEXLO_GUARDED_BY(lock_) = true;
    Progress progress_ VEXLO_GUARDED_BY(lock_);
    std::thread writer_;
};
