#include "tools/bench/live/LiveCamera.h"

#include <algorithm>
#include <utility>

#include "tools/bench/ConfigSaving.h"
#include "tools/bench/Failure.h"

LiveCamera::LiveCamera(const BenchOptions& options) : session_(options) { layout_ = session_.Layout(); }

std::vector<ChannelLayout> LiveCamera::Layout() {
    const std::lock_guard hold(lock_);
    return layout_;
}

bool LiveCamera::HasChannel(int channel) {
    const std::lock_guard hold(lock_);
    return Find(channel) != nullptr;
}

std::string LiveCamera::Module(int channel) {
    const std::lock_guard hold(lock_);
    const ChannelLayout* layout = Find(channel);
    return layout != nullptr ? layout->module : std::string();
}

const ChannelLayout* LiveCamera::Find(int channel) const {
    const auto found = std::find_if(layout_.begin(), layout_.end(),
                                    [channel](const ChannelLayout& entry) { return entry.channel == channel; });
    return found == layout_.end() ? nullptr : &*found;
}

// Without the lock: the plug-in takes calls from several threads, and the
// other channels' captures go ahead while this one waits on its camera.
bool LiveCamera::Capture(int channel, LiveFrame& frame) {
    ChannelLayout layout;
    {
        const std::lock_guard hold(lock_);
        const ChannelLayout* found = Find(channel);
        if (found == nullptr) return false;
        layout = *found;
    }
    CameraApi& camera = session_.Api();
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
    return true;
}

// Without the lock, as a capture: the call waits for a capture in flight on
// the channel, and must not hold up the other channels meanwhile.
double LiveCamera::Exposure(int channel) {
    double ms = 0.0;
    session_.Api().GetExposureTime(channel, &ms);
    return ms;
}

int LiveCamera::Width(int cell) {
    int width = 0;
    session_.Api().GetRegionWidth(cell, &width);
    return width;
}

double LiveCamera::SetExposure(int channel, double ms) {
    const std::lock_guard hold(lock_);
    session_.Api().SetExposureTime(channel, ms);
    double kept = 0.0;
    session_.Api().GetExposureTime(channel, &kept);
    return kept;
}

int LiveCamera::PlaceCell(int cell, int channel, int start, int stop) {
    const std::lock_guard hold(lock_);
    if (Find(channel) == nullptr) throw Failure("no channel " + std::to_string(channel));
    if (cell == 0) {
        for (const ChannelLayout& entry : layout_) {
            for (const CellLayout& held : entry.cells) cell = std::max(cell, held.cell);
        }
        ++cell;
    }
    session_.Api().AddRegion(cell, channel, start, stop);
    RefreshLayout();
    return cell;
}

void LiveCamera::RemoveCell(int cell) {
    const std::lock_guard hold(lock_);
    session_.RequireCell(layout_, cell);
    session_.Api().RemoveRegion(cell);
    RefreshLayout();
}

std::string LiveCamera::Save() {
    const std::lock_guard hold(lock_);
    return SaveRunningConfig(session_, "");
}

// What the plug-in then reports is what the page shows.
void LiveCamera::RefreshLayout() { layout_ = session_.Layout(); }
