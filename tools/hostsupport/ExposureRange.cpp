/*
 * Tells which exposure times a camera's Module takes and words the refusal of others.
 * ExposureRefusal checks against the limit from ExposureLimitMs, which divides the protocol's
 * limit in units by its units per millisecond.
 */
#include "tools/hostsupport/ExposureRange.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "protocols/AlphalasProtocol.h"
#include "protocols/MightexProtocol.h"

namespace {

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

std::optional<double> ExposureLimitMs(const std::string& module) {
    const std::string upper = UpperCase(module);
    if (upper == "MIGHTEX") return MightexProtocol::kExposureUnitsLimit / MightexProtocol::kExposureUnitsPerMs;
    if (upper == "ALPHALAS") return AlphalasProtocol::kExposureUnitsLimit / AlphalasProtocol::kExposureUnitsPerMs;
    return std::nullopt;
}

std::string ExposureRefusal(const std::string& module, double ms) {
    const std::optional<double> limit = ExposureLimitMs(module);
    // The limit itself is refused: with 6553.6 ms, 6553.5 passes and 6553.6 does not. isfinite
    // turns away NaN and infinity, which matters most when there is no limit.
    const bool taken = std::isfinite(ms) && ms >= 0.0 && (!limit || ms < *limit);
    if (taken) return {};
    if (!limit) return "an exposure time is a number of milliseconds from 0 up";
    const std::string upper = UpperCase(module);
    const char* camera = upper == "MIGHTEX" ? "a Mightex camera" : "an Alphalas camera";
    char range[96];
    std::snprintf(range, sizeof range, "%s takes 0 ms up to below %.10g ms", camera, *limit);
    return range;
}
