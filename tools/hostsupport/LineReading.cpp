#include "tools/hostsupport/LineReading.h"

#include <algorithm>
#include <exception>

#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/PluginMessageReading.h"
#include "vexlo/CameraApi.h"

namespace {

CellReading ReadCell(CameraApi& camera, const CellLayout& layout) {
    const int cell = layout.cell;
    CellReading reading;
    reading.cell = cell;
    reading.start = layout.start;
    camera.GetRegionWidth(cell, &reading.width);
    camera.GetRegionMinimum(cell, &reading.minimum, &reading.minimumIndex);
    camera.GetRegionMaximum(cell, &reading.maximum, &reading.maximumIndex);
    camera.GetRegionAverage(cell, &reading.average);
    // The plug-in gives the extremes' positions from the region's start.
    reading.minimumIndex += reading.start;
    reading.maximumIndex += reading.start;
    int count = 0;
    camera.GetKeyPointCount(cell, &count);
    std::vector<int> at(static_cast<std::size_t>(count));
    std::vector<int> values(static_cast<std::size_t>(count));
    try {
        camera.GetKeyPointIndices(cell, at.data());
        camera.GetKeyPointValues(cell, values.data());
    } catch (const std::exception& error) {
        throw Failure("cell " + std::to_string(cell) + ": cannot read its key points: " + OneLine(error.what()));
    }
    for (std::size_t i = 0; i < at.size(); ++i) reading.keyPoints.push_back({at[i], values[i]});
    return reading;
}

}  // namespace

int LineReading::SaturatedPixels() const {
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), kSaturated));
}

void CaptureLine(CameraApi& camera, int channel) {
    int result = 0;
    const std::string messages = ReadPluginMessages([&] { result = camera.CaptureFrame(channel); });
    const std::string where = "channel " + std::to_string(channel);
    if (result != 0) throw Failure(where + " is not registered");
    if (messages.find("GetFrameBufferCount error in capture frame! (-1)") != std::string::npos) {
        throw CameraNotOpen(where + ": the camera is not open");
    }
    if (!messages.empty()) throw Failure(where + ": the capture failed: " + OneLine(messages));
    int count = 0;
    camera.GetPixelCount(channel, &count);
    if (count != kLinePixels) {
        throw Failure(where + ": no frame arrived (" + std::to_string(count) + " pixels); is its camera connected?");
    }
}

LineReading ReadLine(CameraApi& camera, const ChannelLayout& layout) {
    LineReading reading;
    reading.layout = layout;
    camera.GetExposureTime(layout.channel, &reading.exposureMs);
    reading.pixels.resize(kLinePixels);
    camera.GetFramePixels(layout.channel, reading.pixels.data());
    for (const CellLayout& cell : layout.cells) reading.cells.push_back(ReadCell(camera, cell));
    return reading;
}
