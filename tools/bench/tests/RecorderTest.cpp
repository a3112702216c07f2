// The recorder between capture threads and a sink: frames numbered without
// gaps, a disk that cannot keep up or fails stops it with the frame named,
// and flushes come while frames do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/bench/record/Recorder.h"
#include "tools/hostsupport/Failure.h"

namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

// What reached the sink, shared with the test after the sink goes to the recorder.
struct SinkLog {
    // The sink's Append and Flush change the log under this lock. The tests read it without the
    // lock once Finish has ended or the recorder is gone, and set held or failAt freely before the
    // recorder exists.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<RecordedFrame> appended;
    std::vector<std::size_t> flushedAt;  // frames appended at each flush
    bool held = false;                   // Append waits while held
    std::uint64_t failAt = 0;            // an Append holding this frame of channel 1 fails; 0: none
    // Counts calls that have begun, so a held or failing Append is included.
    int appends = 0;

    // The condition runs with the lock held and must not take it again. The result is false if it
    // still does not hold after 60 s, so a stuck writer fails the test instead of hanging it.
    template <typename Condition>
    bool WaitFor(Condition condition) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), condition);
    }
};

// Keeps a reference to the log, so a test declares the log before the recorder that owns the sink.
class LoggingSink : public RecordingSink {
public:
    explicit LoggingSink(SinkLog& log) : log_(log) {}
    void Append(const std::vector<RecordedFrame>& frames) override {
        std::unique_lock hold(log_.lock);
        // Counted and announced before the wait, which lets a test see that the writer is inside
        // Append while it is held there.
        ++log_.appends;
        log_.changed.notify_all();
        // The wait gives up the lock, so the test can take it to clear held.
        log_.changed.wait(hold, [this] { return !log_.held; });
        // The whole batch is checked before anything is stored: with failAt 2, a batch of frames 1
        // and 2 leaves neither in the log.
        for (const RecordedFrame& frame : frames) {
            if (frame.channel == 1 && frame.sequence == log_.failAt)
                throw std::runtime_error("cannot write x.h5: No space left on device");
        }
        log_.appended.insert(log_.appended.end(), frames.begin(), frames.end());
    }
    void Flush() override {
        const std::lock_guard hold(log_.lock);
        // A running total, so a last entry equal to the frames appended means that nothing was
        // left unflushed.
        log_.flushedAt.push_back(log_.appended.size());
        log_.changed.notify_all();
    }
    std::uintmax_t Size() const override { return 0; }

private:
    SinkLog& log_;
};

const std::vector<RecordedChannel> kChannels = {{1, "MIGHTEX", "13-1208-042", {1, 2}, {0, 10}, {10, 20}},
                                                {3, "ALPHALAS", "FT-LA3648", {7}, {100}, {200}}};

// Takes its cells from kChannels, so they match what the recorder was told. The sequence and time
// are left for the recorder to fill in.
RecordedFrame Frame(int channel, std::uint16_t level) {
    RecordedFrame frame;
    frame.channel = channel;
    frame.capturedAt = Clock::now();
    frame.pixels.assign(3648, level);
    for (const RecordedChannel& entry : kChannels) {
        if (entry.channel != channel) continue;
        for (int cell : entry.cells) frame.cells.push_back({cell, level, 0, level, 0, level});
    }
    return frame;
}

// Keeps the order of arrival, so comparing with OneTo shows gaps, repeats and swaps alike.
std::vector<std::uint64_t> SequenceOf(const std::vector<RecordedFrame>& frames, int channel) {
    std::vector<std::uint64_t> sequence;
    for (const RecordedFrame& frame : frames)
        if (frame.channel == channel) sequence.push_back(frame.sequence);
    return sequence;
}

std::vector<std::uint64_t> OneTo(std::uint64_t last) {
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t n = 1; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

TEST(RecorderTest, NumbersEachChannelFromOneAndTimesFromTheStart) {
    SinkLog log;
    // A start two seconds back tells times counted from it, at least 2.0, from times counted from
    // the recorder's construction, which would begin near zero.
    const Clock::time_point started = Clock::now() - std::chrono::seconds(2);
    {
        Recorder recorder(kChannels, std::make_unique<LoggingSink>(log), started);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(recorder.Add(Frame(1, 100)));
            ASSERT_TRUE(recorder.Add(Frame(3, 200)));
        }
        recorder.Finish();
        EXPECT_EQ(recorder.State().framesFlushed, 10u);
    }
    EXPECT_EQ(SequenceOf(log.appended, 1), OneTo(5));
    EXPECT_EQ(SequenceOf(log.appended, 3), OneTo(5));
    for (const RecordedFrame& frame : log.appended) EXPECT_GE(frame.time, 2.0);
    ASSERT_FALSE(log.flushedAt.empty());
    EXPECT_EQ(log.flushedAt.back(), 10u);
}

// The writer is held in its first append, so the queue fills; the frame that
// finds it full is named and every frame before it still reaches the sink.
TEST(RecorderTest, ADiskThatCannotKeepUpStopsItNamingTheFrame) {
    SinkLog log;
    log.held = true;
    Recorder recorder(kChannels, std::make_unique<LoggingSink>(log), Clock::now(),
                      Recorder::Limits{8, std::chrono::milliseconds(500)});
    ASSERT_TRUE(recorder.Add(Frame(1, 1)));
    // The first frame must have left the queue before more are added; otherwise the number
    // accepted would depend on when the writer woke.
    ASSERT_TRUE(log.WaitFor([&] { return log.appends == 1; }));
    // Starts at the frame already added: frames 2 to 9 fill the eight places and the tenth is
    // refused, leaving 9. The bound of 1000 ends the loop if nothing is refused.
    std::uint64_t accepted = 1;
    while (accepted < 1000 && recorder.Add(Frame(1, 1))) ++accepted;
    EXPECT_EQ(accepted, 9u);  // one being written, eight queued
    EXPECT_FALSE(recorder.Add(Frame(1, 1)));
    EXPECT_THAT(recorder.State().error,
                HasSubstr("the disk cannot keep up: frame 10 of channel 1 found 8 frames still waiting"));
    {
        // Let go before Finish, since the queued frames can reach the sink only once Append
        // returns.
        const std::lock_guard hold(log.lock);
        log.held = false;
    }
    log.changed.notify_all();
    try {
        recorder.Finish();
        FAIL() << "a recording that stopped early finished as done";
    } catch (const Failure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("frame 10 of channel 1"));
    }
    EXPECT_EQ(SequenceOf(log.appended, 1), OneTo(9));
    ASSERT_FALSE(log.flushedAt.empty());
    EXPECT_EQ(log.flushedAt.back(), 9u);
}

// An append the sink refuses: what came before is flushed, the first frame
// missing is named with what the file holds.
TEST(RecorderTest, AFailedWriteStopsItAndKeepsWhatCameBefore) {
    SinkLog log;
    log.failAt = 2;
    Recorder recorder(kChannels, std::make_unique<LoggingSink>(log), Clock::now());
    ASSERT_TRUE(recorder.Add(Frame(1, 1)));
    ASSERT_TRUE(recorder.Add(Frame(3, 1)));
    // Both frames must be stored before the failing one is added. In one batch with it they would
    // be lost too, and the ranges expected below would not hold.
    ASSERT_TRUE(log.WaitFor([&] { return log.appended.size() == 2; }));
    ASSERT_TRUE(recorder.Add(Frame(1, 2)));
    EXPECT_THROW(recorder.Finish(), Failure);
    const std::string error = recorder.State().error;
    EXPECT_THAT(error, HasSubstr("at frame 2 of channel 1: cannot write x.h5: No space left on device"));
    EXPECT_THAT(error, HasSubstr("(channel 1: 1 to 1, channel 3: 1 to 1)"));
    EXPECT_FALSE(recorder.Add(Frame(1, 3)));
    const std::lock_guard hold(log.lock);
    ASSERT_FALSE(log.flushedAt.empty());
    EXPECT_EQ(log.flushedAt.back(), 2u);
}

TEST(RecorderTest, CellsThatChangeStopItNamingTheFrame) {
    SinkLog log;
    Recorder recorder(kChannels, std::make_unique<LoggingSink>(log), Clock::now());
    ASSERT_TRUE(recorder.Add(Frame(3, 1)));
    RecordedFrame moved = Frame(3, 1);
    // Channel 3 was declared with cell 7 alone, so an added cell 8 breaks the match.
    moved.cells.push_back({8, 0, 0, 0, 0, 0});
    EXPECT_FALSE(recorder.Add(moved));
    EXPECT_THROW(recorder.Finish(), Failure);
    // The refused frame is named by the number it would have had, 2 after the one accepted.
    EXPECT_THAT(recorder.State().error, HasSubstr("the cells of channel 3 changed at frame 2"));
    EXPECT_EQ(SequenceOf(log.appended, 3), OneTo(1));
}

// Frames keep coming and the recording goes on: flushes come all the same.
TEST(RecorderTest, FlushesWhileFramesCome) {
    SinkLog log;
    // Room for 4096 frames keeps the queue limit out of the way, while 20 ms between flushes lets
    // three come soon at about a frame per millisecond.
    Recorder recorder(kChannels, std::make_unique<LoggingSink>(log), Clock::now(),
                      Recorder::Limits{4096, std::chrono::milliseconds(20)});
    std::size_t added = 0;
    const Clock::time_point bound = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < bound) {
        ASSERT_TRUE(recorder.Add(Frame(1, 1)));
        ++added;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Taken after the sleep and dropped at the end of each pass, so the sink can write while
        // the test adds and sleeps.
        const std::lock_guard hold(log.lock);
        if (log.flushedAt.size() >= 3) break;
    }
    // Checked without calling Finish, so the flushes counted came from a recording still under
    // way.
    EXPECT_TRUE(recorder.State().recording);
    const std::lock_guard hold(log.lock);
    ASSERT_GE(log.flushedAt.size(), 3u) << "no flush in 60 s of frames";
    EXPECT_GT(log.flushedAt[2], 0u);
}

}  // namespace
