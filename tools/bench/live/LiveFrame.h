#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hostsupport/LineReading.h"

// One captured line as the page gets it, with what the plug-in made of its
// cells at that frame.
struct LiveFrame {
    int channel = 0;
    std::uint64_t sequence = 0;  // counted from 1 per channel
    double exposureMs = 0.0;
    double framesPerSecond = 0.0;  // new frames the channel delivered, over the last second
    std::vector<std::uint16_t> pixels;
    std::vector<CellReading> cells;
};

// The binary message of one frame: a 32-bit little-endian length, that many
// bytes of JSON (channel, sequence, exposure, rate, cells; padded with spaces
// to an even offset), then the 3648 pixels as 16-bit little-endian words.
std::string EncodeFrame(const LiveFrame& frame);
