/*
 * Plays a USB line camera for a driver under test, with separate endpoints for commands, replies
 * and frame blocks. Queries leave one pending reply, while a frame request sets up a run of blocks
 * that later reads work through. The served frame is a prepared copy of the one the test set,
 * optionally stamped with the last exposure word and rotated to imitate a transfer that starts
 * inside a frame. Setters and exposure commands only mark that copy as outdated; the next frame
 * request rebuilds it.
 */
#include "camera/drivers/testing/ScriptedMightex.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using vexlo::platform::ScriptedTransport;
using vexlo::platform::TransportKind;
using vexlo::platform::TransportProvider;
using vexlo::platform::TransportRequest;

namespace {

// Must match the text the driver builds from its vendor and product numbers, four decimal digits
// each.
constexpr const char* kAddress = "1204:0808";
constexpr std::size_t kNameOffset = 3;
constexpr std::size_t kNameLength = 14;
constexpr std::size_t kSerialOffset = 17;

void PutText(std::uint8_t* field, std::size_t length, const std::string& text) {
    // Cuts a text at the field's length, so a name, which starts at 3 and has 14 bytes, cannot
    // reach the serial number at 17. No terminator is written.
    std::memcpy(field, text.data(), std::min(length, text.size()));
}

}  // namespace

ScriptedMightex::ScriptedMightex(std::string serial, std::string name, int instance)
    : transport_(std::make_shared<ScriptedTransport>()), instance_(instance) {
    PutText(deviceInfoReply_.data() + kNameOffset, kNameLength, name);
    PutText(deviceInfoReply_.data() + kSerialOffset, deviceInfoReply_.size() - kSerialOffset, serial);
    transport_->OnWrite([this](ScriptedTransport&, int endpoint, std::span<const std::uint8_t> bytes) {
        return OnWrite(endpoint, bytes);
    });
    transport_->OnRead([this](int endpoint, std::span<std::uint8_t> buffer) { return OnRead(endpoint, buffer); });
}

TransportProvider ScriptedMightex::Provider() { return Provider({this}); }

TransportProvider ScriptedMightex::Provider(std::vector<ScriptedMightex*> cameras) {
    // The list is copied into the provider but holds plain pointers, so the cameras must live as
    // long as the provider is used.
    return [cameras = std::move(cameras)](const TransportRequest& request) {
        std::shared_ptr<vexlo::platform::Transport> found;
        if (request.kind != TransportKind::UsbNative || request.address != kAddress) return found;
        for (ScriptedMightex* camera : cameras) {
            // Should two cameras have the same instance number, the later one in the list is
            // opened.
            if (camera->instance_ == request.instance) found = camera->transport_;
        }
        return found;
    };
}

void ScriptedMightex::SetFrame(std::span<const std::uint8_t, kFrameBytes> raw) {
    std::copy(raw.begin(), raw.end(), frame_.begin());
    servedCurrent_ = false;
}

void ScriptedMightex::SetWord(int index, std::uint16_t value) {
    const auto at = static_cast<std::size_t>(index) * 2;
    // Low byte first, the reverse of the exposure command: 300 is stored as 0x2C, 0x01.
    frame_.at(at) = static_cast<std::uint8_t>(value);
    frame_.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
    servedCurrent_ = false;
}

std::uint16_t ScriptedMightex::Word(int index) const {
    const auto at = static_cast<std::size_t>(index) * 2;
    return static_cast<std::uint16_t>(frame_.at(at) | frame_.at(at + 1) << 8);
}

void ScriptedMightex::SetStampExposure(bool on) {
    stampExposure_ = on;
    servedCurrent_ = false;
}

void ScriptedMightex::SetArrivalShift(int shift) {
    // Checked before anything changes, so a refused shift leaves the earlier one in force.
    if (shift < 0 || shift >= 30) throw std::out_of_range("arrival shift outside 0 to 29");
    arrivalShift_ = shift;
    servedCurrent_ = false;
}

int ScriptedMightex::OnWrite(int endpoint, std::span<const std::uint8_t> bytes) {
    // Writes to other endpoints and empty ones succeed without effect.
    if (endpoint != kCommandEndpoint || bytes.empty()) return vexlo::platform::kOk;
    switch (bytes[0]) {
        case 0x21:
            pendingReply_ = deviceInfoReply_.data();
            pendingLength_ = deviceInfoReply_.size();
            break;
        case 0x33:
            pendingReply_ = frameCountReply_.data();
            pendingLength_ = frameCountReply_.size();
            break;
        case 0x31:
            if (bytes.size() >= 4) {
                // The command carries the high byte first: 0x01, 0x2C gives 300, or 30.0 ms.
                exposureWord_ = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
                servedCurrent_ = false;
            }
            break;
        case 0x34:
            if (bytes.size() >= 3) {
                PrepareServedFrame();
                // A new request replaces what was left of the previous one and starts at the first
                // block again, which is what a driver repeating a broken transfer expects.
                blocksLeft_ = static_cast<long long>(bytes[2]) * (kFrameBytes / kBlockBytes);
                servedOffset_ = 0;
            }
            break;
        default:
            break;
    }
    return vexlo::platform::kOk;
}

int ScriptedMightex::OnRead(int endpoint, std::span<std::uint8_t> buffer) {
    if (endpoint == kReplyEndpoint && pendingReply_ != nullptr) {
        std::memcpy(buffer.data(), pendingReply_, std::min(buffer.size(), pendingLength_));
        pendingReply_ = nullptr;
        return vexlo::platform::kOk;
    }
    if (endpoint != kFrameEndpoint || blocksLeft_ == 0) return vexlo::platform::kTimedOut;
    // Failing reads are numbered too, so a repeated transfer gets new numbers and can succeed
    // where the first one failed. Reads that time out above are not counted.
    const int readNumber = blockReads_++;
    if (std::find(failingBlockReads_.begin(), failingBlockReads_.end(), readNumber) != failingBlockReads_.end()) {
        // Returns before the offset and the remaining count move, so the failed block is still the
        // next to be served.
        return vexlo::platform::kIoError;
    }
    std::memcpy(buffer.data(), served_.data() + servedOffset_,
                std::min(buffer.size(), static_cast<std::size_t>(kBlockBytes)));
    // Wraps at the end of the frame, so a request for several frames delivers the same one each
    // time.
    servedOffset_ = (servedOffset_ + kBlockBytes) % kFrameBytes;
    --blocksLeft_;
    return vexlo::platform::kOk;
}

// With arrival shift 2 the last 512 bytes of the frame are served first, so a word seventh from
// its end arrives as word 249, where the driver's search finds it.
void ScriptedMightex::PrepareServedFrame() {
    if (servedCurrent_) return;
    // The stamp goes into a copy, so that frame_ keeps the words the test set and Word() still
    // returns them.
    std::array<std::uint8_t, kFrameBytes> frame = frame_;
    if (stampExposure_) {
        frame[2 * kExposureWord] = static_cast<std::uint8_t>(exposureWord_);
        frame[2 * kExposureWord + 1] = static_cast<std::uint8_t>(exposureWord_ >> 8);
    }
    // Rotated right, so that the driver's left rotation by the same amount
    // gives the camera's frame back.
    std::rotate_copy(frame.begin(), frame.end() - 2 * 128 * arrivalShift_, frame.end(), served_.begin());
    servedCurrent_ = true;
}
