#include "tools/bench/ExposureSetting.h"

#include <cmath>
#include <cstdio>

#include "tools/bench/Failure.h"
#include "vexlo/CameraApi.h"

namespace {
// The finest step of the cameras' exposure settings, 0.1 ms, less a margin.
constexpr double kTolerance = 0.05;

// What the camera can be set to: Mightex cameras in 16 bits of 0.1 ms,
// Alphalas cameras in 32 bits of microseconds.
std::string AcceptedRange(const std::string& module) {
    if (module == "MIGHTEX") return " (a Mightex camera takes 0 to 6553.5 ms)";
    if (module == "ALPHALAS") return " (an Alphalas camera takes 0 to 4294967.295 ms)";
    return "";
}
}  // namespace

void ApplyExposure(CameraApi& camera, int channel, const std::string& module, double ms) {
    if (!std::isfinite(ms)) throw Failure("the exposure time must be a number of milliseconds");
    camera.SetExposureTime(channel, ms);
    double kept = 0.0;
    camera.GetExposureTime(channel, &kept);
    if (std::abs(kept - ms) > kTolerance) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "channel %d refused an exposure time of %g ms%s; it keeps %g ms", channel,
                      ms, AcceptedRange(module).c_str(), kept);
        throw Failure(reason);
    }
}
