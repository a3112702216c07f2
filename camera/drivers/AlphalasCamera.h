#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/drivers/GenericCamera.h"
#include "common/FtdiComms.h"
#include "protocols/AlphalasProtocol.h"

// An Alphalas line camera behind an FTDI USB serial link: one request and
// one reply per exchange, one frame per request.
class AlphalasCamera : public GenericCamera, public FtdiComms {
public:
    static constexpr int kFrameBytes = AlphalasProtocol::kFrameBytes;

    // connection: the link's device text follows its first two characters.
    // Throws std::out_of_range for a connection shorter than 2 characters and
    // std::invalid_argument when an opened camera does not answer.
    explicit AlphalasCamera(std::string connection);
    ~AlphalasCamera() override;

    // Serves both bases: the driver's reset is the connection's.
    int ResetDevice() override;
    int GetSerialNumber(std::string& serial) override;
    int SetExposureTime(double milliseconds) override;
    int GetExposureTime(double* milliseconds) override;
    int GetFrameBufferCount(int* count) override;
    int GetFrames(FrameRecord* records, int count) override;
    int GetNewFrames(FrameRecord* records, int count) override;

    // Transfers count frames, one request each, into buffer (count x
    // kFrameBytes). 0 when all arrived, each with nothing behind it;
    // otherwise 1 at the first failure.
    int ReadFrames(std::uint8_t* buffer, int count);

private:
    bool Open() const { return status != 0; }
    int QuerySerial(std::uint8_t* reply);
    void SendSetup(std::uint8_t* command, unsigned length);
    void ConvertFrame(const std::uint8_t* raw, FrameRecord& record) const;

    int frameBufferCount_ = 1;
    int transferOffset_ = 0;
    int transferLength_ = kFrameBytes;
    std::array<std::uint8_t, AlphalasProtocol::kSerialBytes> serial_{};
    double exposure_ = 10.0;
    std::vector<std::uint8_t> transfer_;  // every frame of a transfer, reused
};
