#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// The Quintor controller's HID protocol, for the driver, the device model and
// the tests alike: 64-byte reports of MID, header word, payload length, a
// 32-bit payload and reserved zeros, all little-endian.
class QuintorReport {
public:
    static constexpr int kSize = 64;

    // Byte positions of the fields.
    static constexpr int kMidOffset = 0;
    static constexpr int kHeaderOffset = 2;
    static constexpr int kLengthOffset = 4;
    static constexpr int kPayloadOffset = 8;

    static constexpr std::uint16_t kHeaderWord = 0x0008;
    static constexpr std::uint32_t kPayloadBytes = 4;

    // Queries use an even MID and are answered with the next odd one; writes
    // send the odd MID with a payload and get no answer.
    static constexpr std::uint16_t kQueryStatus = 0x0800;
    static constexpr std::uint16_t kStatus = 0x0801;
    static constexpr std::uint16_t kQueryVelocity = 0x0808;
    static constexpr std::uint16_t kVelocity = 0x0809;
    static constexpr std::uint16_t kQueryVelocityLimit = 0x080A;
    static constexpr std::uint16_t kVelocityLimit = 0x080B;
    static constexpr std::uint16_t kNotUnderstood = 0xF00D;

    static constexpr std::uint32_t kEngagedFlag = 1u << 0;
    static constexpr std::uint32_t kMovingFlag = 1u << 1;

    static constexpr bool IsQuery(std::uint16_t mid) { return mid % 2 == 0; }
    static constexpr std::uint16_t AnswerTo(std::uint16_t queryMid) { return static_cast<std::uint16_t>(queryMid + 1); }

    static QuintorReport Query(std::uint16_t mid) { return Make(mid, 0, 0); }
    static QuintorReport Write(std::uint16_t mid, std::uint32_t payload) { return Make(mid, kPayloadBytes, payload); }
    // What the controller sends: a MID with its payload.
    static QuintorReport Reply(std::uint16_t mid, std::uint32_t payload) { return Make(mid, kPayloadBytes, payload); }
    // A report as it arrived; a short one is zero-filled.
    static QuintorReport From(const std::uint8_t* bytes, std::size_t length) {
        QuintorReport report;
        std::memcpy(report.bytes_.data(), bytes, length < kSize ? length : kSize);
        return report;
    }

    std::uint16_t Mid() const { return static_cast<std::uint16_t>(Get(kMidOffset, 2)); }
    std::uint32_t PayloadLength() const { return Get(kLengthOffset, 4); }
    std::uint32_t Payload() const { return Get(kPayloadOffset, 4); }

    void Clear() { bytes_.fill(0); }
    std::uint8_t* Data() { return bytes_.data(); }
    const std::array<std::uint8_t, kSize>& Bytes() const { return bytes_; }

private:
    static QuintorReport Make(std::uint16_t mid, std::uint32_t length, std::uint32_t payload) {
        QuintorReport report;
        report.Put(kMidOffset, 2, mid);
        report.Put(kHeaderOffset, 2, kHeaderWord);
        report.Put(kLengthOffset, 4, length);
        report.Put(kPayloadOffset, 4, payload);
        return report;
    }

    void Put(int offset, int size, std::uint32_t value) {
        for (int i = 0; i < size; ++i) {
            bytes_[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i) & 0xFF);
        }
    }
    std::uint32_t Get(int offset, int size) const {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes_[static_cast<std::size_t>(offset + i)];
        return value;
    }

    std::array<std::uint8_t, kSize> bytes_{};
};
