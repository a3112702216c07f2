#pragma once

#include <cstdint>

// The Mightex line camera's side of native USB: its address, endpoints,
// commands and the layout of its replies and raw frames. The driver, the
// device model and the tests all take these from here.
namespace MightexProtocol {

inline constexpr int kVendor = 1204;
inline constexpr int kProduct = 808;
// The connection text, "%04d:%04d" of vendor and product.
inline constexpr const char* kAddress = "1204:0808";

inline constexpr int kCommandEndpoint = 1;   // every command is written here
inline constexpr int kReplyEndpoint = 0x81;  // command replies
inline constexpr int kFrameEndpoint = 0x82;  // frame data, the one after the reply endpoint

// Command codes; a command is its code, the number of parameter bytes, then
// the parameters (multi-byte ones big-endian).
inline constexpr std::uint8_t kDeviceInfo = 0x21;    // 0x21 0x01 0x00 fill: 45-byte reply
inline constexpr std::uint8_t kControl = 0x30;       // 0x30 0x01 v fill, v 0 or 1; no reply
inline constexpr std::uint8_t kExposure = 0x31;      // 0x31 0x02 hi lo, in 0.1 ms; no reply
inline constexpr std::uint8_t kFrameCount = 0x33;    // 0x33 0x01 0x00: 3-byte reply
inline constexpr std::uint8_t kFrameRequest = 0x34;  // 0x34 0x01 n fill: n frames on the frame endpoint

inline constexpr int kDeviceInfoCommandBytes = 4;
inline constexpr int kFrameCountCommandBytes = 3;
inline constexpr int kControlCommandBytes = 4;
inline constexpr int kExposureCommandBytes = 4;
inline constexpr int kFrameRequestBytes = 4;

// Device-information reply: texts that end at their first zero byte or at
// the end of the reply.
inline constexpr int kDeviceInfoBytes = 45;
inline constexpr int kNameOffset = 3;
inline constexpr int kSerialOffset = 17;
// The longest texts it holds: the name needs a zero byte before the serial
// number, which may run to the end of the reply.
inline constexpr int kNameChars = kSerialOffset - kNameOffset - 1;
inline constexpr int kSerialChars = kDeviceInfoBytes - kSerialOffset;

// Frame-count reply: byte 2 holds the frames waiting, 0 to 255.
inline constexpr int kFrameCountBytes = 3;
inline constexpr int kFramesWaitingByte = 2;

// Exposure times travel in units of 0.1 ms, in 16 bits: below this many units.
inline constexpr double kExposureUnitsPerMs = 10.0;
inline constexpr double kExposureUnitsLimit = 65536.0;

// A raw frame: 3840 little-endian 16-bit words, sent in 512-byte blocks.
inline constexpr int kFrameWords = 3840;
inline constexpr int kFrameBytes = 2 * kFrameWords;
inline constexpr int kBlockBytes = 512;
inline constexpr int kBlocksPerFrame = kFrameBytes / kBlockBytes;

// Word positions in a raw frame.
inline constexpr int kLeadInPairs = 16;  // word pairs 2k, 2k + 1 from word 0
inline constexpr int kSampleFirst = 16;  // 13 samples, words 16 to 28
inline constexpr int kSampleCount = 13;
inline constexpr int kPixelFirst = 32;  // 3648 image pixels, words 32 to 3679
inline constexpr int kPixelCount = 3648;
inline constexpr int kSecondWord = 3832;
inline constexpr int kExposureWord = 3833;   // the frame's exposure in 0.1 ms
inline constexpr int kZeroWordFirst = 3834;  // 3834 and 3835 are 0
inline constexpr int kZeroWordCount = 2;

// A transfer can start a whole number of 128-word blocks into the frame.
inline constexpr int kShiftWords = 128;
inline constexpr int kShifts = kFrameWords / kShiftWords;

}  // namespace MightexProtocol
