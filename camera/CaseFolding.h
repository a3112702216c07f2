#pragma once

#include <string>
#include <string_view>

// Module, Connection, SensorType and RegionType are case-insensitive. Both
// helpers fold character by character under the process's global locale.
std::string ToUpperCase(std::string text);
bool EqualsIgnoringCase(std::string_view text, std::string_view name);
