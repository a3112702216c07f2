/*
 * Passes frames from the capture threads to one writer thread, which alone uses the sink once it
 * runs. Add checks and numbers a frame and puts it in queue_; Write swaps the queue out in
 * batches, appends them and flushes on a timer, then publishes the counts that State copies. lock_
 * guards the queue, counts and progress but is not held during the writer's sink calls. Finish, or
 * a Stop from Add, clears taking_, upon which the writer takes a last batch, flushes and ends;
 * Finish joins it before looking at the error.
 */
#include "tools/bench/record/Recorder.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "tools/hostsupport/Failure.h"

namespace {

constexpr std::chrono::milliseconds kBatchInterval{20};

// Keeps the frame's order, so the same cells in another order count as a change in Add.
std::vector<int> CellsOf(const RecordedFrame& frame) {
    std::vector<int> cells;
    cells.reserve(frame.cells.size());
    for (const RecordedCell& cell : frame.cells) cells.push_back(cell.cell);
    return cells;
}

}  // namespace

Recorder::Recorder(const std::vector<RecordedChannel>& channels, std::unique_ptr<RecordingSink> sink,
                   std::chrono::steady_clock::time_point started, Limits limits)
    : limits_(limits), started_(started), sink_(std::move(sink)) {
    for (const RecordedChannel& channel : channels) channels_[channel.channel].cells = channel.cells;
    // Write reserves its batch to the same size and the two buffers just change places, so Add
    // need not grow the queue under the lock.
    queue_.reserve(limits_.queuedFrames);
    progress_.recording = true;
    progress_.bytes = sink_->Size();
    writer_ = std::thread([this] {
        Write();
        // Closed once it takes no more: the file is whole for readers at once.
        sink_.reset();
    });
}

Recorder::~Recorder() {
    try {
        Finish();
    } catch (const std::exception&) {
        // Its reason was in State() all along.
    }
}

bool Recorder::Add(RecordedFrame frame) {
    const vexlo::ScopedLock hold(lock_);
    if (!taking_) return false;
    const auto found = channels_.find(frame.channel);
    if (found == channels_.end()) return false;
    ChannelCount& count = found->second;
    // Only proposed here: count.queued takes it after the checks, so a refused frame uses up no
    // number and the queued ones run without a gap.
    frame.sequence = count.queued + 1;
    frame.time = std::chrono::duration<double>(frame.capturedAt - started_).count();
    const std::string which =
        "frame " + std::to_string(frame.sequence) + " of channel " + std::to_string(frame.channel);
    if (CellsOf(frame) != count.cells) {
        Stop("the cells of channel " + std::to_string(frame.channel) + " changed at frame " +
             std::to_string(frame.sequence) + "; a recording keeps the cells it began with");
        return false;
    }
    if (queue_.size() >= limits_.queuedFrames) {
        Stop("the disk cannot keep up: " + which + " found " + std::to_string(queue_.size()) +
             " frames still waiting to be written");
        return false;
    }
    count.queued = frame.sequence;
    queue_.push_back(std::move(frame));
    // The writer comes by itself every batch interval; a queue filling up
    // calls it sooner.
    if (queue_.size() == limits_.queuedFrames / 4) wake_.notify_one();
    return true;
}

void Recorder::Stop(const std::string& reason) {
    taking_ = false;
    progress_.recording = false;
    // The first reason stays: if a full queue stopped the recording and the last flush then fails
    // too, the full queue is reported.
    if (progress_.error.empty()) progress_.error = "the recording stopped: " + reason;
    wake_.notify_one();
}

// With 120 frames of channel 0 flushed and none of channel 1 it gives "channel 0: 1 to 120,
// channel 1: none".
std::string Recorder::FlushedFrames() const {
    std::string list;
    for (const auto& [channel, count] : channels_) {
        list += (list.empty() ? "" : ", ") + std::string("channel ") + std::to_string(channel) + ": " +
                (count.flushed == 0 ? "none" : "1 to " + std::to_string(count.flushed));
    }
    return list;
}

// Goes through the channels by ascending number and names the first with frames queued past its
// flushed one: queued 150 and flushed 120 give frame 121. The lowest channel number wins, not the
// frame captured earliest.
std::string Recorder::FirstLost() const {
    for (const auto& [channel, count] : channels_) {
        if (count.flushed < count.queued) {
            return "frame " + std::to_string(count.flushed + 1) + " of channel " + std::to_string(channel);
        }
    }
    return "its end";
}

void Recorder::Finish() {
    {
        const vexlo::ScopedLock hold(lock_);
        taking_ = false;
        progress_.recording = false;
    }
    wake_.notify_one();
    // Joined without the lock, which the writer needs to end. A second call finds nothing to join
    // and raises the same error again.
    if (writer_.joinable()) writer_.join();
    const vexlo::ScopedLock hold(lock_);
    if (!progress_.error.empty()) throw Failure(progress_.error);
}

Recorder::Progress Recorder::State() const {
    const vexlo::ScopedLock hold(lock_);
    return progress_;
}

void Recorder::Write() {
    using Clock = std::chrono::steady_clock;
    std::vector<RecordedFrame> batch;
    batch.reserve(limits_.queuedFrames);
    Clock::time_point nextFlush = Clock::now() + limits_.flushInterval;
    std::map<int, std::uint64_t> written;  // the last sequence appended, per channel
    std::uint64_t writtenFrames = 0;
    for (;;) {
        bool last = false;
        {
            vexlo::MutexLock hold(lock_);
            // Frames go in batches: one append a batch interval, not one a frame.
            const Clock::time_point due = std::min(nextFlush, Clock::now() + kBatchInterval);
            bool passed = false;
            while (queue_.size() < limits_.queuedFrames / 4 && taking_ && !passed) passed = hold.WaitUntil(wake_, due);
            // A swap holds the lock briefly whatever the batch's size, so the capture threads do
            // not wait for the disk.
            batch.swap(queue_);
            last = !taking_;
        }
        try {
            if (!batch.empty()) {
                sink_->Append(batch);
                // Frames of a channel come in rising sequence, so the last one assigned is its
                // highest.
                for (const RecordedFrame& frame : batch) written[frame.channel] = frame.sequence;
                writtenFrames += batch.size();
            }
            const bool flush = last || Clock::now() >= nextFlush;
            if (flush) {
                sink_->Flush();
                nextFlush = Clock::now() + limits_.flushInterval;
            }
            const std::uintmax_t bytes = sink_->Size();
            const vexlo::ScopedLock hold(lock_);
            progress_.framesWritten = writtenFrames;
            progress_.bytes = bytes;
            if (flush) {
                progress_.framesFlushed = writtenFrames;
                for (const auto& [channel, sequence] : written) channels_[channel].flushed = sequence;
            }
        } catch (const std::exception& error) {
            const std::string reason = OneLine(error.what());
            // An append refused whole leaves what came before to be flushed.
            bool kept = false;
            try {
                sink_->Flush();
                kept = true;
            } catch (const std::exception&) {
                // The file keeps its last flush.
            }
            const vexlo::ScopedLock hold(lock_);
            if (kept) {
                progress_.framesFlushed = writtenFrames;
                for (const auto& [channel, sequence] : written) channels_[channel].flushed = sequence;
            }
            Stop("at " + FirstLost() + ": " + reason + "; the file holds the frames up to its last flush (" +
                 FlushedFrames() + ")");
            // These frames were numbered but will not be written; taking_ is false by now, so none
            // follow.
            queue_.clear();
            return;
        }
        batch.clear();
        // Once it takes no frames, the batch held every one still queued.
        if (last) return;
    }
}
