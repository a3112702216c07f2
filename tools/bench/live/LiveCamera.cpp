/*
 * Shares one camera session between threads that capture lines and jobs that change the
 * instrument. Capture and the control calls each take a turn first, so that Restart, whose turn
 * replaces the session, cannot pull it away from under them. What they learn goes into view_,
 * layout_ and lastFrame_ under viewLock_, and the reading calls answer from there without calling
 * the plug-in. Changes to cells and a restart rebuild view and layout through Refresh, while
 * SetExposure corrects a single entry.
 */
#include "tools/bench/live/LiveCamera.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "tools/bench/ConfigSaving.h"
#include "tools/bench/ExposureSetting.h"
#include "tools/hostsupport/Failure.h"

namespace {

// A channel counts as lost after this long without a new frame, beyond three
// of its exposures (a Mightex frame takes two).
constexpr auto kLostAfter = std::chrono::seconds(2);

}  // namespace

LiveCamera::LiveCamera(const BenchOptions& options)
    : options_(options), session_(std::make_unique<CameraSession>(options)) {
    // This also gives each channel its first time in lastFrame_, so one that never delivers a
    // frame still comes to count as lost.
    Refresh();
}

LiveCamera::~LiveCamera() { worker_.Finish(); }

// The lost flag is worked out on the copy at each call; in view_ itself it stays false.
LiveCamera::View LiveCamera::Read() const {
    const vexlo::ScopedLock hold(viewLock_);
    View view = view_;
    const Clock::time_point now = Clock::now();
    for (Channel& channel : view.channels) {
        const auto last = lastFrame_.find(channel.channel);
        if (last == lastFrame_.end()) continue;
        // At 10 ms of exposure the channel is lost once more than 2.03 s have passed, at 1000 ms
        // after 5 s.
        channel.lost =
            now - last->second > kLostAfter + 3 * std::chrono::duration<double, std::milli>(channel.exposureMs);
    }
    return view;
}

std::vector<ChannelLayout> LiveCamera::Layout() const {
    const vexlo::ScopedLock hold(viewLock_);
    return layout_;
}

std::vector<int> LiveCamera::Channels() const {
    const vexlo::ScopedLock hold(viewLock_);
    std::vector<int> channels;
    for (const Channel& channel : view_.channels) channels.push_back(channel.channel);
    return channels;
}

double LiveCamera::Exposure(int channel) const {
    const vexlo::ScopedLock hold(viewLock_);
    for (const Channel& entry : view_.channels) {
        if (entry.channel == channel) return entry.exposureMs;
    }
    return 0.0;
}

std::string LiveCamera::Module(int channel) const {
    const vexlo::ScopedLock hold(viewLock_);
    for (const Channel& entry : view_.channels) {
        if (entry.channel == channel) return entry.module;
    }
    return {};
}

// Takes no lock itself. The worker may call it bare, being the only writer of layout_; a capture
// thread must hold viewLock_ and copy the entry before letting go, since the pointer leads into
// layout_, which Refresh replaces.
const ChannelLayout* LiveCamera::Find(int channel) const {
    const auto found = std::find_if(layout_.begin(), layout_.end(),
                                    [channel](const ChannelLayout& entry) { return entry.channel == channel; });
    return found == layout_.end() ? nullptr : &*found;
}

CameraSession& LiveCamera::Session() {
    if (!session_) throw Failure("the camera plug-in is not running: restart it");
    return *session_;
}

// The frame passed in must be the one this channel filled last: its pixels are what the new
// reading is compared with. An empty one differs in length from any line, so the first reading
// counts as new.
bool LiveCamera::Capture(int channel, LiveFrame& frame) {
    const FacadeTurns::Turn turn(turns_, false);
    ChannelLayout layout;
    {
        // Copied: the camera's worker may lay the cells out anew meanwhile.
        const vexlo::ScopedLock hold(viewLock_);
        const ChannelLayout* found = Find(channel);
        // After a failed restart layout_ still lists the channels, so the session needs its own
        // test; a capture then just brings no frame, where Session() would throw.
        if (found == nullptr || !session_) return false;
        layout = *found;
    }
    CameraApi& camera = session_->Api();
    camera.CaptureFrame(channel);
    int count = 0;
    camera.GetPixelCount(channel, &count);
    if (count != kLinePixels) return false;
    LineReading reading = ReadLine(camera, layout);
    // A camera asked before its exposure ended keeps the previous frame.
    if (std::equal(reading.pixels.begin(), reading.pixels.end(), frame.pixels.begin(), frame.pixels.end(),
                   [](int pixel, std::uint16_t kept) { return pixel == kept; })) {
        return false;
    }
    frame.channel = channel;
    frame.pixels.assign(reading.pixels.begin(), reading.pixels.end());
    frame.exposureMs = reading.exposureMs;
    frame.cells = std::move(reading.cells);
    const vexlo::ScopedLock hold(viewLock_);
    lastFrame_[channel] = Clock::now();
    return true;
}

bool LiveCamera::HasChannel(int channel) const {
    const vexlo::ScopedLock hold(viewLock_);
    return std::any_of(view_.channels.begin(), view_.channels.end(),
                       [channel](const Channel& entry) { return entry.channel == channel; });
}

// Reads layout_ without the lock, so it must run on the worker.
double LiveCamera::SetExposure(int channel, double ms) {
    const FacadeTurns::Turn turn(turns_, false);
    const ChannelLayout* layout = Find(channel);
    if (layout == nullptr) throw Failure("no channel " + std::to_string(channel));
    const std::string module = layout->module;
    CameraApi& camera = Session().Api();
    // The view takes what the camera keeps, refused or not, before the next
    // frame can show it; the other channels' exposures are not asked again.
    const auto keep = [&] {
        double kept = 0.0;
        camera.GetExposureTime(channel, &kept);
        const vexlo::ScopedLock hold(viewLock_);
        for (Channel& entry : view_.channels) {
            // Only a changed value restarts the channel's time: going from 10 to 3000 ms allows 11
            // s from now. Setting the same value again leaves a lost channel lost.
            if (entry.channel == channel && entry.exposureMs != kept) {
                entry.exposureMs = kept;
                lastFrame_[channel] = Clock::now();
            }
        }
        return kept;
    };
    try {
        ApplyExposure(camera, channel, module, ms);
    } catch (const Failure&) {
        // A refused change may still have altered what the camera keeps, so the view is corrected
        // before the failure goes on to the caller.
        keep();
        throw;
    }
    return keep();
}

int LiveCamera::PlaceCell(int cell, int channel, int start, int stop) {
    const FacadeTurns::Turn turn(turns_, false);
    if (Find(channel) == nullptr) throw Failure("no channel " + std::to_string(channel));
    // The highest is sought over all channels, not just this one: with cells 1 and 2 on one
    // channel and 7 on another the new cell is 8, and with no cells it is 1.
    if (cell == 0) {
        for (const ChannelLayout& entry : layout_) {
            for (const CellLayout& held : entry.cells) cell = std::max(cell, held.cell);
        }
        // Adding 1 to the largest int would overflow, which is undefined.
        if (cell == std::numeric_limits<int>::max()) {
            throw Failure("cell " + std::to_string(cell) + " is the last identifier there is: give the new cell one");
        }
        ++cell;
    }
    if (Session().Api().AddRegion(cell, channel, start, stop) != 0) {
        throw Failure("the camera plug-in refused cell " + std::to_string(cell) + " on channel " +
                      std::to_string(channel));
    }
    // Reached only when the plug-in took the cell, so a refusal leaves view and layout as they
    // were.
    Refresh();
    return cell;
}

void LiveCamera::RemoveCell(int cell) {
    const FacadeTurns::Turn turn(turns_, false);
    // Checked against the layout as last refreshed, before the plug-in is asked to remove
    // anything.
    Session().RequireCell(layout_, cell);
    Session().Api().RemoveRegion(cell);
    Refresh();
}

std::string LiveCamera::Save() {
    const FacadeTurns::Turn turn(turns_, false);
    return SaveRunningConfig(Session(), "");
}

void LiveCamera::Restart() {
    const FacadeTurns::Turn turn(turns_, true);
    // The old facade lets go of the cameras before the new one looks for them.
    session_.reset();
    // Kept as text so that the view can be brought up to date before the failure is thrown.
    std::string failure;
    try {
        session_ = std::make_unique<CameraSession>(options_);
    } catch (const Failure& error) {
        failure = error.what();
    }
    // Without a session this does nothing: the page goes on showing the channels from before the
    // restart, next to the reason it failed.
    Refresh();
    const vexlo::ScopedLock hold(viewLock_);
    view_.startFailure = failure;
    // Refresh leaves the time of a channel whose exposure is unchanged, so without this a channel
    // lost before the restart would still count as lost right after it.
    for (auto& [channel, last] : lastFrame_) last = Clock::now();
    if (!failure.empty()) throw Failure(failure);
}

// Asks the plug-in for everything before taking viewLock_, so that readers wait only for the swap
// at the end. View and layout change under one lock and always match.
void LiveCamera::Refresh() {
    if (!session_) return;
    CameraApi& camera = session_->Api();
    std::vector<ChannelLayout> layout = session_->Layout();
    View view;
    view.configPath = session_->ConfigPath();
    for (const ChannelLayout& entry : layout) {
        Channel channel{entry.channel, entry.module, entry.connection, 0.0, {}, false};
        camera.GetExposureTime(entry.channel, &channel.exposureMs);
        for (const CellLayout& cell : entry.cells) {
            int width = 0;
            camera.GetRegionWidth(cell.cell, &width);
            channel.cells.push_back({cell, width});
        }
        view.channels.push_back(std::move(channel));
    }
    const vexlo::ScopedLock hold(viewLock_);
    const Clock::time_point now = Clock::now();
    for (const Channel& channel : view.channels) {
        const auto old = std::find_if(view_.channels.begin(), view_.channels.end(),
                                      [&channel](const Channel& entry) { return entry.channel == channel.channel; });
        // A channel the old view did not have gets -1, which differs from any exposure of 0 or
        // more, so its time starts now. Placing a cell changes no exposure and leaves the times
        // alone.
        const double before = old == view_.channels.end() ? -1.0 : old->exposureMs;
        // A new exposure gets its own time before the channel counts as lost.
        if (before != channel.exposureMs || lastFrame_.count(channel.channel) == 0) lastFrame_[channel.channel] = now;
    }
    view_ = std::move(view);
    layout_ = std::move(layout);
}
