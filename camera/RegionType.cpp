/*
 * Turns a configured type name into a RegionType by trying four fixed names under the caller's
 * folding, answering nullopt otherwise.
 */
#include "camera/RegionType.h"

#include "camera/CaseFolding.h"

std::optional<RegionType> RegionTypeFromText(const std::string& text, const CaseFolding& folding) {
    if (folding.Equal(text, "Point")) return RegionType::Point;
    if (folding.Equal(text, "Line")) return RegionType::Line;
    if (folding.Equal(text, "Area")) return RegionType::Area;
    if (folding.Equal(text, "Space")) return RegionType::Space;
    return std::nullopt;
}
