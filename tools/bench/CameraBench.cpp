/*
 * Calls the camera interface step by step and prints each result with its return code, so that a
 * person can follow what a host would get. Start must come first, since it loads the configuration
 * that the other methods work on. Capture takes a frame and then shows regions, whose minimum,
 * maximum, average and key points are read back through the same interface. Failed calls are
 * mostly printed and not acted on; the output variables start at zero for that reason.
 */
#include "tools/bench/CameraBench.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "camera/CameraApi.h"

namespace {
// Sizes the pixel buffer and divides the mean. GetFramePixels gets no buffer length, so this must
// not be smaller than the frame the plug-in writes.
constexpr int kPixels = 3648;
// Channel identifiers to look at; the interface counts them but does not list them.
constexpr int kHighestIdentifier = 16;
}  // namespace

bool CameraBench::Start(const std::string& path) {
    camera_.SetConfigPath(path);
    std::printf("camera: Start(%s)\n", path.c_str());
    // Flushed so that this line is out before the plug-in starts and prints lines of its own.
    std::fflush(stdout);
    const int started = camera_.Start();
    int channels = 0;
    int regions = 0;
    // Asked even after a failed start, so the line below shows what was set up by then.
    camera_.GetChannelCount(&channels);
    camera_.GetRegionCount(&regions);
    std::printf("camera: Start -> %d, %d channels, %d regions\n", started, channels, regions);
    for (int channel = 1; channel <= kHighestIdentifier; ++channel) {
        double exposure = 0.0;
        // A nonzero return means there is no such channel, so gaps in the numbering are skipped.
        // Channels above kHighestIdentifier are counted above but not listed.
        if (camera_.GetExposureTime(channel, &exposure) != 0) continue;
        std::printf("  channel %d: exposure %.1f ms\n", channel, exposure);
    }
    return started == 0;
}

void CameraBench::Capture(int channel, double exposureMs, const std::vector<int>& cells) {
    // The exposure is set before the wait, so that the wait covers a full exposure at the new
    // time: 20 ms waits 25 ms.
    camera_.SetExposureTime(channel, exposureMs);
    // A camera exposes one frame per exposure time; a capture any sooner
    // would find none waiting and keep the last frame.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(exposureMs + 5.0));
    std::fflush(stdout);
    const int captured = camera_.CaptureFrame(channel);
    std::fflush(stdout);
    int count = 0;
    int sampleAverage = 0;
    int leadIn = 0;
    std::vector<int> pixels(kPixels);
    camera_.GetPixelCount(channel, &count);
    camera_.GetSampleAverage(channel, &sampleAverage);
    camera_.GetLeadInValue(channel, &leadIn);
    camera_.GetFramePixels(channel, pixels.data());
    // The mean is a whole number; the division drops the fraction.
    long long sum = 0;
    for (int value : pixels) sum += value;
    std::printf("channel %d at %.1f ms: CaptureFrame -> %d, %d pixels, mean %lld, sample average %d, lead-in %d\n",
                channel, exposureMs, captured, count, sum / kPixels, sampleAverage, leadIn);
    for (int cell : cells) ShowRegion(cell);
}

void CameraBench::ShowRegion(int region) {
    int width = 0;
    // The width comes first because it sizes the index buffer, and its return code tells whether
    // the region exists at all.
    if (camera_.GetRegionWidth(region, &width) != 0) {
        std::printf("  cell %d: not registered\n", region);
        return;
    }
    // At least one element, so that indices[0] below can be read even for a region without pixels.
    std::vector<int> indices(static_cast<std::size_t>(width > 0 ? width : 1));
    camera_.GetRegionPixelIndices(region, indices.data());
    int minimum = 0, minimumAt = 0, maximum = 0, maximumAt = 0, average = 0, keyPoints = 0;
    camera_.GetRegionMinimum(region, &minimum, &minimumAt);
    camera_.GetRegionMaximum(region, &maximum, &maximumAt);
    camera_.GetRegionAverage(region, &average);
    camera_.GetKeyPointCount(region, &keyPoints);
    // The end is exclusive: a region starting at 100 with 100 pixels prints as [100, 200). The
    // places of minimum and maximum are offsets from the start.
    std::printf("  cell %d [%d, %d): min %d at +%d, max %d at +%d, average %d\n", region, indices[0],
                indices[0] + width, minimum, minimumAt, maximum, maximumAt, average);
    std::vector<int> at(static_cast<std::size_t>(keyPoints));
    std::vector<int> values(static_cast<std::size_t>(keyPoints));
    // The key point calls can throw. Catching here keeps the rest of the output: the figures above
    // are already printed, and the caller goes on with the next cell.
    try {
        camera_.GetKeyPointIndices(region, at.data());
        camera_.GetKeyPointValues(region, values.data());
    } catch (const std::exception& error) {
        std::printf("    key points: %s\n", error.what());
        return;
    }
    std::printf("    %d key points (index=value):", keyPoints);
    for (std::size_t i = 0; i < at.size(); ++i) std::printf(" %d=%d", at[i], values[i]);
    std::printf("\n");
}

void CameraBench::AddRegionAndSave(int region, int channel, int start, int stop, const std::string& path) {
    const int added = camera_.AddRegion(region, channel, start, stop);
    int regions = 0;
    camera_.GetRegionCount(&regions);
    std::printf("camera: AddRegion(%d, %d, %d, %d) -> %d, %d regions\n", region, channel, start, stop, added,
                regions);
    // Saves the configuration as it now runs, including the region just added, and then prints the
    // file as it was written.
    const int saved = camera_.SaveConfigAs(path);
    std::printf("camera: SaveConfigAs(%s) -> %d\n", path.c_str(), saved);
    std::ifstream file(path);
    std::cout << file.rdbuf() << std::flush;
}
