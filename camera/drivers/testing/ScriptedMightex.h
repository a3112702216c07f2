#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/VexloDeviceCommon/ScriptedTransport.h"

// A Mightex camera played on a scripted native-USB transport. It answers the
// device-information query with its name and serial number and the
// frame-count query with the frames waiting, keeps the exposure word it is
// sent, and serves the frames it is asked for from endpoint 0x82 in 512-byte
// blocks. Serving frames allocates nothing, so with recording off a benchmark
// measures the driver.
//
// The script must outlive every driver that opened it.
class ScriptedMightex {
public:
    static constexpr int kFrameBytes = 7680;
    static constexpr int kFrameWords = 3840;
    static constexpr int kBlockBytes = 512;
    static constexpr int kCommandEndpoint = 1;
    static constexpr int kReplyEndpoint = 0x81;
    static constexpr int kFrameEndpoint = 0x82;
    static constexpr int kExposureWord = 3833;

    // instance: the device number (from 1) under which the camera is found.
    explicit ScriptedMightex(std::string serial, std::string name = "LINE-3648", int instance = 1);
    ScriptedMightex(const ScriptedMightex&) = delete;
    ScriptedMightex& operator=(const ScriptedMightex&) = delete;

    // Opens this camera for the Mightex vendor and product at its instance.
    vexlo::platform::TransportProvider Provider();
    // Opens each of the cameras at its instance.
    static vexlo::platform::TransportProvider Provider(std::vector<ScriptedMightex*> cameras);

    // For recording, failures and replies queued ahead of the script's own.
    vexlo::platform::ScriptedTransport& Transport() { return *transport_; }
    // A driver holds the connection open.
    bool Connected() const { return transport_.use_count() > 1; }

    // Byte 2 of every frame-count reply (1 at the start).
    void SetFramesWaiting(std::uint8_t count) { frameCountReply_[2] = count; }

    // The frame the camera holds (zero at the start), as little-endian words.
    void SetFrame(std::span<const std::uint8_t, kFrameBytes> raw);
    void SetWord(int index, std::uint16_t value);
    std::uint16_t Word(int index) const;

    // On at the start: the camera puts the exposure word it was last sent
    // into word 3833 of the frames it serves, as a real one does.
    void SetStampExposure(bool on);
    // Frames arrive rotated right by 128 x shift words, as when a transfer
    // starts late: the driver must shift them by this much. 0 = aligned.
    void SetArrivalShift(int shift);

    // The exposure word of the last exposure command (0 before any).
    std::uint16_t ExposureWord() const { return exposureWord_; }

    // These block reads on endpoint 0x82 fail, counted from 0 over the
    // script's life (0 is the first block ever read).
    void FailBlockReads(std::vector<int> readNumbers) { failingBlockReads_ = std::move(readNumbers); }

private:
    int OnWrite(int endpoint, std::span<const std::uint8_t> bytes);
    int OnRead(int endpoint, std::span<std::uint8_t> buffer);
    void PrepareServedFrame();

    std::shared_ptr<vexlo::platform::ScriptedTransport> transport_;
    int instance_;
    std::array<std::uint8_t, 45> deviceInfoReply_{};
    std::array<std::uint8_t, 3> frameCountReply_{0x01, 0x01, 0x01};
    const std::uint8_t* pendingReply_ = nullptr;
    std::size_t pendingLength_ = 0;

    std::array<std::uint8_t, kFrameBytes> frame_{};
    std::array<std::uint8_t, kFrameBytes> served_{};
    bool servedCurrent_ = false;
    bool stampExposure_ = true;
    int arrivalShift_ = 0;
    std::uint16_t exposureWord_ = 0;

    long long blocksLeft_ = 0;
    std::size_t servedOffset_ = 0;
    int blockReads_ = 0;
    std::vector<int> failingBlockReads_;
};
