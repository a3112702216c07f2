#include "camera/drivers/AlphalasCamera.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "camera/drivers/CameraResults.h"
#include "camera/drivers/FrameConversion.h"
#include "camera/drivers/FrameWait.h"
#include "common/DeviceSearchLog.h"
#include "protocols/AlphalasProtocol.h"

using namespace AlphalasProtocol;

AlphalasCamera::AlphalasCamera(std::string connectionValue) {
    frameBufferCount_ = 1;
    const std::string device = connectionValue.substr(2, 14) + "B";
    if (OpenConnection(device) == 0) {
        if (!Open()) throw std::invalid_argument("Device not available!");
        if (QuerySerial(serial_.data()) != 0) throw std::invalid_argument("Device not available!");
        std::string serial;
        if (GetSerialNumber(serial) != 0) throw std::invalid_argument("Serial number not available!");
    } else {
        LogDeviceNotFound("Alphalas camera", connectionValue,
                          "no FTDI chip with serial number " + device.substr(0, device.size() - 1) +
                              " (channel B) on the bus (VEXLO_LOG=debug names the chips there)");
    }
    if (Open()) {
        std::uint8_t frameLength[] = {kFrameLength, 0x01};
        SendSetup(frameLength, sizeof frameLength);
        transferOffset_ = 0;
        transferLength_ = kFrameBytes;
    }
    if (Open()) {
        std::uint8_t command[] = {kSetupC3, 0x00};
        SendSetup(command, sizeof command);
    }
    if (Open()) {
        std::uint8_t command[] = {kSetupC2, 0x00, 0x00, 0x00, 0x01};
        SendSetup(command, sizeof command);
    }
    exposure_ = 10.0;
    if (Open()) {
        std::uint8_t command[] = {kExposure, 0x00, 0x00, 0x27, 0x10};
        SendSetup(command, sizeof command);
    }
    exposure_ = 10.0;
}

AlphalasCamera::~AlphalasCamera() {
    if (Open()) CloseConnection();
}

int AlphalasCamera::ResetDevice() { return Open() ? FtdiComms::ResetDevice() : -1; }

// Appends each byte in decimal without padding or separator, so bytes 7, 0, 255 add "70255"; text
// already in serial is kept.
int AlphalasCamera::GetSerialNumber(std::string& serial) {
    if (!Open()) return -1;
    std::uint8_t reply[kSerialBytes] = {};
    const int result = QuerySerial(reply);
    if (result != 0) return result;
    for (const std::uint8_t byte : reply) {
        serial += std::to_string(byte);
    }
    return 0;
}

int AlphalasCamera::SetExposureTime(double milliseconds) {
    if (!Open()) return -1;
    const double microseconds = milliseconds * kExposureUnitsPerMs;
    // Written as a negated range so that NaN, which fails both comparisons, is refused along with
    // negative and too large values before the cast.
    if (!(microseconds >= 0.0 && microseconds < kExposureUnitsLimit)) return CameraResults::kExposureOutOfRange;
    const auto value = static_cast<std::uint32_t>(microseconds);
    // Most significant byte first: a value of 2500 (0x09C4) is sent as 00 00 09 C4.
    std::uint8_t command[] = {kExposure, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                              static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    std::uint8_t reply = 0;
    const int result = QueryDevice(command, sizeof command, &reply, 1);
    exposure_ = milliseconds;
    // OR with 1 makes the result nonzero even when the exchange returned 0 but the reply was not
    // the acknowledgement.
    return reply == kAcknowledge ? result : result | 1;
}

int AlphalasCamera::GetExposureTime(double* milliseconds) {
    *milliseconds = exposure_;
    return 0;
}

int AlphalasCamera::GetFrameBufferCount(int* count) {
    *count = frameBufferCount_;
    return 0;
}

// Several records take one exchange each; they are converted only when all
// frames arrived, so a failure leaves every record as it was.
int AlphalasCamera::GetFrames(FrameRecord* records, int count) {
    return FrameConversion::TransferFrames(
        records, count, kFrameBytes, transfer_,
        [this](std::uint8_t* buffer, int frames) { return ReadFrames(buffer, frames); },
        [this](const std::uint8_t* raw, FrameRecord& record) { ConvertFrame(raw, record); });
}

int AlphalasCamera::GetNewFrames(FrameRecord* records, int count) { return GetFrames(records, count); }

// A closed connection fails the request itself, so that the device library
// can say which connection the capture went to.
int AlphalasCamera::ReadFrames(std::uint8_t* buffer, int count) {
    if (count < 1) return CameraResults::kNoFrames;
    for (int k = 0; k < count; ++k) {
        std::uint8_t request = kFrame;
        std::uint8_t* frame = buffer + static_cast<std::size_t>(k) * kFrameBytes + transferOffset_;
        // The camera exposes before it sends, so the frame may take longer than its bytes need.
        const auto allowance = std::chrono::ceil<std::chrono::milliseconds>(FrameWaitLimit(exposure_));
        // A frame is exactly its length: a byte behind it means the stream
        // is shifted, and the frame may have begun with stray bytes.
        if (WriteDevice(&request, 1) != 0 ||
            ReadDeviceAllowing(frame, static_cast<unsigned>(transferLength_), allowance) != 0 ||
            CheckReplyEnded() != 0) {
            return CameraResults::kNoFrames;
        }
    }
    return 0;
}

int AlphalasCamera::QuerySerial(std::uint8_t* reply) {
    std::uint8_t command = kSerialNumber;
    return QueryDevice(&command, 1, reply, kSerialBytes);
}

// Set-up commands answer one byte that tells nothing the driver uses.
void AlphalasCamera::SendSetup(std::uint8_t* command, unsigned length) {
    std::uint8_t reply = 0;
    QueryDevice(command, length, &reply, 1);
}

void AlphalasCamera::ConvertFrame(const std::uint8_t* raw, FrameRecord& record) const {
    using FrameConversion::BigEndianSample;
    auto& values = record.values;
    // The cast drops the fraction, so 10.7 ms is recorded as 10.
    values[FrameRecord::kExposure] = static_cast<std::int32_t>(exposure_);
    values[FrameRecord::kSecondWord] = -1;
    values[FrameRecord::kOne] = 1;
    values[FrameRecord::kSampleAverage] = FrameConversion::Average(raw, kSampleFirst, kSampleCount, BigEndianSample);
    values[FrameRecord::kLeadIn] = FrameConversion::Average(raw, kLeadInFirst, kLeadInCount, BigEndianSample);
    // kPixelFirst counts 16-bit samples, hence the factor 2 to reach its byte.
    FrameConversion::ConvertBigEndianPixels(raw + 2 * kPixelFirst, record);
}
