#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "tools/bench/BenchOptions.h"
#include "tools/bench/CameraSession.h"
#include "tools/bench/live/FacadeTurns.h"
#include "tools/bench/live/LiveFrame.h"
#include "tools/bench/live/PluginWorker.h"
#include "tools/hostsupport/CameraLayout.h"

// The camera plug-in shared by the capture threads and the browsers'
// changes. The capture threads call it directly; a change runs on the
// camera's own worker (Worker()), and the control calls below are for its
// jobs only. What the page reads comes from a view that both keep, so that
// reading it never waits on the plug-in.
class LiveCamera {
public:
    explicit LiveCamera(const BenchOptions& options);
    ~LiveCamera();
    LiveCamera(const LiveCamera&) = delete;
    LiveCamera& operator=(const LiveCamera&) = delete;

    struct Cell {
        CellLayout layout;
        int width = 0;  // GetRegionWidth
    };
    struct Channel {
        int channel = 0;
        std::string module;
        std::string connection;
        double exposureMs = 0.0;
        std::vector<Cell> cells;
        // No new frame for a few exposures: its camera may be lost, and a
        // restart (a new facade) may bring it back.
        bool lost = false;
    };
    struct View {
        std::string configPath;
        std::vector<Channel> channels;
        std::string startFailure;  // why the last restart left no plug-in running
    };
    View Read() const;
    std::vector<int> Channels() const;
    // Each channel's Module, Connection and cells, as the plug-in last reported them.
    std::vector<ChannelLayout> Layout() const;
    bool HasChannel(int channel) const;
    // The channel's Module; empty for a channel not there.
    std::string Module(int channel) const;
    double Exposure(int channel) const;

    // On a capture thread: captures on the channel; answers whether a new
    // frame arrived (a camera asked too soon keeps its previous one) and, if
    // so, fills the frame.
    bool Capture(int channel, LiveFrame& frame);

    PluginWorker& Worker() { return worker_; }
    // For the worker's jobs. Each is a Failure when the plug-in refuses.

    // Answers the exposure time the camera then keeps.
    double SetExposure(int channel, double ms);
    // Adds or moves the cell; a cell of 0 takes the identifier after the
    // highest. Answers the cell.
    int PlaceCell(int cell, int channel, int start, int stop);
    void RemoveCell(int cell);
    // SaveConfig, after copying the file to NAME.bak; answers the file written.
    std::string Save();
    // A new facade, started as at first, in place of the old one.
    void Restart();

private:
    using Clock = std::chrono::steady_clock;

    CameraSession& Session();
    // What the plug-in then reports is what the page shows.
    void Refresh();
    const ChannelLayout* Find(int channel) const;

    const BenchOptions options_;
    FacadeTurns turns_;
    std::unique_ptr<CameraSession> session_;  // null after a restart that failed; replaced under a replacing turn

    // The worker writes the layout and the view under the lock and reads the
    // layout without it, as no other thread writes it; the capture threads
    // and the server's copy what they need under it.
    mutable vexlo::Mutex viewLock_;
    std::vector<ChannelLayout> layout_;
    View view_ VEXLO_GUARDED_BY(viewLock_);
    std::map<int, Clock::time_point> lastFrame_ VEXLO_GUARDED_BY(viewLock_);  // per channel

    PluginWorker worker_{"live camera"};  // last: its thread starts once the rest is built
};
