#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DeviceModels/DeviceModel.h"
#include "platform/DeviceModels/LineScene.h"
#include "protocols/MightexProtocol.h"

namespace vexlo::models {

// Faults of a Mightex camera besides those of its link.
struct MightexFaults {
    // The first rotatedTransfers frame transfers start rotateBlocks 128-word
    // blocks into the frame, as when a transfer starts late (0: none).
    int rotateBlocks = 0;
    int rotatedTransfers = 0;
    // After this many frames the camera delivers no more (-1: never).
    long long framesUntilStop = -1;
};

// A Mightex line camera on native USB. It answers the device-information
// command with its name and serial number, exposes frames one after another
// at the pace of its exposure time and counts them (up to 255) until they
// are requested, and sends the frames asked for on the frame endpoint in
// 512-byte blocks, each taking its time on the bus when it is given one. Command 0x30 with 1 empties its frame buffer,
// so the frames counted after it were all exposed with the settings then in force.
//
// Its frames come from a scene; without one it sends the frame a test set,
// with the exposure word stamped in. Serving a set frame allocates nothing,
// so with recording off a benchmark measures the driver.
class MightexModel : public DeviceModel {
public:
    static constexpr int kFrameBytes = MightexProtocol::kFrameBytes;
    static constexpr int kFrameWords = MightexProtocol::kFrameWords;

    // instance: the device number (from 1) under which it is found on the bus.
    explicit MightexModel(std::string serialNumber, std::string name = "LINE-3648", int instance = 1,
                          ModelClock clock = SteadyClock());

    // For tests: a provider that opens these cameras at their instances.
    platform::TransportProvider Provider();
    static platform::TransportProvider Provider(std::vector<MightexModel*> cameras);

    int Instance() const { return instance_; }

    void SetScene(std::shared_ptr<const LineScene> scene) { scene_ = std::move(scene); }
    void SetFaults(const MightexFaults& faults);

    // The frame sent without a scene (zero at the start), as little-endian words.
    void SetFrame(std::span<const std::uint8_t, kFrameBytes> raw);
    void SetWord(int index, std::uint16_t value);
    std::uint16_t Word(int index) const;
    // On at the start: the exposure word last sent goes into the frame's
    // exposure word, as a real camera does.
    void SetStampExposure(bool on);
    // Every transfer arrives rotated right by 128 x shift words (0 to 29).
    void SetArrivalShift(int shift);

    // How long each 512-byte block of a frame transfer takes on the bus,
    // counted from the frame request (0, the start: no time).
    void SetBlockTime(double seconds) { blockSeconds_ = seconds; }

    // Pins the frame count the camera reports instead of its exposures.
    void SetFramesWaiting(std::optional<std::uint8_t> count) { pinnedCount_ = count; }

    // The exposure word of the last exposure command (100, 10 ms, at the start).
    std::uint16_t ExposureWord() const { return exposureWord_; }
    // Frames transferred to the host since the model was made.
    long long FramesSent() const { return framesSent_; }
    double ExposureMs() const { return exposureWord_ / MightexProtocol::kExposureUnitsPerMs; }

protected:
    int Receive(int endpoint, std::span<const std::uint8_t> bytes) override;
    int Answer(int endpoint, std::span<std::uint8_t> buffer) override;
    void Restart() override;

private:
    void Expose();
    std::uint8_t FramesWaiting();
    void PrepareTransfer(int count);
    void PrepareHeldFrame();
    void RenderFrame(std::uint8_t* out, int rotateBlocks);

    std::string serialNumber_;
    std::string name_;
    int instance_;
    std::shared_ptr<const LineScene> scene_;
    MightexFaults faults_;

    std::array<std::uint8_t, MightexProtocol::kDeviceInfoBytes> deviceInfoReply_{};
    std::array<std::uint8_t, MightexProtocol::kFrameCountBytes> frameCountReply_{0x01, 0x01, 0x00};
    const std::uint8_t* pendingReply_ = nullptr;
    std::size_t pendingLength_ = 0;

    std::uint16_t exposureWord_ = 100;
    // Exposures: the frames done and not yet taken, and when the current one began.
    std::optional<std::uint8_t> pinnedCount_;
    int framesDone_ = 0;
    double exposureStart_ = 0.0;
    std::uint32_t frameNumber_ = 0;
    long long framesSent_ = 0;
    int transfers_ = 0;

    std::array<std::uint8_t, kFrameBytes> frame_{};
    std::array<std::uint8_t, kFrameBytes> held_{};
    bool heldCurrent_ = false;
    int heldShift_ = 0;
    bool stampExposure_ = true;
    int arrivalShift_ = 0;
    int arrivalShiftOnce_ = 0;  // a rotated transfer of the set frame

    std::vector<std::uint8_t> transfer_;  // what the frame endpoint still has to send
    std::vector<std::uint16_t> words_;
    std::size_t sent_ = 0;
    std::size_t transferLength_ = 0;
    double blockSeconds_ = 0.0;
    double transferStart_ = 0.0;
};

}  // namespace vexlo::models
