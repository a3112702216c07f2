/*
 * Keeps at most one running recording and passes captured frames to it. Start puts a Recorder into
 * recorder_, Feed hands it frames, and Stop takes it out and lets ending_ finish it. last_ holds
 * the same Recorder beyond that, so State can still report how it ended. The lock covers only the
 * pointers and the file name, not the work done through them.
 */
#include "tools/bench/live/LiveRecording.h"

#include <chrono>
#include <filesystem>

#include "tools/bench/record/RecordedLayout.h"
#include "tools/bench/record/Recorder.h"
#include "tools/bench/record/RecordingFile.h"
#include "tools/hostsupport/Failure.h"

LiveRecording::LiveRecording(std::string folder, std::string configPath)
    : folder_(std::move(folder)), configPath_(std::move(configPath)) {
    // Said at the start, not at the first press of Record.
    std::error_code error;
    // With the error argument a folder that cannot be examined answers false instead of throwing,
    // and so ends in the same Failure.
    if (!std::filesystem::is_directory(folder_, error)) throw Failure("no folder " + folder_ + " for the recordings");
}

LiveRecording::~LiveRecording() {
    // Stop leaves a thread behind, and destroying a std::thread not yet joined would end the
    // process.
    Stop();
    Finish();
}

std::string LiveRecording::Start(const std::vector<ChannelLayout>& channels) {
    {
        const vexlo::ScopedLock hold(lock_);
        if (recorder_ && recorder_->State().recording) throw Failure("a recording is running: " + file_);
    }
    // One that stopped by itself ends first.
    Stop();
    // Waits until the earlier recording has ended before a new file is begun.
    Finish();
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    const RecordingHeader header = HeaderOf(configPath_, channels, startedAt);
    const std::string stem = (std::filesystem::path(folder_) / UtcText(startedAt, "recording-%Y%m%d-%H%M%S")).string();
    // A second recording within the second gets a name of its own.
    for (int attempt = 1;; ++attempt) {
        std::string path = stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".h5";
        try {
            auto recorder = std::make_shared<Recorder>(header.channels,
                                                       std::make_unique<RecordingFile>(path, header, false), started);
            const vexlo::ScopedLock hold(lock_);
            recorder_ = recorder;
            last_ = recorder;
            file_ = path;
            return path;
        } catch (const Failure&) {
            // Only a name already taken is worth another try: after the plain name come -2, -3 and
            // so on up to -100. Any other failure goes to the caller.
            if (!std::filesystem::exists(path) || attempt == 100) throw;
        }
    }
}

void LiveRecording::Stop() {
    std::shared_ptr<Recorder> ended;
    {
        const vexlo::ScopedLock hold(lock_);
        // From here Feed finds no recorder; a Feed that copied the pointer just before still keeps
        // the object alive.
        ended = std::move(recorder_);
    }
    if (!ended) return;
    // Assigning to a thread that is still joinable would end the process.
    Finish();
    ending_ = std::thread([ended] {
        try {
            ended->Finish();
        } catch (const Failure&) {
            // Its reason stays in its state.
        }
    });
}

void LiveRecording::Finish() {
    if (ending_.joinable()) ending_.join();
}

void LiveRecording::Feed(const LiveFrame& frame) {
    std::shared_ptr<Recorder> recorder;
    {
        const vexlo::ScopedLock hold(lock_);
        // Copied so that the frame is converted and added outside the lock, and channels do not
        // wait for each other here.
        recorder = recorder_;
    }
    if (!recorder) return;
    RecordedFrame recorded;
    recorded.channel = frame.channel;
    recorded.capturedAt = std::chrono::steady_clock::now();
    recorded.exposureMs = frame.exposureMs;
    recorded.pixels = frame.pixels;
    recorded.cells = RecordedCellsOf(frame.cells);
    recorder->Add(std::move(recorded));
}

nlohmann::json LiveRecording::State() const {
    std::shared_ptr<Recorder> last;
    std::string file;
    {
        const vexlo::ScopedLock hold(lock_);
        last = last_;
        file = file_;
    }
    // JSON null until the first recording has started.
    if (!last) return nullptr;
    const Recorder::Progress progress = last->State();
    return {{"recording", progress.recording},
            {"file", file},
            {"bytes", progress.bytes},
            {"frames", progress.framesWritten},
            {"framesOnDisk", progress.framesFlushed},
            {"error", progress.error}};
}
