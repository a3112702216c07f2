#pragma once

#include <locale>
#include <string>
#include <string_view>

// Module, Connection, SensorType and RegionType are case-insensitive. Texts
// fold character by character under the process's global locale.

// The global locale as it is when made: a load makes one for all its texts,
// so that the locale's facet is looked up once, not for every text.
class CaseFolding {
public:
    CaseFolding();
    std::string Upper(std::string text) const;
    bool Equal(std::string_view text, std::string_view name) const;

private:
    std::locale locale_;
    const std::ctype<char>& characters_;
};

bool EqualsIgnoringCase(std::string_view text, std::string_view name);
