#pragma once

#include <array>
#include <cstdint>

// One 64-byte report exchanged with the Quintor controller: MID, header word,
// payload length, a 32-bit payload and reserved zeros, all little-endian.
class QuintorReport {
public:
    static constexpr int kSize = 64;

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

    static QuintorReport Query(std::uint16_t mid) { return Request(mid, 0, 0); }
    static QuintorReport Write(std::uint16_t mid, std::uint32_t payload) { return Request(mid, 4, payload); }

    std::uint16_t Mid() const { return static_cast<std::uint16_t>(bytes_[0] | bytes_[1] << 8); }
    std::uint32_t Payload() const { return Get32(8); }

    void Clear() { bytes_.fill(0); }
    std::uint8_t* Data() { return bytes_.data(); }
    const std::array<std::uint8_t, kSize>& Bytes() const { return bytes_; }

private:
    static constexpr std::uint16_t kHeaderWord = 0x0008;

    static QuintorReport Request(std::uint16_t mid, std::uint32_t length, std::uint32_t payload) {
        QuintorReport report;
        report.Put16(0, mid);
        report.Put16(2, kHeaderWord);
        report.Put32(4, length);
        report.Put32(8, payload);
        return report;
    }

    void Put16(int offset, std::uint16_t value) {
        for (int i = 0; i < 2; ++i) bytes_[static_cast<std::size_t>(offset + i)] = Byte(value, i);
    }
    void Put32(int offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_[static_cast<std::size_t>(offset + i)] = Byte(value, i);
    }
    std::uint32_t Get32(int offset) const {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | bytes_[static_cast<std::size_t>(offset + i)];
        return value;
    }
    static std::uint8_t Byte(std::uint32_t value, int index) {
        return static_cast<std::uint8_t>(value >> (8 * index) & 0xFF);
    }

    std::array<std::uint8_t, kSize> bytes_{};
};
