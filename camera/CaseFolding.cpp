#include "camera/CaseFolding.h"

#include <algorithm>
#include <locale>

// The locale's facet is looked up once for a whole text, not for every character.
std::string ToUpperCase(std::string text) {
    std::use_facet<std::ctype<char>>(std::locale()).toupper(text.data(), text.data() + text.size());
    return text;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view name) {
    // Texts of different lengths never fold alike; the locale is not asked.
    if (text.size() != name.size()) return false;
    const auto& characters = std::use_facet<std::ctype<char>>(std::locale());
    return std::equal(text.begin(), text.end(), name.begin(), name.end(),
                      [&](char a, char b) { return characters.toupper(a) == characters.toupper(b); });
}
