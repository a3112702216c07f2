/*
 * Answers camera commands from memory. Write checks a command on endpoint 1 and prepares what it
 * asks for; Read hands out the reply on 0x81 and frame bytes on 0x82. The two are stored apart, so
 * an unread reply does not hold up a frame. A new reply replaces an unread one, and a new frame
 * request drops the frame bytes still waiting.
 */
#include "platform/VirtualInstrument/VirtualMightexCamera.h"

#include <algorithm>
#include <cstring>

namespace vexlo::instrument {

using namespace platform;

namespace {
constexpr int kCommandEndpoint = 1;
constexpr int kReplyEndpoint = 0x81;
constexpr int kFrameEndpoint = 0x82;
constexpr std::size_t kDeviceInfoSize = 45;

// Cuts the text to the room given and adds no terminator: the reply must already be zeroed. The
// name may fill bytes 3 to 15 and the serial number 17 to 43, so bytes 16 and 44 stay zero and end
// them.
void PutText(std::vector<std::uint8_t>& reply, std::size_t at, const std::string& text, std::size_t room) {
    std::memcpy(reply.data() + at, text.data(), std::min(text.size(), room));
}
}  // namespace

VirtualMightexCamera::VirtualMightexCamera(std::string deviceName, std::string serialNumber,
                                           std::shared_ptr<const LineScene> scene)
    : deviceName_(std::move(deviceName)), serialNumber_(std::move(serialNumber)), scene_(std::move(scene)) {}

int VirtualMightexCamera::Write(int endpoint, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The second byte counts the parameters, so it is looked at only once two bytes are known to
    // be there. An exposure command with count 2 needs at least 4 bytes.
    if (endpoint != kCommandEndpoint || length < 2 || length < 2u + bytes[1]) return kIoError;
    switch (bytes[0]) {
        case 0x21:  // device information: name from byte 3, serial number from byte 17
            reply_.assign(kDeviceInfoSize, 0);
            reply_[0] = 0x01;
            reply_[1] = static_cast<std::uint8_t>(kDeviceInfoSize - 2);
            PutText(reply_, 3, deviceName_, 13);
            PutText(reply_, 17, serialNumber_, kDeviceInfoSize - 18);
            return kOk;
        case 0x33:  // frames waiting
            reply_ = {0x01, 0x01, 0x01};
            return kOk;
        case 0x30:  // acquisition mode; a free-running camera takes it as it is
            return kOk;
        case 0x31:
            if (bytes[1] != 2) return kIoError;
            // High byte first, unlike the frame words, and in tenths of a millisecond: 00 C8 is
            // 200, or 20.0 ms.
            exposureWord_ = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
            return kOk;
        case 0x34:
            RenderFrames(bytes[2]);
            return kOk;
        default:
            return kIoError;
    }
}

void VirtualMightexCamera::RenderFrames(int count) {
    frames_.assign(static_cast<std::size_t>(count) * kFrameWords * 2, 0);
    framesRead_ = 0;
    std::vector<std::uint16_t> words(kFrameWords);
    for (int f = 0; f < count; ++f) {
        scene_->Render(ExposureMs(), frameNumber_++, pixels_);
        std::fill(words.begin(), words.end(), 0);
        std::fill(words.begin(), words.begin() + 32, LineScene::kDarkLevel);
        std::copy(pixels_.begin(), pixels_.end(), words.begin() + 32);
        // frameNumber_ has already moved on, so the frame rendered as number 0 carries 1 here;
        // only the low 16 bits fit.
        words[3832] = static_cast<std::uint16_t>(frameNumber_);
        words[3833] = exposureWord_;
        // A misaligned transfer sends word 128 x blocks first.
        const int shift = f == 0 ? (misalignBlocks_ % 30) * 128 : 0;
        std::uint8_t* out = frames_.data() + static_cast<std::size_t>(f) * kFrameWords * 2;
        for (int i = 0; i < kFrameWords; ++i) {
            // Rotates the frame by shift words; adding kFrameWords keeps the remainder from going
            // negative. With 5 blocks the shift is 640: words[0] goes out at place 640, and place
            // 0 gets words[3200].
            const std::uint16_t word = words[static_cast<std::size_t>((i - shift + kFrameWords) % kFrameWords)];
            out[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
        }
    }
    misalignBlocks_ = 0;
}

int VirtualMightexCamera::Read(int endpoint, void* data, std::size_t length) {
    if (length == 0) return kOk;
    if (endpoint == kReplyEndpoint) {
        if (reply_.empty()) return kTimedOut;
        // A read shorter than the reply loses the rest, and a longer one leaves the end of the
        // caller's buffer untouched.
        std::memcpy(data, reply_.data(), std::min(length, reply_.size()));
        reply_.clear();
        return kOk;
    }
    if (endpoint == kFrameEndpoint) {
        // framesRead_ grows only by lengths that passed this test, so the subtraction cannot wrap.
        // A timed-out read consumes nothing.
        if (frames_.size() - framesRead_ < length) return kTimedOut;
        std::memcpy(data, frames_.data() + framesRead_, length);
        framesRead_ += length;
        return kOk;
    }
    return kIoError;
}

int VirtualMightexCamera::Reset() {
    reply_.clear();
    frames_.clear();
    framesRead_ = 0;
    return kOk;
}

}  // namespace vexlo::instrument
