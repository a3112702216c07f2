#pragma once

#include <cmath>
#include <string>

#include "camera/drivers/FrameRecord.h"
#include "camera/drivers/GenericCamera.h"
#include "fuzz/FuzzInput.h"

// A frame wait sleeps through the exposure, so a time the driver takes is
// kept short (below 25.6 ms, mostly below 1.6 ms) to keep each input quick;
// the rest (negative, too long, not a number) goes to the driver's refusal.
inline double OddExposure(double milliseconds) {
    return milliseconds >= 0.0 && milliseconds < 6553.6 ? std::fmod(milliseconds, 25.6) : milliseconds;
}

// What a host asks of a camera driver, one call per input byte, with the
// arguments from the input; the device answers from the same input.
inline void CallCamera(GenericCamera& camera, FuzzInput& input) {
    FrameRecord records[2];
    std::string serial;
    double exposure = 0.0;
    int count = 0;
    for (int call = 0; call < 32 && !input.Empty(); ++call) {
        switch (input.Byte() % 7) {
            case 0:
                camera.SetExposureTime(input.Byte() % 2 == 0 ? input.Byte() % 16 * 0.1
                                                             : OddExposure(input.Value<double>()));
                break;
            case 1:
                camera.GetExposureTime(&exposure);
                break;
            case 2:
                camera.GetFrameBufferCount(&count);
                break;
            case 3:
                camera.GetNewFrames(records, 1 + input.Byte() % 2);
                break;
            case 4:
                camera.GetFrames(records, 1 + input.Byte() % 2);
                break;
            case 5:
                camera.GetSerialNumber(serial);
                break;
            default:
                camera.ResetDevice();
                break;
        }
    }
}
