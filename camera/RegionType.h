#pragma once

#include <optional>
#include <string>

// The kinds of region a configuration can name; only Line regions exist at
// run time.
enum class RegionType { Point = 0, Line = 1, Area = 2, Space = 3 };

class CaseFolding;

// The type a RegionType text names, compared without regard to case; none
// for a text that names no type.
std::optional<RegionType> RegionTypeFromText(const std::string& text, const CaseFolding& folding);
