#include "camera/CaseFolding.h"

#include <algorithm>
#include <locale>

namespace {

char Upper(char c, const std::locale& locale) { return std::toupper(c, locale); }

}  // namespace

// The facet is looked up once for the whole text rather than for every character.
std::string ToUpperCase(std::string text) {
    std::use_facet<std::ctype<char>>(std::locale()).toupper(text.data(), text.data() + text.size());
    return text;
}

bool EqualsIgnoringCase(const std::string& text, const std::string& name) {
    const std::locale locale;
    return std::equal(text.begin(), text.end(), name.begin(), name.end(),
                      [&](char a, char b) { return Upper(a, locale) == Upper(b, locale); });
}
