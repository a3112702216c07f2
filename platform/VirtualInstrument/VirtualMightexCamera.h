#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/VexloDeviceCommon/Transport.h"
#include "platform/VirtualInstrument/LineScene.h"

namespace vexlo::instrument {

// A Mightex line camera on native USB: commands on endpoint 1, replies on
// 0x81, frames of 3840 little-endian words on 0x82. It is free-running, so one
// frame is always waiting.
class VirtualMightexCamera : public platform::Transport {
public:
    static constexpr int kFrameWords = 3840;

    VirtualMightexCamera(std::string deviceName, std::string serialNumber, std::shared_ptr<const LineScene> scene);

    // The next frame transfer starts this many 128-word blocks into the frame,
    // as a camera does that was interrupted mid-transfer.
    void MisalignNextTransfer(int blocks) { misalignBlocks_ = blocks; }

    double ExposureMs() const { return exposureWord_ / 10.0; }
    const std::string& SerialNumber() const { return serialNumber_; }

    int Write(int endpoint, const void* data, std::size_t length) override;
    int Read(int endpoint, void* data, std::size_t length) override;
    int Reset() override;

private:
    void RenderFrames(int count);

    std::string deviceName_;
    std::string serialNumber_;
    std::shared_ptr<const LineScene> scene_;
    std::uint16_t exposureWord_ = 100;
    std::uint32_t frameNumber_ = 0;
    int misalignBlocks_ = 0;
    std::vector<std::uint8_t> reply_;
    std::vector<std::uint8_t> frames_;
    std::size_t framesRead_ = 0;
    std::vector<std::uint16_t> pixels_;
};

}  // namespace vexlo::instrument
