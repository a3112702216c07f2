/*
 * Turns channel layouts, cell readings and the configuration file into the plain records a
 * recording stores. HeaderOf gathers a whole header: it formats the start time, copies the file's
 * text and converts each layout through RecordedChannelOf. RecordedCellsOf does the like for the
 * readings of one frame, and nothing here keeps state between calls.
 */
#include "tools/bench/record/RecordedLayout.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tools/hostsupport/Failure.h"

RecordedChannel RecordedChannelOf(const ChannelLayout& layout) {
    RecordedChannel channel;
    channel.channel = layout.channel;
    channel.module = layout.module;
    channel.connection = layout.connection;
    for (const CellLayout& cell : layout.cells) {
        channel.cells.push_back(cell.cell);
        channel.cellStarts.push_back(cell.start);
        channel.cellStops.push_back(cell.stop);
    }
    return channel;
}

std::vector<RecordedCell> RecordedCellsOf(const std::vector<CellReading>& cells) {
    std::vector<RecordedCell> recorded;
    recorded.reserve(cells.size());
    for (const CellReading& cell : cells) {
        // Filled by position, so the values must keep RecordedCell's member order.
        recorded.push_back({cell.cell, cell.minimum, cell.minimumIndex, cell.maximum, cell.maximumIndex, cell.average});
    }
    return recorded;
}

std::string UtcText(std::chrono::system_clock::time_point when, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    // strftime answers 0 when the text and its terminator need more than 64 bytes, which makes the
    // result empty.
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

std::string UtcText(std::chrono::system_clock::time_point when) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds));
    return UtcText(when, "%Y-%m-%dT%H:%M:%S") + fraction;
}

RecordingHeader HeaderOf(const std::string& configPath, const std::vector<ChannelLayout>& channels,
                         std::chrono::system_clock::time_point startedAt) {
    RecordingHeader header;
    header.startTime = UtcText(startedAt);
    header.configurationPath = configPath;
    std::ifstream file(configPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Catches a file that did not open. An empty one passes, since copying nothing fails text and
    // not file.
    if (!file) throw Failure("cannot read " + configPath);
    header.configuration = text.str();
    for (const ChannelLayout& channel : channels) header.channels.push_back(RecordedChannelOf(channel));
    return header;
}
