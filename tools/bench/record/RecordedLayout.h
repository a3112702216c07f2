#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/bench/record/RecordedFrame.h"
#include "tools/hostsupport/CameraLayout.h"
#include "tools/hostsupport/LineReading.h"

// A running channel as a recording describes it, and a frame's cells as it
// stores them.
RecordedChannel RecordedChannelOf(const ChannelLayout& layout);
std::vector<RecordedCell> RecordedCellsOf(const std::vector<CellReading>& cells);

// The header of a recording of the channels beginning at startedAt, with the
// text of the configuration file (a Failure when it cannot be read).
RecordingHeader HeaderOf(const std::string& configPath, const std::vector<ChannelLayout>& channels,
                         std::chrono::system_clock::time_point startedAt);
// The time in UTC, ISO 8601 with milliseconds: 2027-01-03T08:03:54.946Z.
std::string UtcText(std::chrono::system_clock::time_point when);
// The time in UTC to the second, laid out as strftime's format says.
std::string UtcText(std::chrono::system_clock::time_point when, const char* format);
