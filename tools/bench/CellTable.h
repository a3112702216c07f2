#pragma once

#include <cstdio>

#include "tools/hostsupport/LineReading.h"

// Prints the line's heading and one row per cell: minimum and maximum with
// their line indices, average, then the cell's key points.
void PrintCellTable(const LineReading& line, std::FILE* out);
