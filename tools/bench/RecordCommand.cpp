// vexlo-bench camera record: frames of one or more channels at the camera's
// pace into an HDF5 recording.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/bench/ExposureSetting.h"
#include "tools/bench/record/ChannelCapture.h"
#include "tools/bench/record/RecordedLayout.h"
#include "tools/bench/record/Recorder.h"
#include "tools/bench/record/RecordingFile.h"
#include "tools/hostsupport/Failure.h"

namespace {

using Clock = std::chrono::steady_clock;

// An optional left empty means the option was not given: no frame limit, no time limit, or the
// exposure left as it is. The parser lets through exactly one of frames and seconds.
struct RecordSettings {
    std::vector<int> channels;
    std::optional<int> frames;
    std::optional<double> seconds;
    std::optional<double> exposureMs;
    std::string out;
    bool overwrite = false;
};

// Ctrl-C and a termination request end the recording as its end would.
std::atomic<bool> interrupted{false};
// A signal handler may touch an atomic only if it is lock-free; with a lock inside, it could wait
// on the very thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void Interrupt(int) { interrupted.store(true); }

// Routes SIGINT and SIGTERM to the flag for as long as the object lives, then puts back the
// handlers that were there before. Run declares it after the recorder, so the old handlers return
// before the recorder is destroyed.
class InterruptHandlers {
public:
    InterruptHandlers() {
        // Zeroed flags leave SA_RESTART off, so a blocking system call that a signal cuts short
        // may return with EINTR instead of being resumed.
        struct sigaction action {};
        action.sa_handler = Interrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInterrupt_);
        sigaction(SIGTERM, &action, &previousTerminate_);
    }
    ~InterruptHandlers() {
        sigaction(SIGINT, &previousInterrupt_, nullptr);
        sigaction(SIGTERM, &previousTerminate_, nullptr);
    }
    // A copy would restore the previous handlers a second time, and too early if it went first.
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};

// Counts decimal megabytes: 2500000 bytes become "2.5 MB".
std::string Megabytes(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

void Run(const BenchOptions& options, const RecordSettings& settings) {
    // Before anything starts: a file it could not write would come too late.
    RequireRecordable(settings.out, settings.overwrite);
    // The set drops repeats, so channels 1, 2, 1 give a size of 2 against 3 and are refused before
    // the session opens.
    if (std::set<int>(settings.channels.begin(), settings.channels.end()).size() != settings.channels.size()) {
        throw Failure("each channel is recorded once: --channel names one twice");
    }
    CameraSession session(options);
    const std::vector<ChannelLayout> layout = session.Layout();
    std::vector<ChannelLayout> channels;
    // Keeps the order of the command line, so index i means the same channel in channels, in
    // recorded and among the threads. The exposures are set here, before the clock starts.
    for (const int id : settings.channels) {
        channels.push_back(session.Channel(layout, id));
        if (settings.exposureMs) ApplyExposure(session.Api(), id, channels.back().module, *settings.exposureMs);
    }
    const RecordingHeader header = HeaderOf(session.ConfigPath(), channels, std::chrono::system_clock::now());
    const Clock::time_point started = Clock::now();
    Recorder recorder(header.channels, std::make_unique<RecordingFile>(settings.out, header, settings.overwrite),
                      started);
    // Without --seconds the end is the latest time the clock can express, which leaves the frame
    // limit, an interrupt or a failure to end the run.
    const Clock::time_point end =
        settings.seconds
            ? started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*settings.seconds))
            : Clock::time_point::max();
    // Cleared before the handlers are installed; the other way round, a Ctrl-C arriving in between
    // would be wiped out.
    interrupted.store(false);
    const InterruptHandlers handlers;
    std::printf("recording channel%s", channels.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < channels.size(); ++i) std::printf("%s %d", i == 0 ? "" : ",", channels[i].channel);
    std::printf(" to %s; Ctrl-C ends it\n", settings.out.c_str());
    std::fflush(stdout);

    CaptureRun run(end, interrupted);
    // Sized before the threads start and never resized, so each thread can count in its own
    // element without a lock. The totals are read only after the joins.
    std::vector<std::uint64_t> recorded(channels.size(), 0);
    const std::uint64_t limit = settings.frames ? static_cast<std::uint64_t>(*settings.frames) : UINT64_MAX;
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // i is captured by value because the loop moves on while the thread runs. The rest is
            // captured by reference, which holds because the threads are joined before those
            // locals go away.
            threads.emplace_back([&, i] {
                try {
                    CaptureChannel(session.Api(), channels[i], run, [&](RecordedFrame&& frame) {
                        if (!recorder.Add(std::move(frame))) return false;
                        // A frame counts only once the recorder has taken it. With --frames 3 the
                        // third frame raises the count to 3, and 3 < 3 answers false.
                        return ++recorded[i] < limit;
                    });
                } catch (const std::exception& error) {
                    // An exception that left the thread's function would end the whole process
                    // through std::terminate. The reason is stored in run instead and thrown from
                    // the main thread after the joins.
                    run.Fail(OneLine(error.what()));
                }
                // Channels end together: one that stopped has its reason.
                if (!recorder.State().recording) run.Stop();
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    // Measured before Finish, so the time spent completing the file does not lower the frame
    // rates: 300 frames in 10 s show as 30.0 frames/s.
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Comes before the check for a failure, so a run that broke off has its recording finished
    // too.
    recorder.Finish();
    if (!run.Failed().empty())
        throw Failure(run.Failed() + "; the recording in " + settings.out + " holds the frames before");
    for (std::size_t i = 0; i < channels.size(); ++i) {
        std::printf("channel %d: %llu frames, %.1f frames/s\n", channels[i].channel,
                    static_cast<unsigned long long>(recorded[i]), static_cast<double>(recorded[i]) / seconds);
    }
    std::printf("recorded %.1f s to %s (%s)\n", seconds, settings.out.c_str(),
                Megabytes(recorder.State().bytes).c_str());
}

// CLI11 takes an empty string as acceptance and other text as the error message. The comparison
// runs only if the text converted to a number, so "abc" and "0" are both refused, as in "0 is not
// a count of 1 or more".
CLI::Validator Positive(const std::string& what) {
    return CLI::Validator(
        [what](const std::string& value) {
            double number = 0;
            return CLI::detail::lexical_cast(value, number) && number > 0 ? std::string() : value + " is not " + what;
        },
        what);
}

}  // namespace

void AddRecordCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run) {
    auto settings = std::make_shared<RecordSettings>();
    CLI::App* command = camera.add_subcommand(
        "record", "Record frames and cells of channels at the camera's pace into an HDF5 file (docs/recording.md)");
    command->add_option("--channel", settings->channels, "channel identifier (ChannelId); repeat for more channels")
        ->required()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* frames = command->add_option("--frames", settings->frames, "frames to record on each channel")
                              ->check(Positive("a count of 1 or more"));
    CLI::Option* seconds = command->add_option("--seconds", settings->seconds, "seconds to record")
                               ->check(Positive("a number of seconds above 0"));
    // Giving both limits is an error during parsing. Giving neither is caught in the callback
    // below, because CLI11 runs it once the options have been read and their counts are known.
    frames->excludes(seconds);
    command->add_option("--exposure", settings->exposureMs, "exposure time in ms of every channel recorded");
    command->add_option("--out", settings->out, "the recording to write (.h5)")->required();
    command->add_flag("--overwrite", settings->overwrite, "replace the file if it exists");
    command->callback([&options, &run, settings, frames, seconds] {
        if (frames->count() == 0 && seconds->count() == 0) {
            throw CLI::ValidationError("record", "--frames or --seconds is required");
        }
        run = [&options, settings] { Run(options, *settings); };
    });
}
