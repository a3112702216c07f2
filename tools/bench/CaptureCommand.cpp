/*
 * Adds the capture command, which takes a number of frames on one channel and reports the cells of
 * the last. Output paths are checked before the session starts, so a bad one costs no capture.
 * Each frame is then captured, read, numbered and handed to the JSON and CSV files in turn, while
 * the table and plot wait until the loop is over.
 */
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/bench/CameraSession.h"
#include "tools/bench/CellTable.h"
#include "tools/bench/Commands.h"
#include "tools/bench/ExposureSetting.h"
#include "tools/bench/LinePlot.h"
#include "tools/bench/ProgressBar.h"
#include "tools/bench/ReadingFiles.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/LineReading.h"

namespace {

// An empty path means that output was not asked for; an exposure without a value leaves the
// running one as it is.
struct CaptureSettings {
    int channel = 0;
    int frames = 1;
    std::optional<double> exposureMs;
    std::string json;
    std::string csv;
    std::string plot;
};

void Run(const BenchOptions& options, const CaptureSettings& settings) {
    // Before anything moves: a plot it could not write would come too late.
    if (!settings.plot.empty() && !IsPlotFile(settings.plot)) {
        throw Failure("the plot " + settings.plot + " must end in .png or .svg");
    }
    for (const std::string* file : {&settings.json, &settings.csv, &settings.plot}) {
        if (!file->empty()) RequireWritable(*file);
    }
    CameraSession session(options);
    CameraApi& camera = session.Api();
    // A copy, because the layout it is found in is a temporary that ends with this statement.
    const ChannelLayout channel = session.Channel(session.Layout(), settings.channel);
    // Must come before the first capture, which reads the exposure back to work out when its frame
    // is due.
    if (settings.exposureMs) ApplyExposure(camera, channel.channel, channel.module, *settings.exposureMs);
    // Frames go to the files as they come; only the last is kept, for the
    // table and the plot.
    std::vector<std::unique_ptr<ReadingFile>> files;
    // Created only once the plug-in runs and the channel is known; a failure up to here throws
    // before any writer exists.
    if (!settings.json.empty())
        files.push_back(std::make_unique<ReadingFile>(settings.json, ReadingFile::Format::Json));
    if (!settings.csv.empty()) files.push_back(std::make_unique<ReadingFile>(settings.csv, ReadingFile::Format::Csv));
    LineReading last;
    const auto begin = std::chrono::steady_clock::now();
    {
        // The inner scope ends the bar before the results are printed.
        ProgressBar progress("channel " + std::to_string(channel.channel), settings.frames);
        for (int frame = 1; frame <= settings.frames; ++frame) {
            session.Capture(channel);
            last = ReadLine(camera, channel);
            // ReadLine replaces the whole reading, so the number is set after it and before the
            // files take the frame.
            last.frame = frame;
            for (const auto& file : files) file->Add(last);
            progress.Show(frame);
        }
    }
    // Covers waiting, reading and adding to the files as well as the captures: 30 frames in 1.5 s
    // print as 20 frames/s.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (settings.frames > 1) std::printf("frame %d of %d\n", settings.frames, settings.frames);
    std::printf("%d %s in %.2f s: %.3g frames/s\n", settings.frames, settings.frames == 1 ? "frame" : "frames", seconds,
                settings.frames / seconds);
    PrintCellTable(last, stdout);
    // Reached only when every frame was captured; an exception in the loop skips it.
    for (const auto& file : files) file->Finish();
    if (!settings.json.empty()) std::printf("JSON written to %s\n", settings.json.c_str());
    if (!settings.csv.empty()) std::printf("CSV written to %s\n", settings.csv.c_str());
    if (!settings.plot.empty()) {
        WritePlot(last, settings.plot);
        std::printf("plot written to %s\n", settings.plot.c_str());
    }
}

}  // namespace

void AddCaptureCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run) {
    // Shared, because the options write into it during the parse and the work reads it later, both
    // after this function has returned.
    auto settings = std::make_shared<CaptureSettings>();
    CLI::App* command = camera.add_subcommand("capture", "Capture frames on a channel and measure its cells");
    command->add_option("--channel", settings->channel, "channel identifier (ChannelId)")->required();
    command->add_option("--frames", settings->frames, "number of frames to capture")
        ->check(CLI::Validator(
            [](const std::string& value) {
                // "0" and "ten" are both refused with the message, an accepted value gives the
                // empty string. At least one frame is needed, or the table would show a reading
                // that was never taken.
                int frames = 0;
                return CLI::detail::lexical_cast(value, frames) && frames >= 1 ? std::string()
                                                                               : value + " is not a count of 1 or more";
            },
            "COUNT >= 1"))
        ->capture_default_str();
    command->add_option("--exposure", settings->exposureMs, "exposure time in ms for the capture");
    command->add_option("--json", settings->json, "write every frame's pixels and cells to this JSON file");
    command->add_option("--csv", settings->csv, "write every frame's cells to this CSV file");
    command->add_option("--plot", settings->plot, "plot the last frame into this .png or .svg file");
    // Both lambdas hold settings by value, which keeps it alive until the work is done; options
    // and run are held by reference and must outlive it.
    command->callback([&options, &run, settings] { run = [&options, settings] { Run(options, *settings); }; });
}
