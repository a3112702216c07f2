#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/VexloDeviceCommon/ScriptedTransport.h"

// An Alphalas camera played on a scripted FTDI transport. It answers the
// serial-number query with its serial bytes, the set-up commands with an
// acknowledge, the exposure command with a chosen reply byte, and every
// frame command with its 7388-byte frame. Serving frames allocates nothing,
// so with recording off a benchmark measures the driver.
//
// The script must outlive every driver that opened it.
class ScriptedAlphalas {
public:
    static constexpr int kFrameBytes = 7388;
    static constexpr int kFrameValues = 3694;
    static constexpr std::uint8_t kAcknowledge = 0x06;

    // deviceText: the FTDI device text under which the camera is found.
    explicit ScriptedAlphalas(std::string deviceText, std::array<std::uint8_t, 8> serial = {1, 2, 3, 4, 5, 6, 7, 8});
    ScriptedAlphalas(const ScriptedAlphalas&) = delete;
    ScriptedAlphalas& operator=(const ScriptedAlphalas&) = delete;

    // Opens this camera for its device text.
    vexlo::platform::TransportProvider Provider();

    // For recording, failures and replies queued ahead of the script's own.
    vexlo::platform::ScriptedTransport& Transport() { return *transport_; }
    // A driver holds the connection open.
    bool Connected() const { return transport_.use_count() > 1; }

    // The frame the camera sends (zero at the start), as big-endian values.
    void SetFrame(std::span<const std::uint8_t, kFrameBytes> raw);
    void SetValue(int index, std::uint16_t value);

    // The reply byte to exposure commands (the acknowledge at the start).
    void SetExposureReply(std::uint8_t reply) { exposureReply_ = reply; }
    // The microseconds of the last exposure command (0 before any).
    std::uint32_t ExposureMicroseconds() const { return exposureMicroseconds_; }

private:
    int OnWrite(std::span<const std::uint8_t> bytes);
    int OnRead(std::span<std::uint8_t> buffer);

    std::shared_ptr<vexlo::platform::ScriptedTransport> transport_;
    std::string deviceText_;
    std::array<std::uint8_t, 8> serial_;
    std::uint8_t acknowledge_ = kAcknowledge;
    std::uint8_t exposureReply_ = kAcknowledge;
    std::uint32_t exposureMicroseconds_ = 0;
    std::array<std::uint8_t, kFrameBytes> frame_{};
    const std::uint8_t* pendingReply_ = nullptr;
    std::size_t pendingLength_ = 0;
};
