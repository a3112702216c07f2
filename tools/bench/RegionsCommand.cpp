/*
 * Edits the camera's cells through the plug-in and saves the result as a configuration file. Each
 * subcommand fills the same RegionSettings and stores a closure in run, which later calls Add,
 * Remove or Clear. These three open a session, change the regions in the running plug-in, and only
 * then have SaveRunningConfig write them out. A Failure thrown before that step leaves the
 * configuration unsaved.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/bench/ConfigSaving.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/LineReading.h"

namespace {

// One object serves all three subcommands, and each action reads only the fields its own options
// fill: Clear looks at as alone, Remove at cell and as.
struct RegionSettings {
    int cell = 0;
    int channel = 0;
    int start = 0;
    int stop = 0;
    std::string as;
};

std::string Cell(int cell) { return "cell " + std::to_string(cell); }

// The range is checked before the session opens, so a bad one costs no plug-in start. Start 10
// with stop 11 is the smallest kind of cell, a single pixel; equal values would make it empty and
// are refused.
void Add(const BenchOptions& options, const RegionSettings& settings) {
    // A cell covers pixels start to stop - 1, so stop may be the line's length.
    if (settings.start < 0 || settings.stop > kLinePixels || settings.start >= settings.stop) {
        throw Failure(Cell(settings.cell) + ": start " + std::to_string(settings.start) + " and stop " +
                      std::to_string(settings.stop) +
                      " must satisfy 0 <= start < stop <= " + std::to_string(kLinePixels));
    }
    CameraSession session(options);
    const auto layout = session.Layout();
    session.Channel(layout, settings.channel);
    std::string moved;
    // The layout was read before AddRegion, so it still shows where the cell was. The note stays
    // empty for a new cell and for one that only changes its pixels on the same channel.
    for (const ChannelLayout& channel : layout) {
        if (channel.Holds(settings.cell) && channel.channel != settings.channel) {
            moved = " (moved from channel " + std::to_string(channel.channel) + ")";
        }
    }
    // A negative identifier is not refused up front. The plug-in decides, and the hint about new
    // cells is added only if it says no.
    if (session.Api().AddRegion(settings.cell, settings.channel, settings.start, settings.stop) != 0) {
        throw Failure("the camera plug-in refused " + Cell(settings.cell) + " on channel " +
                      std::to_string(settings.channel) +
                      (settings.cell < 0 ? ": a new cell needs an identifier of 0 or more" : ""));
    }
    const std::string saved = SaveRunningConfig(session, settings.as);
    // Prints the last pixel covered rather than stop: start 100 and stop 150 read as "pixels
    // 100-149".
    std::printf("%s on channel %d, pixels %d-%d%s; saved to %s\n", Cell(settings.cell).c_str(), settings.channel,
                settings.start, settings.stop - 1, moved.c_str(), saved.c_str());
}

void Remove(const BenchOptions& options, const RegionSettings& settings) {
    CameraSession session(options);
    // Asked before the removal, while the layout still lists the cell.
    session.RequireCell(session.Layout(), settings.cell);
    session.Api().RemoveRegion(settings.cell);
    const std::string saved = SaveRunningConfig(session, settings.as);
    std::printf("%s removed; saved to %s\n", Cell(settings.cell).c_str(), saved.c_str());
}

void Clear(const BenchOptions& options, const RegionSettings& settings) {
    CameraSession session(options);
    int before = 0;
    // The count has to be read before ClearRegions, as the message tells how many cells there
    // were. It stays 0 if the plug-in does not fill it in.
    session.Api().GetRegionCount(&before);
    session.Api().ClearRegions();
    const std::string saved = SaveRunningConfig(session, settings.as);
    std::printf("%d cells removed; saved to %s\n", before, saved.c_str());
}

using Action = void (*)(const BenchOptions&, const RegionSettings&);

// Returns the subcommand so that the caller can add the options only that action needs; --as is
// common to all three and is added here.
CLI::App* AddAction(CLI::App& regions, const char* name, const char* description, Action action,
                    const std::shared_ptr<RegionSettings>& settings, const BenchOptions& options, CommandRun& run) {
    CLI::App* command = regions.add_subcommand(name, description);
    command->add_option("--as", settings->as, "save to this file instead of the one it started from");
    // The function pointer and the shared settings are copied into both closures because this call
    // has returned by the time parsing runs them. options and run are references to the caller's
    // objects.
    command->callback(
        [&options, &run, settings, action] { run = [&options, settings, action] { action(options, *settings); }; });
    return command;
}

}  // namespace

void AddRegionsCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run) {
    auto settings = std::make_shared<RegionSettings>();
    CLI::App* regions =
        camera.add_subcommand("regions", "Edit the cells through the plug-in and save the running configuration");
    // Exactly one subcommand must be given, so the shared settings are filled for one action at a
    // time and run is set once.
    regions->require_subcommand(1);
    CLI::App* add =
        AddAction(*regions, "add", "Add a cell on a channel (or move an existing one)", Add, settings, options, run);
    add->add_option("--cell", settings->cell, "cell identifier (CellId)")->required();
    add->add_option("--channel", settings->channel, "channel identifier (ChannelId)")->required();
    add->add_option("--start", settings->start, "first pixel of the cell")->required();
    add->add_option("--stop", settings->stop, "pixel after the cell's last (StopIndex)")->required();
    CLI::App* remove = AddAction(*regions, "remove", "Remove a cell", Remove, settings, options, run);
    remove->add_option("--cell", settings->cell, "cell identifier (CellId)")->required();
    AddAction(*regions, "clear", "Remove every cell", Clear, settings, options, run);
}
