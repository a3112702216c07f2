/*
 * Declares a camera that keeps its settings and unread output in memory and can be opened wherever
 * a Transport is expected.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/VexloDeviceCommon/Transport.h"
#include "platform/VirtualInstrument/ByteStream.h"
#include "platform/VirtualInstrument/LineScene.h"

namespace vexlo::instrument {

// An Alphalas line camera behind an FTDI serial link: single-byte commands
// with big-endian parameters, one-byte acknowledgements, and frames of 3694
// big-endian values on request.
class VirtualAlphalasCamera : public platform::Transport {
public:
    static constexpr int kFrameValues = 3694;

    VirtualAlphalasCamera(std::string deviceText, std::array<std::uint8_t, 8> serial,
                          std::shared_ptr<const LineScene> scene);

    // VirtualInstrument::Find compares this text with the requested address, and only an exact
    // match finds the camera.
    const std::string& DeviceText() const { return deviceText_; }
    double ExposureMs() const { return exposureUs_ / 1000.0; }

    int Write(int endpoint, const void* data, std::size_t length) override;
    int Read(int endpoint, void* data, std::size_t length) override;
    int Reset() override;

private:
    static constexpr std::uint8_t kAck = 0x06;
    static constexpr std::uint8_t kNak = 0x15;

    void SendFrame();

    std::string deviceText_;
    std::array<std::uint8_t, 8> serial_;
    std::shared_ptr<const LineScene> scene_;
    // In microseconds, so the camera starts at 10.0 ms; a refused exposure command leaves the
    // value alone.
    std::uint32_t exposureUs_ = 10000;
    std::uint32_t frameNumber_ = 0;
    ByteStream output_;
    // Working buffer for SendFrame, kept as a member so that its memory is reused from frame to
    // frame.
    std::vector<std::uint16_t> pixels_;
};

}  // namespace vexlo::instrument
