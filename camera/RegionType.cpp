#include "camera/RegionType.h"

#include "camera/CaseFolding.h"

// Tries the four names in turn; the whole text has to match, so "Line" followed by a space names
// no type.
std::optional<RegionType> RegionTypeFromText(const std::string& text) {
    if (EqualsIgnoringCase(text, "Point")) return RegionType::Point;
    if (EqualsIgnoringCase(text, "Line")) return RegionType::Line;
    if (EqualsIgnoringCase(text, "Area")) return RegionType::Area;
    if (EqualsIgnoringCase(text, "Space")) return RegionType::Space;
    return std::nullopt;
}
