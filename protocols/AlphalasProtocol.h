#pragma once

#include <cstdint>

// The Alphalas line camera's side of its FTDI serial link: commands, replies
// and the layout of its raw frames. The driver, the device model and the
// tests all take these from here.
namespace AlphalasProtocol {

// Command codes; multi-byte parameters are big-endian.
inline constexpr std::uint8_t kSerialNumber = 0xD2;  // 1 byte: 8-byte reply
inline constexpr std::uint8_t kFrameLength = 0xC9;   // 0xC9 0x01: 1-byte reply; frames are then 7388 bytes
inline constexpr std::uint8_t kSetupC3 = 0xC3;       // 0xC3 0x00: 1-byte reply
inline constexpr std::uint8_t kSetupC2 = 0xC2;       // 0xC2 0x00 0x00 0x00 0x01: 1-byte reply
inline constexpr std::uint8_t kExposure = 0xC1;      // 0xC1 and 32-bit microseconds: acknowledge
inline constexpr std::uint8_t kFrame = 0xC6;         // 1 byte: one raw frame

inline constexpr int kExposureCommandBytes = 5;
inline constexpr int kSerialBytes = 8;

inline constexpr std::uint8_t kAcknowledge = 0x06;
inline constexpr std::uint8_t kNotAcknowledged = 0x15;

inline constexpr double kExposureUnitsPerMs = 1000.0;        // microseconds
inline constexpr double kExposureUnitsLimit = 4294967296.0;  // in 32 unsigned bits: below this

// A raw frame: 3694 big-endian 16-bit values.
inline constexpr int kFrameValues = 3694;
inline constexpr int kFrameBytes = 2 * kFrameValues;

// Value positions in a raw frame.
inline constexpr int kSampleFirst = 0;  // 13 samples
inline constexpr int kSampleCount = 13;
inline constexpr int kLeadInFirst = 13;  // 19 samples
inline constexpr int kLeadInCount = 19;
inline constexpr int kPixelFirst = 32;  // 3648 image pixels, values 32 to 3679
inline constexpr int kPixelCount = 3648;

}  // namespace AlphalasProtocol
