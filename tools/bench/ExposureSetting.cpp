/*
 * Checks a time against the module's range, sends it, and compares what the channel then reports;
 * both ways of failing end in Refuse.
 */
#include "tools/bench/ExposureSetting.h"

#include <cmath>
#include <cstdio>

#include "tools/hostsupport/ExposureRange.h"
#include "tools/hostsupport/Failure.h"
#include "vexlo/CameraApi.h"

namespace {
// The finest step of the cameras' exposure settings, 0.1 ms, less a margin.
constexpr double kTolerance = 0.05;

// Reads the time anew, so the message is right even when nothing was sent.
[[noreturn]] void Refuse(CameraApi& camera, int channel, double ms, const std::string& takes) {
    double kept = 0.0;
    camera.GetExposureTime(channel, &kept);
    char reason[200];
    std::snprintf(reason, sizeof reason, "channel %d refused an exposure time of %g ms: %s; it keeps %g ms", channel,
                  ms, takes.c_str(), kept);
    throw Failure(reason);
}
}  // namespace

void ApplyExposure(CameraApi& camera, int channel, const std::string& module, double ms) {
    if (const std::string refusal = ExposureRefusal(module, ms); !refusal.empty()) Refuse(camera, channel, ms, refusal);
    camera.SetExposureTime(channel, ms);
    double kept = 0.0;
    camera.GetExposureTime(channel, &kept);
    // Asked for 75.04 ms, a channel that keeps 75.0 passes; one still at 10 ms does not.
    if (std::abs(kept - ms) > kTolerance) Refuse(camera, channel, ms, "it takes no other");
}
