#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/bench/Failure.h"
#include "tools/bench/IdentifierList.h"
#include "tools/bench/LineReading.h"

namespace {

void ShowCell(CameraApi& camera, int cell) {
    int width = 0;
    int keyPoints = 0;
    camera.GetRegionWidth(cell, &width);
    camera.GetKeyPointCount(cell, &keyPoints);
    std::vector<int> indices(static_cast<std::size_t>(std::max(width, 1)));
    camera.GetRegionPixelIndices(cell, indices.data());
    std::printf("  cell %d: pixels %d-%d (%d), %d key points\n", cell, indices.front(), indices.front() + width - 1,
                width, keyPoints);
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
        for (int cell : channel.cells) ShowCell(camera, cell);
        // A camera is found when it delivers a frame.
        try {
            CaptureLine(camera, channel.channel);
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
    command->callback([&] { run = [&options] { Run(options); }; });
}
