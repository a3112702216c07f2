/*
 * Plays the camera's side of the USB link: a command handed to Receive sets up what a later Answer
 * gives back. Replies to commands wait in pendingReply_, while a frame request fills a transfer
 * that Answer hands out block by block, with sent_ as the position. Exposures are not run by a
 * timer; Expose works them out from the clock whenever a count or a request needs them. Frames are
 * either rendered from the scene per transfer or repeated from one prepared buffer, held_.
 */
#include "platform/DeviceModels/MightexModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vexlo::models {

using namespace platform;
using namespace MightexProtocol;

namespace {

constexpr int kMaxWaiting = 255;

// Longer text is cut at the field's size and no terminator is added; shorter text leaves the rest
// of the field as it was.
void PutText(std::uint8_t* field, std::size_t room, const std::string& text) {
    std::memcpy(field, text.data(), std::min(room, text.size()));
}

void PutWord(std::uint8_t* frame, int index, std::uint16_t value) {
    frame[2 * index] = static_cast<std::uint8_t>(value & 0xFF);
    frame[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// The base class is initialised first, so it reads the serial number before the member takes it by
// move.
MightexModel::MightexModel(std::string serialNumber, std::string name, int instance, ModelClock clock)
    : DeviceModel("Mightex:" + serialNumber, std::move(clock)),
      serialNumber_(std::move(serialNumber)),
      name_(std::move(name)),
      instance_(instance) {
    deviceInfoReply_[0] = 0x01;
    // The length byte leaves out the two header bytes, the code and the length itself.
    deviceInfoReply_[1] = static_cast<std::uint8_t>(kDeviceInfoBytes - 2);
    PutText(deviceInfoReply_.data() + kNameOffset, kNameChars, name_);
    PutText(deviceInfoReply_.data() + kSerialOffset, kSerialChars, serialNumber_);
    exposureStart_ = Now();
}

TransportProvider MightexModel::Provider() { return Provider({this}); }

// The returned function keeps plain pointers, so the cameras must outlive it. It gives an empty
// pointer when the kind, address or instance does not match or the camera cannot be claimed.
TransportProvider MightexModel::Provider(std::vector<MightexModel*> cameras) {
    return [cameras = std::move(cameras)](const TransportRequest& request) {
        std::shared_ptr<Transport> found;
        if (request.kind != TransportKind::UsbNative || request.address != kAddress) return found;
        for (MightexModel* camera : cameras) {
            if (camera->instance_ == request.instance && camera->Claimable()) found = camera->Connect();
        }
        return found;
    };
}

void MightexModel::SetFaults(const MightexFaults& faults) {
    if (faults.rotateBlocks < 0 || faults.rotateBlocks >= kShifts) {
        throw std::out_of_range("rotation outside 0 to 29 blocks");
    }
    // Assigned only after the check, so a rejected set leaves the earlier faults in force.
    faults_ = faults;
}

void MightexModel::SetFrame(std::span<const std::uint8_t, kFrameBytes> raw) {
    std::copy(raw.begin(), raw.end(), frame_.begin());
    // Marks held_ as stale, so the next request without a scene builds it again.
    heldCurrent_ = false;
}

void MightexModel::SetWord(int index, std::uint16_t value) {
    PutWord(frame_.data(), index, value);
    heldCurrent_ = false;
}

// Both reads are bounds-checked, so an index outside the frame throws std::out_of_range.
std::uint16_t MightexModel::Word(int index) const {
    const auto at = static_cast<std::size_t>(index) * 2;
    return static_cast<std::uint16_t>(frame_.at(at) | frame_.at(at + 1) << 8);
}

void MightexModel::SetStampExposure(bool on) {
    stampExposure_ = on;
    heldCurrent_ = false;
}

void MightexModel::SetArrivalShift(int shift) {
    if (shift < 0 || shift >= kShifts) throw std::out_of_range("arrival shift outside 0 to 29");
    arrivalShift_ = shift;
    heldCurrent_ = false;
}

// Counts the exposures completed since the last look, each one exposure time long.
void MightexModel::Expose() {
    // The exposure word in seconds: 100 gives 0.01 s. A word of 0 counts as 1, which keeps the
    // division below finite.
    const double period = std::max<int>(exposureWord_, 1) / (kExposureUnitsPerMs * 1000.0);
    const double now = Now();
    // A clock that went back would give a negative count, so the exposure starts afresh.
    if (now < exposureStart_) exposureStart_ = now;
    const double done = std::floor((now - exposureStart_) / period);
    if (done < 1.0) return;
    // Compared as a double, before the cast, so a very long pause cannot overflow the int. At the
    // limit the part of an exposure under way is dropped.
    if (framesDone_ + done >= kMaxWaiting) {
        framesDone_ = kMaxWaiting;
        exposureStart_ = now;
        return;
    }
    framesDone_ += static_cast<int>(done);
    // Advances by whole exposures only, so the remainder carries over: 35 ms at 10 ms each counts
    // 3 and leaves 5 ms towards the next.
    exposureStart_ += done * period;
}

// A pinned count wins over everything, even over a camera that has stopped.
std::uint8_t MightexModel::FramesWaiting() {
    if (pinnedCount_) return *pinnedCount_;
    if (faults_.framesUntilStop >= 0 && framesSent_ >= faults_.framesUntilStop) return 0;
    Expose();
    return static_cast<std::uint8_t>(framesDone_);
}

int MightexModel::Receive(int endpoint, std::span<const std::uint8_t> bytes) {
    // The second byte is the number of parameter bytes, so a command needs at least that many plus
    // two.
    if (endpoint != kCommandEndpoint || bytes.size() < 2 || bytes.size() < 2u + bytes[1]) return kIoError;
    // The control and frame requests read their first parameter.
    if ((bytes[0] == kControl || bytes[0] == kFrameRequest) && bytes[1] < 1) return kIoError;
    // A new command discards a reply nobody read, so it cannot be taken for the answer to this
    // one.
    pendingReply_ = nullptr;
    switch (bytes[0]) {
        case kDeviceInfo:
            pendingReply_ = deviceInfoReply_.data();
            pendingLength_ = deviceInfoReply_.size();
            break;
        case kFrameCount:
            frameCountReply_[kFramesWaitingByte] = FramesWaiting();
            pendingReply_ = frameCountReply_.data();
            pendingLength_ = frameCountReply_.size();
            break;
        case kControl:
            if (bytes[2] == 1) {
                framesDone_ = 0;
                exposureStart_ = Now();
            }
            break;
        case kExposure:
            if (bytes[1] != 2) return kIoError;
            // The exposure under way is cut short; the next one has the new time.
            exposureWord_ = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
            exposureStart_ = Now();
            heldCurrent_ = false;
            break;
        case kFrameRequest:
            PrepareTransfer(bytes[2]);
            break;
        default:
            break;
    }
    return kOk;
}

void MightexModel::PrepareTransfer(int count) {
    sent_ = 0;
    transferLength_ = 0;
    if (count < 1) return;
    if (!pinnedCount_) {
        Expose();
        // Asking for more frames than are waiting still sends them all; the count just stops at
        // zero.
        framesDone_ = std::max(0, framesDone_ - count);
    }
    if (faults_.framesUntilStop >= 0) {
        // With a stop after 10 frames and 8 sent, a request for 4 yields 2, and later ones yield
        // nothing.
        count = static_cast<int>(std::min<long long>(count, std::max(0LL, faults_.framesUntilStop - framesSent_)));
    }
    if (count == 0) return;
    if (blockSeconds_ > 0.0) transferStart_ = Now();
    framesSent_ += count;
    // Only requests that send something get here, so empty ones do not use up a rotated transfer.
    const int rotate = transfers_++ < faults_.rotatedTransfers ? faults_.rotateBlocks : 0;
    transferLength_ = static_cast<std::size_t>(count) * kFrameBytes;
    if (!scene_) {
        if (rotate != 0) arrivalShiftOnce_ = rotate;
        PrepareHeldFrame();
        return;
    }
    transfer_.resize(transferLength_);
    for (int k = 0; k < count; ++k) {
        RenderFrame(transfer_.data() + static_cast<std::size_t>(k) * kFrameBytes, k == 0 ? rotate : 0);
    }
}

void MightexModel::PrepareHeldFrame() {
    const int shift = arrivalShiftOnce_ != 0 ? arrivalShiftOnce_ : arrivalShift_;
    // Repeated requests reuse held_ as long as neither its content nor its shift has changed.
    if (heldCurrent_ && shift == heldShift_) return;
    std::array<std::uint8_t, kFrameBytes> frame = frame_;
    if (stampExposure_) PutWord(frame.data(), kExposureWord, exposureWord_);
    // Rotated right, so that the driver's left rotation by the same amount
    // gives the camera's frame back.
    std::rotate_copy(frame.begin(), frame.end() - 2 * kShiftWords * shift, frame.end(), held_.begin());
    heldShift_ = shift;
    heldCurrent_ = true;
}

void MightexModel::RenderFrame(std::uint8_t* out, int rotateBlocks) {
    words_.assign(kFrameWords, 0);
    const std::uint32_t number = frameNumber_++;
    for (int i = 0; i < kPixelFirst; ++i) words_[static_cast<std::size_t>(i)] = scene_->Dark(number, i);
    scene_->Render(ExposureMs(), number, words_.data() + kPixelFirst);
    // Written after the dark samples and pixels so that these cannot overwrite them. The frame
    // number keeps its low 16 bits.
    words_[kSecondWord] = static_cast<std::uint16_t>(number);
    words_[kExposureWord] = exposureWord_;
    const int shift = rotateBlocks * kShiftWords;
    for (int i = 0; i < kFrameWords; ++i) {
        // With a shift of 128, word 0 lands at position 128. Adding kFrameWords keeps the index
        // from going negative at the front.
        PutWord(out, i, words_[static_cast<std::size_t>((i - shift + kFrameWords) % kFrameWords)]);
    }
}

int MightexModel::Answer(int endpoint, std::span<std::uint8_t> buffer) {
    if (endpoint == kReplyEndpoint) {
        if (pendingReply_ == nullptr) return kTimedOut;
        std::memcpy(buffer.data(), pendingReply_, std::min(buffer.size(), pendingLength_));
        // Each reply is read once, and whatever did not fit the buffer is lost.
        pendingReply_ = nullptr;
        return kOk;
    }
    if (endpoint != kFrameEndpoint) return kIoError;
    if (sent_ >= transferLength_) return kTimedOut;
    const std::size_t length =
        std::min({buffer.size(), transferLength_ - sent_, static_cast<std::size_t>(kBlockBytes)});
    if (blockSeconds_ > 0.0) {
        // Rounds up to whole blocks: after 512 bytes sent, the next 512 are due two block times
        // after the request.
        const auto blocks = static_cast<double>((sent_ + length + kBlockBytes - 1) / kBlockBytes);
        // A timeout leaves sent_ alone, so the next read asks for the same bytes.
        if (!AwaitAnswer(transferStart_ + blocks * blockSeconds_)) return kTimedOut;
    }
    // memmove is the C library's copy; a memcpy of at most a block GCC
    // inlines as a rep movs, which costs several times as much per block.
    if (scene_) {
        std::memmove(buffer.data(), transfer_.data() + sent_, length);
    } else {
        // The remainder starts the same held frame over for each frame of a longer transfer.
        std::memmove(buffer.data(), held_.data() + sent_ % kFrameBytes, length);
    }
    sent_ += length;
    // The one-time rotation ends with its transfer, and later ones fall back to arrivalShift_.
    if (sent_ >= transferLength_) arrivalShiftOnce_ = 0;
    return kOk;
}

// Drops only the unfinished exchange; the exposure setting, the waiting frames and the running
// totals stay.
void MightexModel::Restart() {
    pendingReply_ = nullptr;
    sent_ = 0;
    transferLength_ = 0;
    arrivalShiftOnce_ = 0;
}

}  // namespace vexlo::models
