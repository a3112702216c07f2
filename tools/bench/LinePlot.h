#pragma once

#include <string>

#include "tools/hostsupport/LineReading.h"

// Draws the line's 3648 pixels with its regions as shaded bands labelled with
// their cell identifiers, the key points as markers and the saturated pixels
// marked, and writes it as PNG or SVG as the file name's extension says.
void WritePlot(const LineReading& line, const std::string& path);

// Whether the file name asks for a format WritePlot writes.
bool IsPlotFile(const std::string& path);
