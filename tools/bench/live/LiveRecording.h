#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/Mutex.h"
#include "tools/bench/live/LiveFrame.h"
#include "tools/hostsupport/CameraLayout.h"

class Recorder;

// The live view's recording: started and stopped from the page, fed by the
// capture threads. Files go into one folder the bench was given, named by
// their start time; the page names no path. A recording that stops ends on
// a thread of its own, so no request waits for the disk to catch up.
class LiveRecording {
public:
    LiveRecording(std::string folder, std::string configPath);
    ~LiveRecording();
    LiveRecording(const LiveRecording&) = delete;
    LiveRecording& operator=(const LiveRecording&) = delete;

    // Begins a recording of the channels; answers its file. A Failure when
    // one is running or the file cannot be begun.
    std::string Start(const std::vector<ChannelLayout>& channels);
    // Ends the running recording, if any.
    void Stop();
    // On a capture thread: hands a new frame on, when its channel is recorded.
    void Feed(const LiveFrame& frame);
    // recording, file, bytes, frames (written, on disk), error.
    nlohmann::json State() const;

private:
    void Finish();  // joins the recording that ended

    const std::string folder_;
    const std::string configPath_;
    // Start and Stop run on the camera's worker (and on main once it has
    // ended), Feed on the capture threads, State on the server's thread.
    mutable vexlo::Mutex lock_;
    std::shared_ptr<Recorder> recorder_ VEXLO_GUARDED_BY(lock_);  // the running one
    std::shared_ptr<Recorder> last_ VEXLO_GUARDED_BY(lock_);      // the running or the last one, for its state
    std::string file_ VEXLO_GUARDED_BY(lock_);
    std::thread ending_;  // only Start and Stop touch it, so it needs no lock
};
