/*
 * Loads the camera plug-in, starts it from a configuration and keeps the serial numbers it reports
 * on the way. Those serials serve later, when a capture finds its camera not open, to tell the
 * user which cameras were there instead. The lookups of channels and cells work on a layout the
 * caller passes in, and answer an unknown identifier with the list of valid ones.
 */
#include "tools/bench/CameraSession.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/ConfigLocation.h"
#include "tools/bench/Failure.h"
#include "tools/bench/IdentifierList.h"
#include "tools/bench/LineReading.h"
#include "tools/bench/PluginStart.h"

namespace {

constexpr const char* kDefaultName = "camera.cfg";

// The facade's code lives in the library, so the library must stay loaded until the facade is
// destroyed.
std::unique_ptr<CameraApi> NewFacade(const PluginLibrary& library) {
    return std::unique_ptr<CameraApi>(library.Factory<GetCameraApiFunction>("GetCameraApi")());
}

}  // namespace

// The library is the first member: it is loaded before the facade is made and unloaded after the
// facade is gone.
CameraSession::CameraSession(const BenchOptions& options)
    : library_(LocateBenchFiles().cameraPlugin), camera_(NewFacade(library_)) {
    const PluginStart start = StartFromConfig(*camera_, ConfigName(options.config, kDefaultName),
                                              camera_->GetConfigInfo().SearchPath, "camera", options.verbose);
    path_ = start.path;
    // Takes the serial from whole lines such as "Found LSC-3648M (SN: 13-1208-042)", which gives
    // 13-1208-042. Other messages of the start are passed over.
    static const std::regex found(R"(Found .* \(SN: (.*)\))");
    std::istringstream lines(start.messages);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, match, found)) found_.push_back(match[1]);
    }
}

// Only CameraNotOpen is reworded here; other errors of the capture pass through unchanged.
void CameraSession::Capture(const ChannelLayout& channel) {
    try {
        CaptureLine(*camera_, channel.channel);
    } catch (const CameraNotOpen&) {
        std::string list;
        for (const std::string& serial : found_) list += (list.empty() ? "" : ", ") + serial;
        throw Failure("channel " + std::to_string(channel.channel) + ": no camera with serial " + channel.connection +
                      " on the bus; cameras found: " + (list.empty() ? "none" : list));
    }
}

// The result refers into the layout passed in, so a caller with a temporary layout must copy it
// within the same statement.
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
    // Sorted for the message only, since the layout lists cells channel by channel.
    std::sort(cells.begin(), cells.end());
    throw Failure("no cell " + std::to_string(cell) + " in " + path_ + "; its cells are " + ListIdentifiers(cells));
}

std::string CameraSearchPath() {
    // Only loads the plug-in and asks it; nothing is started. The facade is a temporary and goes
    // before the library does.
    PluginLibrary library(LocateBenchFiles().cameraPlugin);
    return NewFacade(library)->GetConfigInfo().SearchPath;
}
