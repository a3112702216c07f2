#include "camera/CaseFolding.h"

#include <algorithm>
#include <locale>

namespace {

char Upper(char c, const std::locale& locale) { return std::toupper(c, locale); }

}  // namespace

std::string ToUpperCase(std::string text) {
    const std::locale locale;
    for (char& c : text) c = Upper(c, locale);
    return text;
}

bool EqualsIgnoringCase(const std::string& text, const std::string& name) {
    const std::locale locale;
    return std::equal(text.begin(), text.end(), name.begin(), name.end(),
                      [&](char a, char b) { return Upper(a, locale) == Upper(b, locale); });
}
