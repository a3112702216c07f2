#include "camera/drivers/MightexCamera.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "camera/drivers/CameraResults.h"
#include "camera/drivers/FrameConversion.h"
#include "camera/drivers/FrameWait.h"
#include "common/DeviceSearchLog.h"
#include "common/PluginMessages.h"
#include "common/SerialNumbers.h"
#include "protocols/MightexProtocol.h"

namespace {

using namespace MightexProtocol;

constexpr int kSearchedInstances = 5;
constexpr int kTransferAttempts = 3;

// A text of a reply ends at its first zero byte or at the end of the reply.
std::string TextAt(const std::uint8_t* reply, int length, int from) {
    const auto* begin = reply + from;
    return std::string(begin, std::find(begin, reply + length, std::uint8_t{0}));
}

// index counts 16-bit words, not bytes: index 3 reads bytes 6 and 7.
int Word(const std::uint8_t* frame, int index) { return FrameConversion::LittleEndianSample(frame, index); }

// Expects an aligned frame. The five values set here and the pixels, saturated count, pixel count
// and mean set by ConvertLittleEndianPixels fill all 3656 positions, so nothing of a reused record
// remains.
void ConvertFrame(const std::uint8_t* raw, FrameRecord& record) {
    using FrameConversion::LittleEndianSample;
    auto& values = record.values;
    values[FrameRecord::kExposure] = Word(raw, kExposureWord);
    values[FrameRecord::kSecondWord] = Word(raw, kSecondWord);
    values[FrameRecord::kOne] = 1;
    values[FrameRecord::kSampleAverage] = FrameConversion::Average(raw, kSampleFirst, kSampleCount, LittleEndianSample);
    std::int32_t leadIn = 0;
    for (int k = 0; k < kLeadInPairs; ++k) {
        // The first word of a pair weighs 256 times the second: words 1 and 2 give 258.
        leadIn += Word(raw, 2 * k) * 256 + Word(raw, 2 * k + 1);
    }
    values[FrameRecord::kLeadIn] = leadIn / kLeadInPairs;
    FrameConversion::ConvertLittleEndianPixels(raw + 2 * kPixelFirst, record);
}

// The exposure command's value: the time in 0.1 ms units, truncated; only
// times below 6553.6 ms are sent.
int ExposureWordOf(double milliseconds) { return static_cast<int>(milliseconds * kExposureUnitsPerMs); }

using Clock = std::chrono::steady_clock;

// Once an exposure since the restart has passed, the count is asked again
// this often: a hundredth of the exposure, within bounds, so that a frame
// late from the camera costs little time and the polls little processor.
Clock::duration FramePollPause(double exposureMs) {
    const std::chrono::duration<double, std::milli> pause(std::clamp(exposureMs / 100.0, 0.1, 2.0));
    return std::chrono::duration_cast<Clock::duration>(pause);
}

}  // namespace

std::atomic<int> MightexCamera::frameShift_{1};

int MightexCamera::FrameShift() { return frameShift_; }

void MightexCamera::SetFrameShift(int shift) {
    if (shift >= 1 && shift < kShifts) frameShift_ = shift;
}

MightexCamera::MightexCamera(std::string wantedSerial) {
    char address[10];
    std::snprintf(address, sizeof address, "%04d:%04d", kVendor, kProduct);
    std::vector<std::string> seen;  // the serial numbers of the other cameras
    for (int instance = 1; instance <= kSearchedInstances; ++instance) {
        if (OpenConnection(address, instance) != 0) continue;
        if (Open()) QueryDeviceInfo(deviceInfo_.data());
        std::string serial;
        // A device that does not answer is never the configured camera, even
        // for an empty Connection.
        const bool answered = GetSerialNumber(serial) == 0;
        if (answered && SameSerialNumber(serial, wantedSerial)) {
            PrintMessage("Found %s (SN: %s)\n",
                         TextAt(deviceInfo_.data(), MightexProtocol::kDeviceInfoBytes, kNameOffset).c_str(),
                         TextAt(deviceInfo_.data(), MightexProtocol::kDeviceInfoBytes, kSerialOffset).c_str());
            break;
        }
        seen.push_back(answered ? serial : "one that did not answer");
        CloseConnection();
    }
    if (!Open()) {
        std::string reason = "none of the " + std::to_string(seen.size()) + " cameras " + address +
                             " it could open on the bus has this serial";
        for (std::size_t i = 0; i < seen.size(); ++i) reason += (i == 0 ? ": " : ", ") + seen[i];
        LogDeviceNotFound("Mightex camera", wantedSerial, reason);
    }
    if (Open()) SendControl(0);
    exposure_ = 10.0;
    if (Open()) SendExposure(static_cast<std::uint16_t>(ExposureWordOf(exposure_)));
    exposure_ = 10.0;
}

MightexCamera::~MightexCamera() {
    if (Open()) CloseConnection();
}

// The qualified name selects the connection's reset; unqualified, the call would come back to this
// override without end.
int MightexCamera::ResetDevice() { return Open() ? UsbNativeComms::ResetDevice() : -1; }

int MightexCamera::GetSerialNumber(std::string& serial) {
    serial.clear();
    if (!Open()) return -1;
    std::uint8_t reply[MightexProtocol::kDeviceInfoBytes] = {};
    const int result = QueryDeviceInfo(reply);
    if (result == 0) serial = TextAt(reply, MightexProtocol::kDeviceInfoBytes, kSerialOffset);
    return result;
}

int MightexCamera::SetExposureTime(double milliseconds) {
    if (!Open()) return -1;
    // The camera takes 0.1 ms units in 16 bits; anything else would wrap.
    const double tenths = milliseconds * kExposureUnitsPerMs;
    if (!(tenths >= 0.0 && tenths < kExposureUnitsLimit)) return CameraResults::kExposureOutOfRange;
    const int result = SendExposure(static_cast<std::uint16_t>(ExposureWordOf(milliseconds)));
    exposure_ = milliseconds;
    return result;
}

int MightexCamera::GetExposureTime(double* milliseconds) {
    *milliseconds = exposure_;
    return 0;
}

// A closed connection fails the query itself with -1, so that the device
// library can say which connection the capture went to.
int MightexCamera::GetFrameBufferCount(int* count) {
    *count = 0;
    std::uint8_t command[] = {kFrameCount, 0x01, 0x00};
    std::uint8_t reply[kFrameCountBytes] = {};
    const int result = QueryDevice(command, sizeof command, outEndpoint_, reply, sizeof reply, inEndpoint_);
    if (result == 0) *count = reply[kFramesWaitingByte];
    return result;
}

int MightexCamera::GetFrames(FrameRecord* records, int count) {
    // Alignment takes place within the read, so ConvertFrame gets the first frame already rotated
    // into place.
    return FrameConversion::TransferFrames(
        records, count, MightexProtocol::kFrameBytes, transfer_,
        [this](std::uint8_t* buffer, int frames) { return ReadFrames(buffer, frames); }, ConvertFrame);
}

int MightexCamera::GetNewFrames(FrameRecord* records, int count) {
    if (!Open() || count < 1) return CameraResults::kNoFrames;
    // Frames are checked against the exposure the driver holds: a camera
    // that missed it gets it again, ahead of the restart, so the frame
    // asked for has it.
    if (exposureUnsent_) SendExposure(static_cast<std::uint16_t>(ExposureWordOf(exposure_)));
    const Clock::time_point restart = Clock::now();
    SendControl(1);
    if (Open()) SendControl(0);
    // No frame can be there before one exposure since the restart: after a
    // first look the wait sleeps until then, then asks at short intervals.
    // The clock is read only once the frames are not there at the first look.
    std::optional<Clock::time_point> deadline;
    for (;;) {
        if (!Open()) return CameraResults::kNoFrames;
        int waiting = 0;
        const int result = GetFrameBufferCount(&waiting);
        if (result != 0) return result;
        if (waiting >= count) break;
        const auto now = Clock::now();
        if (!deadline) {
            deadline = now + std::chrono::duration_cast<Clock::duration>(FrameWaitLimit(exposure_));
            // The camera exposes for the word it was sent, in 0.1 ms.
            const auto exposed =
                restart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
                              std::max(ExposureWordOf(exposure_), 0) / kExposureUnitsPerMs));
            std::this_thread::sleep_until(std::min(exposed, *deadline));
            continue;
        }
        if (now >= *deadline) return CameraResults::kNoFrameInTime;
        std::this_thread::sleep_until(std::min(now + FramePollPause(exposure_), *deadline));
    }
    return GetFrames(records, count);
}

int MightexCamera::ReadFrames(std::uint8_t* buffer, int count) {
    if (!Open() || count < 1) return CameraResults::kNoFrames;
    std::uint8_t request[] = {kFrameRequest, 0x01, static_cast<std::uint8_t>(count & 0xFF), 0x00};
    // Widened before multiplying, so that a large count cannot overflow an int.
    const long long blocks = static_cast<long long>(count) * MightexProtocol::kBlocksPerFrame;
    // Each attempt sends a new request and fills the buffer from block 0 again, so blocks of a
    // broken attempt are never joined to those of the next.
    for (int attempt = 0; attempt < kTransferAttempts; ++attempt) {
        if (WriteDevice(request, sizeof request, outEndpoint_) != 0) continue;
        long long block = 0;
        while (block < blocks && ReadDevice(buffer + block * MightexProtocol::kBlockBytes, MightexProtocol::kBlockBytes,
                                            inEndpoint_ + 1) == 0) {
            ++block;
        }
        if (block < blocks) continue;
        // Only transfer failures are repeated; a complete transfer that cannot be aligned ends the
        // call.
        return AlignFirstFrame(buffer) ? 0 : CameraResults::kNoFrames;
    }
    return CameraResults::kNoFrames;
}

int MightexCamera::QueryDeviceInfo(std::uint8_t* reply) {
    std::uint8_t command[] = {kDeviceInfo, 0x01, 0x00, 0x00};
    return QueryDevice(command, sizeof command, outEndpoint_, reply, MightexProtocol::kDeviceInfoBytes, inEndpoint_);
}

int MightexCamera::SendExposure(std::uint16_t word) {
    std::uint8_t command[] = {kExposure, 0x02, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    const int result = WriteDevice(command, sizeof command, outEndpoint_);
    exposureUnsent_ = result != 0;
    return result;
}

int MightexCamera::SendControl(std::uint8_t value) {
    std::uint8_t command[] = {kControl, 0x01, value, 0x00};
    return WriteDevice(command, sizeof command, outEndpoint_);
}

// The camera sends the exposure word in a fixed place near the end of the
// frame; where it turns up tells how far the transfer started into the frame.
// It is the word the camera was sent, so any exposure time that was sent
// can align, also one that is no whole number of tenths.
bool MightexCamera::AlignFirstFrame(std::uint8_t* frame) {
    const int expected = ExposureWordOf(exposure_);
    // A frame already in place is left untouched, and so is the shared shift.
    if (Word(frame, kExposureWord) == expected) return true;
    const int lastShift = frameShift_;
    // Begins after the last successful shift, wraps round and tries that shift last: from 28 the
    // order is 29, then 1 up to 28.
    for (int c = 1; c <= kShifts; ++c) {
        const int shift = (lastShift + c) % kShifts;
        // Shift 0 was tested above, and its end of 0 would make the reads below start before the
        // frame.
        if (shift == 0) continue;
        const int end = kShiftWords * shift;
        // The two zero words must follow as well, which makes it less likely that a pixel equal to
        // the exposure value passes for it. With 128-word shifts, shift 2 has the exposure at word
        // 249 and the zeros at 250 and 251.
        if (Word(frame, end - 7) == expected && Word(frame, end - 6) == 0 && Word(frame, end - 5) == 0) {
            // Moves the words ahead of end behind the rest, which puts the exposure word seventh
            // from the end of the frame.
            std::rotate(frame, frame + 2 * end, frame + MightexProtocol::kFrameBytes);
            frameShift_ = shift;
            return true;
        }
    }
    return false;
}
