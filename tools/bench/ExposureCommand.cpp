/*
 * Opens a camera session, sets the channel's exposure time if one was given, and prints the time
 * read back from the plug-in.
 */
#include <cstdio>
#include <memory>
#include <optional>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/bench/ExposureSetting.h"

namespace {

struct ExposureSettings {
    int channel = 0;
    // Empty when --ms is absent, which makes the command a plain query; a default number could not
    // be told from a time asked for.
    std::optional<double> ms;
};

void Run(const BenchOptions& options, const ExposureSettings& settings) {
    CameraSession session(options);
    CameraApi& camera = session.Api();
    const ChannelLayout layout = session.Channel(session.Layout(), settings.channel);
    const int channel = layout.channel;
    // Throws when the time is refused, so the line below is printed only for a query or a time
    // that was kept.
    if (settings.ms) ApplyExposure(camera, channel, layout.module, *settings.ms);
    double ms = 0.0;
    camera.GetExposureTime(channel, &ms);
    // As the plug-in keeps it: a time between tenths is taken as given.
    std::printf("channel %d: exposure %g ms\n", channel, ms);
}

}  // namespace

void AddExposureCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run) {
    auto settings = std::make_shared<ExposureSettings>();
    CLI::App* command = camera.add_subcommand(
        "exposure", "Show a channel's exposure time, or set it and check that the camera keeps it");
    command->add_option("--channel", settings->channel, "channel identifier (ChannelId)")->required();
    command->add_option("--ms", settings->ms, "exposure time in milliseconds");
    // Copying the shared pointer keeps the settings alive until the stored run uses them.
    command->callback([&options, &run, settings] { run = [&options, settings] { Run(options, *settings); }; });
}
