#pragma once

#include <string>
#include <vector>

// "1, 2, 5", or "none", for a reason that names the identifiers there are.
inline std::string ListIdentifiers(const std::vector<int>& identifiers) {
    if (identifiers.empty()) return "none";
    std::string list;
    for (int identifier : identifiers) {
        if (!list.empty()) list += ", ";
        list += std::to_string(identifier);
    }
    return list;
}
