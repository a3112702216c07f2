#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/bench/BenchOptions.h"
#include "tools/hostsupport/CameraLayout.h"
#include "tools/hostsupport/PluginLibrary.h"
#include "vexlo/CameraApi.h"

// The camera plug-in loaded and started as a host does it. Every failure on
// the way is a Failure that says what to do about it.
class CameraSession {
public:
    // Loads the plug-in, finds its configuration and starts it; what the
    // plug-in prints while starting goes on to standard output.
    explicit CameraSession(const BenchOptions& options);

    CameraApi& Api() { return *camera_; }
    // The configuration file the plug-in started from.
    const std::string& ConfigPath() const { return path_; }

    std::vector<ChannelLayout> Layout() { return ReadLayout(*camera_); }
    // Captures a new frame on the channel (CaptureLine) as soon as its
    // camera has one (FramePace); a camera that is not there is said to be
    // missing from the bus.
    void Capture(const ChannelLayout& channel);
    const ChannelLayout& Channel(const std::vector<ChannelLayout>& layout, int channel) const;
    void RequireCell(const std::vector<ChannelLayout>& layout, int cell) const;

private:
    // What the pace of a channel's captures follows.
    struct ChannelPace {
        double exposureMs = 0.0;
        std::chrono::steady_clock::time_point began;  // of the capture that took the last frame
        std::vector<int> pixels;                      // of the last frame
    };

    void CaptureOnce(const ChannelLayout& channel);

    PluginLibrary library_;
    std::unique_ptr<CameraApi> camera_;
    std::string path_;
    std::vector<std::string> found_;    // the serial numbers of the cameras the start found
    std::map<int, ChannelPace> paces_;  // by channel, from its first capture
};

// What the camera plug-in's device-access library searches after the name.
std::string CameraSearchPath();
