/*
 * Computes when the next capture can bring a new frame. The constructor settles from the Module's
 * name, ignoring case, whether captures restart the exposure; if not, both due times are the
 * moment passed in.
 */
#include "tools/hostsupport/FramePace.h"

#include <algorithm>
#include <cctype>

namespace {

// The camera's restart comes a frame-count query after the capture began.
std::chrono::duration<double, std::milli> Margin(double exposureMs) {
    // The margin is 0.3 ms plus half a percent of the exposure. At 100 ms it is 0.8 ms, so
    // FirstDue lies 100.8 ms and NextDue 200.8 ms ahead.
    return std::chrono::duration<double, std::milli>(0.3 + exposureMs / 200.0);
}

FramePace::Clock::duration Exposures(double count, double exposureMs) {
    return std::chrono::duration_cast<FramePace::Clock::duration>(
        std::chrono::duration<double, std::milli>(count * std::max(exposureMs, 0.0)) + Margin(exposureMs));
}

}  // namespace

FramePace::FramePace(std::string_view module)
    : restarts_(std::equal(module.begin(), module.end(), std::string_view("Mightex").begin(),
                           std::string_view("Mightex").end(), [](char a, char b) {
                               return std::tolower(static_cast<unsigned char>(a)) ==
                                      std::tolower(static_cast<unsigned char>(b));
                           })) {}

FramePace::Clock::time_point FramePace::FirstDue(Clock::time_point since, double exposureMs) const {
    return restarts_ ? since + Exposures(1.0, exposureMs) : since;
}

FramePace::Clock::time_point FramePace::NextDue(Clock::time_point began, double exposureMs) const {
    return restarts_ ? began + Exposures(2.0, exposureMs) : began;
}
