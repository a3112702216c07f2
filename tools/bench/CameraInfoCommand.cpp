#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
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
    std::printf("configuration %s (%s, writes FormatVersion %d)\n", session.ConfigPath().c_str(),
                info.Library.c_str(), info.FormatVersion);
    std::printf("%d channels, %d cells\n", channels, regions);
    for (const ChannelLayout& channel : session.Layout()) {
        double exposure = 0.0;
        camera.GetExposureTime(channel.channel, &exposure);
        std::printf("channel %d: %s %s, exposure %.1f ms\n", channel.channel, channel.module.c_str(),
                    channel.connection.c_str(), exposure);
        for (int cell : channel.cells) ShowCell(camera, cell);
    }
}

}  // namespace

void AddCameraInfoCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run) {
    CLI::App* command = camera.add_subcommand("info", "Start the camera plug-in and list its channels and cells");
    command->callback([&] { run = [&options] { Run(options); }; });
}
