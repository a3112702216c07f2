/*
 * Plays the camera's end of a serial link: Receive takes a command and queues the reply in
 * output_, and later reads draw on that queue through Answer. With a line rate set, Send also
 * notes in runs_ when bytes start on the line, and ArrivalOf turns that into the time a read has
 * to wait for. SendFrame adds the exposure time and the stray bytes around a frame. read_ and
 * runs_ index output_, so the three have to change together.
 */
#include "platform/DeviceModels/AlphalasModel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vexlo::models {

using namespace platform;
using namespace AlphalasProtocol;

namespace {

// Start bit, 8 data bits, stop bit.
constexpr double kBitsPerByte = 10.0;

void PutValue(std::uint8_t* frame, int index, std::uint16_t value) {
    frame[2 * index] = static_cast<std::uint8_t>(value >> 8);
    frame[2 * index + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

AlphalasModel::AlphalasModel(std::string deviceText, Serial serial, ModelClock clock)
    : DeviceModel("Alphalas:" + deviceText, std::move(clock)), deviceText_(std::move(deviceText)), serial_(serial) {}

TransportProvider AlphalasModel::Provider() {
    // The lambda keeps a plain pointer to this model, so the model must outlive the provider. A
    // request for another device, or for a camera already held, gets a null pointer.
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
    const double now = Now();
    switch (bytes[0]) {
        case kSerialNumber:
            if (faults_.answerSerialQuery) Send(serial_, now);
            break;
        case kFrameLength:
        case kSetupC3:
        case kSetupC2:
            Send(kAck, now);
            break;
        case kExposure:
            if (bytes.size() != kExposureCommandBytes || !faults_.acknowledgeExposure) {
                Send(kNak, now);
                break;
            }
            // Big-endian: 00 00 27 10 gives 10000 microseconds. A refused command leaves the
            // earlier exposure in force.
            exposureMicroseconds_ = static_cast<std::uint32_t>(bytes[1]) << 24 |
                                    static_cast<std::uint32_t>(bytes[2]) << 16 |
                                    static_cast<std::uint32_t>(bytes[3]) << 8 | bytes[4];
            Send(kAck, now);
            break;
        case kFrame:
            // A negative limit means none. With framesUntilStop at 2 the third command queues
            // nothing, so the write succeeds and the host's read times out.
            if (faults_.framesUntilStop < 0 || framesSent_ < faults_.framesUntilStop) SendFrame();
            break;
        default:
            break;
    }
    return kOk;
}

void AlphalasModel::Send(std::span<const std::uint8_t> bytes, double from) {
    // What was read is dropped first, so the link holds only what waits.
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(read_));
    std::erase_if(runs_, [this](const LineRun& run) { return run.end <= read_; });
    for (LineRun& run : runs_) {
        run.first = run.first > read_ ? run.first - read_ : 0;
        run.end -= read_;
    }
    read_ = 0;
    // Bytes start no sooner than the line is free: at 1000000 baud a frame of 7388 bytes holds it
    // for 73.88 ms, and what is sent meanwhile follows behind. Without a rate no run is noted and
    // from has no effect.
    if (baud_ > 0 && !bytes.empty()) {
        const double start = std::max(from, lineFree_);
        runs_.push_back({output_.size(), output_.size() + bytes.size(), start});
        lineFree_ = start + static_cast<double>(bytes.size()) * kBitsPerByte / baud_;
    }
    output_.insert(output_.end(), bytes.begin(), bytes.end());
}

double AlphalasModel::ArrivalOf(std::size_t index) const {
    for (const LineRun& run : runs_) {
        if (index >= run.first && index < run.end) {
            // The + 1 counts the byte itself: the first byte of a run has arrived one byte time
            // after the start.
            return run.start + static_cast<double>(index - run.first + 1) * kBitsPerByte / baud_;
        }
    }
    return 0.0;
}

void AlphalasModel::SendFrame() {
    ++framesSent_;
    // The camera exposes once asked, then sends the frame; stray bytes come
    // right ahead of it or right behind it.
    const double exposed = Now() + exposureMicroseconds_ / (kExposureUnitsPerMs * 1000.0);
    SendStray(std::exchange(faults_.strayBeforeNextFrame, 0), exposed);
    SendSceneFrame(exposed);
    SendStray(std::exchange(faults_.strayAfterNextFrame, 0), exposed);
}

void AlphalasModel::SendStray(int count) { SendStray(count, Now()); }

void AlphalasModel::SendStray(int count, double from) {
    if (count > 0) Send(std::vector<std::uint8_t>(static_cast<std::size_t>(count), AlphalasFaults::kStrayByte), from);
}

void AlphalasModel::SendSceneFrame(double exposed) {
    if (!scene_) {
        Send(frame_, exposed);
        return;
    }
    // Dark and Render get the same number, so the lead-in values and the pixels belong to one
    // frame.
    const std::uint32_t number = frameNumber_++;
    std::array<std::uint8_t, kFrameBytes> frame{};
    for (int i = 0; i < kPixelFirst; ++i) PutValue(frame.data(), i, scene_->Dark(number, i));
    pixels_.resize(LineScene::kPixels);
    scene_->Render(exposureMicroseconds_ / kExposureUnitsPerMs, number, pixels_.data());
    for (int i = 0; i < kPixelCount; ++i) PutValue(frame.data(), kPixelFirst + i, pixels_[static_cast<std::size_t>(i)]);
    Send(frame, exposed);
}

int AlphalasModel::Answer(int, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return kOk;
    // All or nothing: a short queue gives a timeout and keeps its bytes for a later read. With a
    // line rate, the last byte asked for decides the wait.
    if (output_.size() - read_ < buffer.size()) return kTimedOut;
    if (baud_ > 0 && !AwaitAnswer(ArrivalOf(read_ + buffer.size() - 1))) return kTimedOut;
    std::memcpy(buffer.data(), output_.data() + read_, buffer.size());
    read_ += buffer.size();
    return kOk;
}

// The exposure and the frame counts survive a reset, so framesUntilStop goes on counting across
// it.
void AlphalasModel::Restart() {
    output_.clear();
    read_ = 0;
    runs_.clear();
    lineFree_ = 0.0;
}

}  // namespace vexlo::models
