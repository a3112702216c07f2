#include "platform/DeviceModels/AlphalasModel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vexlo::models {

using namespace platform;
using namespace AlphalasProtocol;

namespace {

void PutValue(std::uint8_t* frame, int index, std::uint16_t value) {
    frame[2 * index] = static_cast<std::uint8_t>(value >> 8);
    frame[2 * index + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

AlphalasModel::AlphalasModel(std::string deviceText, Serial serial, ModelClock clock)
    : DeviceModel("Alphalas:" + deviceText, std::move(clock)), deviceText_(std::move(deviceText)), serial_(serial) {}

TransportProvider AlphalasModel::Provider() {
    return [this](const TransportRequest& request) {
        std::shared_ptr<Transport> found;
        if (request.kind == TransportKind::Ftdi && request.address == deviceText_ && Claimable()) found = Connect();
        return found;
    };
}

void AlphalasModel::SetFrame(std::span<const std::uint8_t, kFrameBytes> raw) {
    std::copy(raw.begin(), raw.end(), frame_.begin());
}

void AlphalasModel::SetValue(int index, std::uint16_t value) { PutValue(frame_.data(), index, value); }

int AlphalasModel::Receive(int, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return kOk;
    static constexpr std::uint8_t kAck[] = {kAcknowledge};
    static constexpr std::uint8_t kNak[] = {kNotAcknowledged};
    switch (bytes[0]) {
        case kSerialNumber:
            if (faults_.answerSerialQuery) Send(serial_);
            break;
        case kFrameLength:
        case kSetupC3:
        case kSetupC2:
            Send(kAck);
            break;
        case kExposure:
            if (bytes.size() != kExposureCommandBytes || !faults_.acknowledgeExposure) {
                Send(kNak);
                break;
            }
            exposureMicroseconds_ = static_cast<std::uint32_t>(bytes[1]) << 24 |
                                    static_cast<std::uint32_t>(bytes[2]) << 16 |
                                    static_cast<std::uint32_t>(bytes[3]) << 8 | bytes[4];
            Send(kAck);
            break;
        case kFrame:
            if (faults_.framesUntilStop < 0 || framesSent_ < faults_.framesUntilStop) SendFrame();
            break;
        default:
            break;
    }
    return kOk;
}

void AlphalasModel::Send(std::span<const std::uint8_t> bytes) {
    // What was read is dropped first, so the link holds only what waits.
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(read_));
    read_ = 0;
    output_.insert(output_.end(), bytes.begin(), bytes.end());
}

void AlphalasModel::SendFrame() {
    ++framesSent_;
    SendStray(std::exchange(faults_.strayBeforeNextFrame, 0));
    SendSceneFrame();
    SendStray(std::exchange(faults_.strayAfterNextFrame, 0));
}

void AlphalasModel::SendStray(int count) {
    if (count > 0) Send(std::vector<std::uint8_t>(static_cast<std::size_t>(count), AlphalasFaults::kStrayByte));
}

void AlphalasModel::SendSceneFrame() {
    if (!scene_) {
        Send(frame_);
        return;
    }
    const std::uint32_t number = frameNumber_++;
    std::array<std::uint8_t, kFrameBytes> frame{};
    for (int i = 0; i < kPixelFirst; ++i) PutValue(frame.data(), i, scene_->Dark(number, i));
    pixels_.resize(LineScene::kPixels);
    scene_->Render(exposureMicroseconds_ / kExposureUnitsPerMs, number, pixels_.data());
    for (int i = 0; i < kPixelCount; ++i) PutValue(frame.data(), kPixelFirst + i, pixels_[static_cast<std::size_t>(i)]);
    Send(frame);
}

int AlphalasModel::Answer(int, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return kOk;
    if (output_.size() - read_ < buffer.size()) return kTimedOut;
    std::memcpy(buffer.data(), output_.data() + read_, buffer.size());
    read_ += buffer.size();
    return kOk;
}

void AlphalasModel::Restart() {
    output_.clear();
    read_ = 0;
}

}  // namespace vexlo::models
