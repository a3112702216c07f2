#pragma once

#include <string_view>

// Serial numbers are matched without regard to case: the camera plug-in
// upper-cases its Connection values, and devices may report lower case.
inline bool SameSerialNumber(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}
