#include "tools/bench/ExposureSetting.h"

#include <cmath>
#include <cstdio>

#include "vexlo/CameraApi.h"
#include "tools/bench/Failure.h"

namespace {
// The finest step of the cameras' exposure settings, 0.1 ms, less a margin.
constexpr double kTolerance = 0.05;
}  // namespace

void ApplyExposure(CameraApi& camera, int channel, double ms) {
    if (!std::isfinite(ms)) throw Failure("the exposure time must be a number of milliseconds");
    camera.SetExposureTime(channel, ms);
    double kept = 0.0;
    camera.GetExposureTime(channel, &kept);
    if (std::abs(kept - ms) > kTolerance) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "channel %d refused an exposure time of %g ms; it keeps %g ms", channel,
                      ms, kept);
        throw Failure(reason);
    }
}
