#pragma once

#include <condition_variable>
#include <thread>
#include <vector>

#include "common/Mutex.h"

class FrameHub;
class LiveCamera;
class LiveRecording;

// One thread per channel, capturing at the pace of the channel's exposure and
// publishing each new frame to the hub and the recording. They end when the
// object goes.
class CaptureLoops {
public:
    CaptureLoops(LiveCamera& camera, FrameHub& hub, LiveRecording& recording);
    ~CaptureLoops();
    CaptureLoops(const CaptureLoops&) = delete;
    CaptureLoops& operator=(const CaptureLoops&) = delete;

    void Stop();

private:
    void Run(int channel);

    LiveCamera& camera_;
    FrameHub& hub_;
    LiveRecording& recording_;
    vexlo::Mutex lock_;
    std::condition_variable wake_;
    bool stopping_ VEXLO_GUARDED_BY(lock_) = false;
    std::vector<std::thread> threads_;
};
