/*
 * Plays the camera's side of the serial link. Write carries out a command at once and queues its
 * answer in output_, and Read drains that queue in order. Replies and frames share the one queue,
 * so a caller must read each answer in full, or call Reset, before it relies on the next. An
 * accepted exposure counts from the next frame request on.
 */
#include "platform/VirtualInstrument/VirtualAlphalasCamera.h"

namespace vexlo::instrument {

using namespace platform;

VirtualAlphalasCamera::VirtualAlphalasCamera(std::string deviceText, std::array<std::uint8_t, 8> serial,
                                             std::shared_ptr<const LineScene> scene)
    : deviceText_(std::move(deviceText)), serial_(serial), scene_(std::move(scene)) {}

int VirtualAlphalasCamera::Write(int, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length == 0) return kIoError;
    switch (bytes[0]) {
        case 0xD2:
            output_.Push({serial_.begin(), serial_.end()});
            return kOk;
        case 0xC9:
        case 0xC3:
        case 0xC2:
            output_.Push({kAck});
            return kOk;
        case 0xC1: {
            if (length != 5) {
                output_.Push({kNak});
                return kOk;
            }
            // The bytes are widened before the shift, because a first byte of 0x80 or more would
            // not fit a signed int. Example: 00 00 30 D4 is 12500 microseconds, which ExposureMs
            // gives as 12.5.
            const std::uint32_t value = static_cast<std::uint32_t>(bytes[1]) << 24 |
                                        static_cast<std::uint32_t>(bytes[2]) << 16 |
                                        static_cast<std::uint32_t>(bytes[3]) << 8 | bytes[4];
            // The sensor needs at least a microsecond of light.
            if (value == 0) {
                output_.Push({kNak});
                return kOk;
            }
            exposureUs_ = value;
            output_.Push({kAck});
            return kOk;
        }
        case 0xC6:
            SendFrame();
            return kOk;
        default:
            return kIoError;
    }
}

void VirtualAlphalasCamera::SendFrame() {
    scene_->Render(ExposureMs(), frameNumber_++, pixels_);
    // The 32 dark values and 3648 pixels fill 3680 of the 3694 places; the last 14 keep this zero.
    std::vector<std::uint8_t> frame(kFrameValues * 2, 0);
    auto put = [&frame](int index, std::uint16_t value) {
        frame[static_cast<std::size_t>(2 * index)] = static_cast<std::uint8_t>(value >> 8);
        frame[static_cast<std::size_t>(2 * index + 1)] = static_cast<std::uint8_t>(value & 0xFF);
    };
    for (int i = 0; i < 32; ++i) put(i, LineScene::kDarkLevel);
    for (int i = 0; i < LineScene::kPixels; ++i) put(32 + i, pixels_[static_cast<std::size_t>(i)]);
    output_.Push(frame);
}

int VirtualAlphalasCamera::Read(int, void* data, std::size_t length) { return output_.Pop(data, length); }

int VirtualAlphalasCamera::Reset() {
    output_.Clear();
    return kOk;
}

}  // namespace vexlo::instrument
