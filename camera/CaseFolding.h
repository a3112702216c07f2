#pragma once

#include <string>

// Module, Connection, SensorType and RegionType are case-insensitive. Both
// helpers fold character by character under the process's global locale.
std::string ToUpperCase(std::string text);
bool EqualsIgnoringCase(const std::string& text, const std::string& name);
