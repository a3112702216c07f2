/*
 * Plays the camera's side of the request and reply exchange for a driver under test. A write
 * selects the reply by its first byte and the next read delivers it once. The selected reply is a
 * pointer to a member, not a copy, so a frame changed between command and read is sent in its
 * changed form.
 */
#include "camera/drivers/testing/ScriptedAlphalas.h"

#include <algorithm>
#include <cstring>

using vexlo::platform::ScriptedTransport;
using vexlo::platform::TransportKind;
using vexlo::platform::TransportProvider;
using vexlo::platform::TransportRequest;

ScriptedAlphalas::ScriptedAlphalas(std::string deviceText, std::array<std::uint8_t, 8> serial)
    : transport_(std::make_shared<ScriptedTransport>()), deviceText_(std::move(deviceText)), serial_(serial) {
    transport_->OnWrite(
        [this](ScriptedTransport&, int, std::span<const std::uint8_t> bytes) { return OnWrite(bytes); });
    transport_->OnRead([this](int, std::span<std::uint8_t> buffer) { return OnRead(buffer); });
}

TransportProvider ScriptedAlphalas::Provider() {
    return [this](const TransportRequest& request) {
        std::shared_ptr<vexlo::platform::Transport> found;
        // Any other kind or address yields a null transport.
        if (request.kind == TransportKind::Ftdi && request.address == deviceText_) found = transport_;
        return found;
    };
}

void ScriptedAlphalas::SetFrame(std::span<const std::uint8_t, kFrameBytes> raw) {
    std::copy(raw.begin(), raw.end(), frame_.begin());
}

void ScriptedAlphalas::SetValue(int index, std::uint16_t value) {
    // Big-endian, so 0x1234 is stored as 0x12, 0x34. An index outside the frame, negative ones
    // included, makes at() throw std::out_of_range.
    const auto at = static_cast<std::size_t>(index) * 2;
    frame_.at(at) = static_cast<std::uint8_t>(value >> 8);
    frame_.at(at + 1) = static_cast<std::uint8_t>(value);
}

int ScriptedAlphalas::OnWrite(std::span<const std::uint8_t> bytes) {
    // A new command discards a reply nobody read, so it cannot be taken for the answer to this
    // one.
    pendingReply_ = nullptr;
    if (bytes.empty()) return vexlo::platform::kOk;
    switch (bytes[0]) {
        case 0xD2:
            pendingReply_ = serial_.data();
            pendingLength_ = serial_.size();
            break;
        case 0xC9:
        case 0xC3:
        case 0xC2:
            pendingReply_ = &acknowledge_;
            pendingLength_ = 1;
            break;
        case 0xC1:
            if (bytes.size() >= 5) {
                // Four bytes, highest first: 00 00 27 10 is 10000 microseconds, or 10 ms.
                exposureMicroseconds_ = static_cast<std::uint32_t>(bytes[1]) << 24 |
                                        static_cast<std::uint32_t>(bytes[2]) << 16 |
                                        static_cast<std::uint32_t>(bytes[3]) << 8 | bytes[4];
            }
            pendingReply_ = &exposureReply_;
            pendingLength_ = 1;
            break;
        case 0xC6:
            pendingReply_ = frame_.data();
            pendingLength_ = frame_.size();
            break;
        default:
            break;
    }
    return vexlo::platform::kOk;
}

int ScriptedAlphalas::OnRead(std::span<std::uint8_t> buffer) {
    if (pendingReply_ == nullptr) return vexlo::platform::kTimedOut;
    // A shorter buffer gets the start of the reply and the rest is lost; in a longer one the bytes
    // beyond the reply stay as they were.
    std::memcpy(buffer.data(), pendingReply_, std::min(buffer.size(), pendingLength_));
    pendingReply_ = nullptr;
    return vexlo::platform::kOk;
}
