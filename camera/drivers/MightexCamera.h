#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/drivers/GenericCamera.h"
#include "common/UsbNativeComms.h"
#include "protocols/MightexProtocol.h"

// A Mightex line camera on native USB, found among the first five devices
// with its vendor and product number by the serial number it reports.
class MightexCamera : public GenericCamera, public UsbNativeComms {
public:
    static constexpr int kFrameBytes = MightexProtocol::kFrameBytes;

    // connection: the serial number of the camera to use.
    explicit MightexCamera(std::string connection);
    ~MightexCamera() override;

    // Serves both bases: the driver's reset is the connection's.
    int ResetDevice() override;
    int GetSerialNumber(std::string& serial) override;
    int SetExposureTime(double milliseconds) override;
    int GetExposureTime(double* milliseconds) override;
    int GetFrameBufferCount(int* count) override;
    int GetFrames(FrameRecord* records, int count) override;
    int GetNewFrames(FrameRecord* records, int count) override;

    // Requests count frames and reads them into buffer (count x kFrameBytes),
    // then aligns the first one. 0 when the frames arrived and the first is
    // aligned, otherwise 1.
    int ReadFrames(std::uint8_t* buffer, int count);

    // The frame shift that all Mightex cameras of the process share: the last
    // shift that realigned a frame, 1 to 29. Values outside that range are
    // ignored, so the realignment search never leaves the frame. Cameras on
    // other threads read and set it without a race.
    static int FrameShift();
    static void SetFrameShift(int shift);

private:
    bool Open() const { return status != 0; }
    int QueryDeviceInfo(std::uint8_t* reply);
    int SendControl(std::uint8_t value);
    // The exposure command with the word in 0.1 ms; remembers a failed write.
    int SendExposure(std::uint16_t word);
    bool AlignFirstFrame(std::uint8_t* frame);

    int outEndpoint_ = MightexProtocol::kCommandEndpoint;
    int inEndpoint_ = MightexProtocol::kReplyEndpoint;
    std::array<std::uint8_t, MightexProtocol::kDeviceInfoBytes> deviceInfo_{};
    double exposure_ = 10.0;
    bool exposureUnsent_ = false;         // the last exposure write failed
    std::vector<std::uint8_t> transfer_;  // every block of a transfer, reused

    static std::atomic<int> frameShift_;
};
