#pragma once

#include <string>

#include "camera/drivers/FrameRecord.h"

// A camera driver. Results: 0 done, -1 no open connection (the frame
// operations answer 1 instead), anything else a device or transfer failure.
// A frame operation that answers 0 has written every value of each record.
class GenericCamera {
public:
    virtual ~GenericCamera() = default;
    virtual int ResetDevice() = 0;
    virtual int GetSerialNumber(std::string& serial) = 0;
    virtual int SetExposureTime(double milliseconds) = 0;
    virtual int GetExposureTime(double* milliseconds) = 0;
    virtual int GetFrameBufferCount(int* count) = 0;
    virtual int GetFrames(FrameRecord* records, int count) = 0;
    virtual int GetNewFrames(FrameRecord* records, int count) = 0;
};
