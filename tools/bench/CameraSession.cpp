/*
 * Loads the camera plug-in, starts it from the chosen configuration and keeps the file's path and
 * the serial numbers the start printed, which later error messages draw on. Capture spaces the
 * frames of each channel by its own record of exposure, start time and pixels, so channels do not
 * disturb each other's timing. The two lookups turn an unknown channel or cell into a Failure that
 * lists the ones there are.
 */
#include "tools/bench/CameraSession.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/IdentifierList.h"
#include "tools/bench/PluginStart.h"
#include "tools/hostsupport/ConfigLocation.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/FramePace.h"
#include "tools/hostsupport/LineReading.h"

namespace {

constexpr const char* kDefaultName = "camera.cfg";
// How late a camera's restart may be, on a slow bus, beyond the pace's margin.
constexpr double kLateRestartMs = 2.0;

// The object runs code from the library, so the library must stay loaded until the object is gone.
std::unique_ptr<CameraApi> NewFacade(const PluginLibrary& library) {
    return std::unique_ptr<CameraApi>(library.Factory<GetCameraApiFunction>("GetCameraApi")());
}

}  // namespace

// library_ is declared before camera_, so it is loaded first and released last.
CameraSession::CameraSession(const BenchOptions& options)
    : library_(LocateBenchFiles().cameraPlugin), camera_(NewFacade(library_)) {
    const PluginStart start = StartFromConfig(*camera_, ConfigName(options.config, kDefaultName),
                                              camera_->GetConfigInfo().SearchPath, "camera", options.verbose);
    path_ = start.path;
    // The whole line must match: "Found X (SN: 13-042)" yields 13-042, and other start messages
    // are passed over.
    static const std::regex found(R"(Found .* \(SN: (.*)\))");
    std::istringstream lines(start.messages);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, match, found)) found_.push_back(match[1]);
    }
}

void CameraSession::Capture(const ChannelLayout& channel) {
    using Clock = FramePace::Clock;
    const FramePace pace(channel.module);
    double exposureMs = 0.0;
    camera_->GetExposureTime(channel.channel, &exposureMs);
    // first is true only when the channel had no entry yet; a later capture finds the state the
    // previous one left.
    const auto [entry, first] = paces_.try_emplace(channel.channel);
    ChannelPace& state = entry->second;
    // The exposure may have changed just now: its first frame takes a whole one.
    const Clock::time_point due = first || state.exposureMs != exposureMs ? pace.FirstDue(Clock::now(), exposureMs)
                                                                          : pace.NextDue(state.began, exposureMs);
    state.exposureMs = exposureMs;
    std::this_thread::sleep_until(due);
    // A camera whose restart came later than the margin allows keeps the
    // frame before: it is asked again for a little while, as long as the
    // frame is the same. A frame that is the same (a line that clips
    // everywhere) is taken after that.
    const Clock::time_point giveUp =
        due + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double, std::milli>(std::clamp(exposureMs, 0.0, kLateRestartMs)));
    // A hundredth of the exposure, held between 0.1 and 0.5 ms. At 20 ms the pause is 0.2 ms and
    // the time for retries is capped at 2 ms; at 0.5 ms the pause is 0.1 ms and retries end after
    // 0.5 ms.
    const auto pause = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(std::clamp(exposureMs / 100.0, 0.1, 0.5)));
    std::vector<int> pixels(kLinePixels);
    for (;;) {
        // Taken anew before each try, so the next due time counts from the try whose frame is
        // kept, not from an earlier one that returned the old frame.
        state.began = Clock::now();
        CaptureOnce(channel);
        // Without kept frames there is nothing stale to detect, so the pixels are neither compared
        // nor stored.
        if (!pace.KeepsFramesUntilDue()) return;
        camera_->GetFramePixels(channel.channel, pixels.data());
        // On a channel's first capture the stored pixels are empty, so the frame counts as new.
        // The deadline is checked after the capture, so there is at least one try even when due is
        // long past.
        if (pixels != state.pixels || Clock::now() >= giveUp) break;
        std::this_thread::sleep_for(pause);
    }
    state.pixels = std::move(pixels);
}

// Only CameraNotOpen is reworded, with the serial numbers found at the start; other exceptions
// pass through unchanged.
void CameraSession::CaptureOnce(const ChannelLayout& channel) {
    try {
        CaptureLine(*camera_, channel.channel);
    } catch (const CameraNotOpen&) {
        std::string list;
        for (const std::string& serial : found_) list += (list.empty() ? "" : ", ") + serial;
        throw Failure("channel " + std::to_string(channel.channel) + ": no camera with serial " + channel.connection +
                      " on the bus; cameras found: " + (list.empty() ? "none" : list));
    }
}

// The result refers into layout and is valid only as long as that vector; a caller passing a
// temporary must copy it.
const ChannelLayout& CameraSession::Channel(const std::vector<ChannelLayout>& layout, int channel) const {
    const auto found = std::find_if(layout.begin(), layout.end(),
                                    [channel](const ChannelLayout& entry) { return entry.channel == channel; });
    if (found != layout.end()) return *found;
    std::vector<int> channels;
    for (const ChannelLayout& entry : layout) channels.push_back(entry.channel);
    throw Failure("no channel " + std::to_string(channel) + " in " + path_ + "; its channels are " +
                  ListIdentifiers(channels));
}

void CameraSession::RequireCell(const std::vector<ChannelLayout>& layout, int cell) const {
    std::vector<int> cells;
    for (const ChannelLayout& entry : layout) {
        for (const CellLayout& held : entry.cells) cells.push_back(held.cell);
    }
    if (std::find(cells.begin(), cells.end(), cell) != cells.end()) return;
    // Cells were gathered channel by channel; sorting only puts the message in order.
    std::sort(cells.begin(), cells.end());
    throw Failure("no cell " + std::to_string(cell) + " in " + path_ + "; its cells are " + ListIdentifiers(cells));
}

// Asks for the path without starting the plug-in. The returned string is built before the facade
// and then the library are released.
std::string CameraSearchPath() {
    PluginLibrary library(LocateBenchFiles().cameraPlugin);
    return NewFacade(library)->GetConfigInfo().SearchPath;
}
