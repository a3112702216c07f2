#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/bench/BenchOptions.h"
#include "tools/bench/CameraLayout.h"
#include "tools/bench/PluginLibrary.h"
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
    // Captures a frame on the channel (CaptureLine); a camera that is not
    // there is said to be missing from the bus.
    void Capture(const ChannelLayout& channel);
    const ChannelLayout& Channel(const std::vector<ChannelLayout>& layout, int channel) const;
    void RequireCell(const std::vector<ChannelLayout>& layout, int cell) const;

private:
    PluginLibrary library_;
    std::unique_ptr<CameraApi> camera_;
    std::string path_;
    std::vector<std::string> found_;  // the serial numbers of the cameras the start found
};

// What the camera plug-in's device-access library searches after the name.
std::string CameraSearchPath();
