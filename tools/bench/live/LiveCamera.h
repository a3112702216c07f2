#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tools/bench/BenchOptions.h"
#include "tools/bench/CameraLayout.h"
#include "tools/bench/CameraSession.h"
#include "tools/bench/live/LiveFrame.h"

// The camera plug-in shared by the capture threads and the requests of every
// browser. The layout of channels and cells is kept under the one lock, and
// every change holds it, so a change and the layout it leaves go together;
// captures and reads do not, so that the channels' captures run at once.
class LiveCamera {
public:
    explicit LiveCamera(const BenchOptions& options);

    const std::string& ConfigPath() const { return session_.ConfigPath(); }
    std::vector<ChannelLayout> Layout();
    bool HasChannel(int channel);
    // The channel's Module; empty for a channel not there.
    std::string Module(int channel);

    // Captures on the channel; answers whether a new frame arrived (a camera
    // asked too soon keeps its previous one) and, if so, fills the frame.
    bool Capture(int channel, LiveFrame& frame);
    double Exposure(int channel);
    // GetRegionWidth; 0 for a cell the plug-in does not know.
    int Width(int cell);
    // Answers the exposure time the camera then keeps.
    double SetExposure(int channel, double ms);

    // Adds or moves the cell; a cell of 0 takes the next free identifier.
    // Answers the cell.
    int PlaceCell(int cell, int channel, int start, int stop);
    // A Failure unless the cell exists.
    void RemoveCell(int cell);
    // SaveConfig, after copying the file to NAME.bak; answers the file written.
    std::string Save();

private:
    void RefreshLayout();
    const ChannelLayout* Find(int channel) const;

    std::mutex lock_;
    CameraSession session_;
    std::vector<ChannelLayout> layout_;
};
