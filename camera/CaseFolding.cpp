/*
 * Folds and compares text under the global locale captured at construction, one character at a
 * time.
 */
#include "camera/CaseFolding.h"

#include <algorithm>

// The facet reference stays valid because locale_, declared first, is already built and keeps the
// facet alive.
CaseFolding::CaseFolding() : characters_(std::use_facet<std::ctype<char>>(locale_)) {}

std::string CaseFolding::Upper(std::string text) const {
    characters_.toupper(text.data(), text.data() + text.size());
    return text;
}

bool CaseFolding::Equal(std::string_view text, std::string_view name) const {
    return std::equal(text.begin(), text.end(), name.begin(), name.end(),
                      [&](char a, char b) { return characters_.toupper(a) == characters_.toupper(b); });
}

// Texts of different lengths never fold alike; the locale is not asked.
bool EqualsIgnoringCase(std::string_view text, std::string_view name) {
    return text.size() == name.size() && CaseFolding().Equal(text, name);
}
