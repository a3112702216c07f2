#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One cell's results of a frame as a recording stores them: positions are
// line indices. Its layout is the row of the file's `cells` table.
struct RecordedCell {
    std::int32_t cell = 0;
    std::int32_t minimum = 0;
    std::int32_t minimumAt = 0;
    std::int32_t maximum = 0;
    std::int32_t maximumAt = 0;
    std::int32_t average = 0;
};

// A captured frame on its way to the file.
struct RecordedFrame {
    int channel = 0;
    std::chrono::steady_clock::time_point capturedAt;
    // Given by the recorder: the number from 1 within the recording, and
    // the seconds from its start to capturedAt.
    std::uint64_t sequence = 0;
    double time = 0.0;
    double exposureMs = 0.0;
    std::vector<std::uint16_t> pixels;
    std::vector<RecordedCell> cells;
};

// What a recording knows of a channel before its first frame.
struct RecordedChannel {
    int channel = 0;
    std::string module;
    std::string connection;
    std::vector<int> cells;  // identifiers, in the order of every frame's cells
    std::vector<int> cellStarts;
    std::vector<int> cellStops;
};

// What a recording says of itself at its root.
struct RecordingHeader {
    std::string startTime;  // ISO 8601, UTC
    std::string configurationPath;
    std::string configuration;  // the file's text
    std::vector<RecordedChannel> channels;
};
