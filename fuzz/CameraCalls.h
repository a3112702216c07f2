#pragma once

#include <string>

#include "camera/drivers/FrameRecord.h"
#include "camera/drivers/GenericCamera.h"
#include "fuzz/FuzzInput.h"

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
                // Short exposures keep the frame waits short; odd ones go anywhere.
                camera.SetExposureTime(input.Byte() % 2 == 0 ? input.Byte() * 0.1 : input.Value<double>());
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
