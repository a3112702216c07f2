#pragma once

#include <vector>

#include "tools/bench/CameraLayout.h"
#include "tools/bench/LineReading.h"
#include "tools/bench/record/RecordedFrame.h"

// A running channel as a recording describes it, and a frame's cells as it
// stores them.
RecordedChannel RecordedChannelOf(const ChannelLayout& layout);
std::vector<RecordedCell> RecordedCellsOf(const std::vector<CellReading>& cells);
