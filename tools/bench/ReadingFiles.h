#pragma once

#include <string>
#include <vector>

#include "tools/bench/LineReading.h"

// The frames of one capture as JSON: each frame's pixels and cells.
void WriteJson(const std::vector<LineReading>& frames, const std::string& path);

// The frames of one capture as CSV: one row per frame and cell, key points as
// "index:value" pairs separated by blanks.
void WriteCsv(const std::vector<LineReading>& frames, const std::string& path);

inline constexpr const char* kCsvHeader =
    "frame,channel,exposure_ms,cell,start,stop,minimum,minimum_index,maximum,maximum_index,average,key_points";
