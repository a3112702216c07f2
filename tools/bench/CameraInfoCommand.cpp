/*
 * Adds the info command and does its work when chosen: it starts the plug-in through a
 * CameraSession, prints the configuration with its channels and cells, and captures once on each
 * channel. A capture that fails is noted and the listing goes on, so one missing camera does not
 * hide the state of the next. The command still fails at the end, naming the silent channels
 * together.
 */
#include <cstdio>
#include <vector>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/bench/IdentifierList.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/LineReading.h"

namespace {

void ShowCell(CameraApi& camera, const CellLayout& cell) {
    int keyPoints = 0;
    camera.GetKeyPointCount(cell.cell, &keyPoints);
    // stop is exclusive: start 10 and stop 20 print as pixels 10-19 (10). An empty or reversed
    // range has no last pixel to name, so its bounds are printed as they are.
    if (cell.start < cell.stop) {
        std::printf("  cell %d: pixels %d-%d (%d), %d key points\n", cell.cell, cell.start, cell.stop - 1,
                    cell.stop - cell.start, keyPoints);
    } else {
        std::printf("  cell %d: no pixels (range %d to %d), %d key points\n", cell.cell, cell.start, cell.stop,
                    keyPoints);
    }
}

void Run(const BenchOptions& options) {
    CameraSession session(options);
    CameraApi& camera = session.Api();
    const ConfigInfo info = camera.GetConfigInfo();
    int channels = 0;
    int regions = 0;
    camera.GetChannelCount(&channels);
    camera.GetRegionCount(&regions);
    std::printf("configuration %s (%s, writes FormatVersion %d)\n", session.ConfigPath().c_str(), info.Library.c_str(),
                info.FormatVersion);
    std::printf("%d channels, %d cells\n", channels, regions);
    std::vector<int> silent;
    for (const ChannelLayout& channel : session.Layout()) {
        double exposure = 0.0;
        camera.GetExposureTime(channel.channel, &exposure);
        std::printf("channel %d: %s %s, exposure %.1f ms\n", channel.channel, channel.module.c_str(),
                    channel.connection.c_str(), exposure);
        for (const CellLayout& cell : channel.cells) ShowCell(camera, cell);
        // A camera is found when it delivers a frame.
        try {
            session.Capture(channel);
            std::printf("  camera answers: a frame of %d pixels\n", kLinePixels);
        } catch (const Failure& failure) {
            std::printf("  camera does not answer: %s\n", failure.what());
            silent.push_back(channel.channel);
        }
    }
    if (!silent.empty())
        throw Failure("no frame from the camera of channel " + ListIdentifiers(silent) + "; see above");
}

}  // namespace

void AddCameraInfoCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run) {
    CLI::App* command = camera.add_subcommand(
        "info", "Start the camera plug-in, list its channels and cells, and check that each camera delivers a frame");
    // Runs during the parse, after this function has returned, so options and run must outlive the
    // parse. The work reads options only when it runs, when later flags on the line have been
    // stored too.
    command->callback([&] { run = [&options] { Run(options); }; });
}
