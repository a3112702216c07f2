#pragma once

#include <chrono>

// How long a camera may take to deliver a frame after it was asked for one:
// frames come at the exposure rate; the margin covers read-out and USB.
inline std::chrono::duration<double, std::milli> FrameWaitLimit(double exposureMs) {
    return std::chrono::duration<double, std::milli>(500.0 + 2.0 * exposureMs);
}
