/*
 * Drives the Alphalas driver against a scripted device and compares the exact bytes it sends and
 * the values it returns. A provider has to be installed before the camera is constructed, because
 * the constructor opens the device and talks to it at once. Written then collects what the script
 * received, for comparison with the expected commands. Replies and failures queued on the script
 * are answered ahead of its own. The fixture in the second half starts from a camera that is
 * already open, with the opening commands cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/drivers/AlphalasCamera.h"
#include "camera/drivers/CameraResults.h"
#include "camera/drivers/tests/UntouchedRecords.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/testing/ScriptedTransport.h"

namespace {

using vexlo::models::AlphalasModel;
using vexlo::models::DeviceModel;
using vexlo::platform::ScopedTransportProvider;
using vexlo::platform::TransportKind;
using vexlo::platform::TransportRequest;

using Bytes = std::vector<int>;

const Bytes kSerialCommand{0xD2};
const Bytes kFrameCommand{0xC6};
// Sent in this order after the two serial queries. The last command carries the starting exposure,
// 0x00002710 = 10000 microseconds, the 10.0 ms the driver reports before another time is set.
const std::vector<Bytes> kSetUp{
    {0xC9, 0x01}, {0xC3, 0x00}, {0xC2, 0x00, 0x00, 0x00, 0x01}, {0xC1, 0x00, 0x00, 0x27, 0x10}};
const std::array<std::uint8_t, 8> kSerial{1, 23, 0, 255, 10, 2, 3, 4};
constexpr const char* kConnection = "XY0123456789ABCDEFGH";
// What the driver asks for when given kConnection: XY dropped, 14 characters kept, EFGH cut off
// and B added. The script is found under this text, so both constants must change together.
constexpr const char* kDeviceText = "0123456789ABCDB";

// Everything goes to the one FTDI channel, so only the bytes tell commands apart.
std::vector<Bytes> Written(const DeviceModel& transport) {
    std::vector<Bytes> written;
    for (const auto& packet : transport.Written()) {
        EXPECT_EQ(packet.endpoint, 0);
        written.emplace_back(packet.bytes.begin(), packet.bytes.end());
    }
    return written;
}

// ---------------------------------------------------------------- construction

TEST(AlphalasConstructionTest, DeviceTextIsUpTo14CharactersFromPosition2ThenB) {
    // The last two rows have fewer than 14 characters to take: AB12 leaves 12 and gives 12B, XY
    // leaves nothing and gives B alone.
    const std::pair<const char*, const char*> cases[] = {
        {"XY0123456789ABCDEFGH", "0123456789ABCDB"},
        {"XY0123456789ABCD", "0123456789ABCDB"},
        {"AB12", "12B"},
        {"XY", "B"},
    };
    for (const auto& [connection, deviceText] : cases) {
        SCOPED_TRACE(connection);
        std::vector<TransportRequest> requests;
        ScopedTransportProvider provider([&requests](const TransportRequest& request) {
            requests.push_back(request);
            return std::shared_ptr<vexlo::platform::Transport>();
        });
        AlphalasCamera camera(connection);  // no device: closed, no error
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, TransportKind::Ftdi);
        EXPECT_EQ(requests[0].address, deviceText);
    }
}

// Two characters are the least the driver takes: XY leaves an empty rest, while in a shorter text
// position 2 lies past the end. The error must come before a transport is requested.
TEST(AlphalasConstructionTest, ConnectionShorterThanTwoCharactersRaisesOutOfRangeBeforeOpening) {
    int opens = 0;
    ScopedTransportProvider provider([&opens](const TransportRequest&) {
        ++opens;
        return std::shared_ptr<vexlo::platform::Transport>();
    });
    EXPECT_THROW(AlphalasCamera(""), std::out_of_range);
    EXPECT_THROW(AlphalasCamera("X"), std::out_of_range);
    EXPECT_EQ(opens, 0);
}

TEST(AlphalasConstructionTest, QueriesTheSerialTwiceThenSetsTheCameraUp) {
    AlphalasModel script(kDeviceText, kSerial);
    ScopedTransportProvider provider(script.Provider());
    AlphalasCamera camera(kConnection);
    std::vector<Bytes> expected{kSerialCommand, kSerialCommand};
    expected.insert(expected.end(), kSetUp.begin(), kSetUp.end());
    EXPECT_EQ(Written(script), expected);
    EXPECT_TRUE(script.Connected());
    double exposure = 0.0;
    EXPECT_EQ(camera.GetExposureTime(&exposure), 0);
    EXPECT_EQ(exposure, 10.0);
}

// The constructor throws if either query fails, and must let go of the connection. A query counts
// as written even when the write fails, so the first case expects one command. The last case
// queues a good reply first, which moves the failure to the second query and changes the message.
TEST(AlphalasConstructionTest, CameraThatDoesNotAnswerRaisesInvalidArgument) {
    struct Case {
        const char* name;
        std::function<void(DeviceModel&)> setUp;
        const char* message;
        std::size_t written;
    };
    const Case cases[] = {
        {"first query cannot be sent", [](DeviceModel& t) { t.FailWrites(1, vexlo::platform::kIoError); },
         "Device not available!", 1},
        {"first reply missing", [](DeviceModel& t) { t.QueueReadFailure(0, vexlo::platform::kTimedOut); },
         "Device not available!", 1},
        {"second reply missing",
         [](DeviceModel& t) {
             t.QueueRead(0, {kSerial.begin(), kSerial.end()});
             t.QueueReadFailure(0, vexlo::platform::kTimedOut);
         },
         "Serial number not available!", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlphalasModel script(kDeviceText, kSerial);
        c.setUp(script);
        ScopedTransportProvider provider(script.Provider());
        try {
            AlphalasCamera camera(kConnection);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(Written(script), std::vector<Bytes>(c.written, kSerialCommand));
        EXPECT_FALSE(script.Connected());
    }
}

// No provider is installed, so the camera comes up closed. Exposure time and frame count are
// answered by the driver itself, and the refused 20.0 must not replace the stored 10.0. The serial
// text keeps its old content, where the Mightex driver empties it.
TEST(AlphalasConstructionTest, ClosedCameraStillReportsOneFrameButTransfersNone) {
    AlphalasCamera camera(kConnection);
    std::string serial = "kept";
    int count = 0;
    double exposure = 0.0;
    auto records = UntouchedRecords(1);
    std::vector<std::uint8_t> buffer(AlphalasCamera::kFrameBytes);

    EXPECT_EQ(camera.ResetDevice(), -1);
    EXPECT_EQ(camera.GetSerialNumber(serial), -1);
    EXPECT_EQ(serial, "kept");
    EXPECT_EQ(camera.SetExposureTime(20.0), -1);
    EXPECT_EQ(camera.GetExposureTime(&exposure), 0);
    EXPECT_EQ(exposure, 10.0);
    EXPECT_EQ(camera.GetFrameBufferCount(&count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(camera.GetFrames(records.data(), 1), 1);
    EXPECT_EQ(camera.GetNewFrames(records.data(), 1), 1);
    EXPECT_EQ(camera.ReadFrames(buffer.data(), 1), 1);
    EXPECT_TRUE(Untouched(records));
}

// ---------------------------------------------------------------- an open camera

class AlphalasCameraTest : public testing::Test {
protected:
    // The camera opens in the initializer list, so what is cleared here is the opening traffic and
    // a test sees just its own commands.
    AlphalasCameraTest() : provider_(script_.Provider()), camera_(kConnection) { Transport().ClearWritten(); }

    DeviceModel& Transport() { return script_; }

    double StoredExposure() {
        double ms = 0.0;
        camera_.GetExposureTime(&ms);
        return ms;
    }

    // Order matters: the provider must be in place before the camera opens, and the script must
    // outlive both. Members are destroyed in reverse.
    AlphalasModel script_{kDeviceText, kSerial};
    ScopedTransportProvider provider_;
    AlphalasCamera camera_;
};

// The bytes 1, 23, 0, 255, 10, 2, 3, 4 are run together without padding or separators. Because the
// text is appended, a caller reusing a string must clear it first; a failed query appends nothing.
TEST_F(AlphalasCameraTest, SerialNumberAppendsTheDecimalFormOfEachByte) {
    std::string serial;
    EXPECT_EQ(camera_.GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, "123025510234");
    serial = "SN ";
    EXPECT_EQ(camera_.GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, "SN 123025510234");
    EXPECT_EQ(Written(Transport()), (std::vector<Bytes>{kSerialCommand, kSerialCommand}));

    Transport().QueueReadFailure(0, vexlo::platform::kTimedOut);
    serial = "SN ";
    EXPECT_EQ(camera_.GetSerialNumber(serial), vexlo::platform::kTimedOut);
    EXPECT_EQ(serial, "SN ");
}

TEST_F(AlphalasCameraTest, ExposureIsSentInMicrosecondsBigEndian) {
    struct Case {
        double ms;
        Bytes value;
    };
    const Case cases[] = {
        {2.5, {0x00, 0x00, 0x09, 0xC4}},         {10.0, {0x00, 0x00, 0x27, 0x10}},
        {0.0, {0x00, 0x00, 0x00, 0x00}},         {1.0009, {0x00, 0x00, 0x03, 0xE8}},
        {4294967.295, {0xFF, 0xFF, 0xFF, 0xFF}}, {16909.060, {0x01, 0x02, 0x03, 0x04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        Transport().ClearWritten();
        EXPECT_EQ(camera_.SetExposureTime(c.ms), 0);
        Bytes command{0xC1};
        command.insert(command.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(Written(Transport()), (std::vector<Bytes>{command}));
        EXPECT_EQ(StoredExposure(), c.ms);
    }
}

// The new time is stored even if the camera did not confirm it, so after a failure the driver's
// time and the camera's may differ.
TEST_F(AlphalasCameraTest, ExposureWithoutAcknowledgeFailsButIsStored) {
    vexlo::models::AlphalasFaults faults;
    faults.acknowledgeExposure = false;
    script_.SetFaults(faults);
    EXPECT_EQ(camera_.SetExposureTime(2.5), 1);
    EXPECT_EQ(StoredExposure(), 2.5);

    script_.SetFaults({});
    Transport().QueueReadFailure(0, vexlo::platform::kIoError);
    EXPECT_NE(camera_.SetExposureTime(3.5), 0);
    EXPECT_EQ(StoredExposure(), 3.5);
}

// Frames are fetched one at a time, so three records cost three commands and three reads.
// GetNewFrames sends nothing extra for waiting here.
TEST_F(AlphalasCameraTest, OneFrameCommandAndOneReadPerRecord) {
    for (const int count : {1, 3}) {
        for (const bool waitForNew : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << (waitForNew ? " new" : ""));
            Transport().ClearWritten();
            const int readsBefore = Transport().ReadCount(0);
            auto records = UntouchedRecords(count);
            const int result =
                waitForNew ? camera_.GetNewFrames(records.data(), count) : camera_.GetFrames(records.data(), count);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Written(Transport()), std::vector<Bytes>(static_cast<std::size_t>(count), kFrameCommand));
            EXPECT_EQ(Transport().ReadCount(0) - readsBefore, count);
            for (const auto& record : records) EXPECT_EQ(record.values[FrameRecord::kOne], 1);
        }
    }
}

// The result is 1 whatever the cause. In the last case the first frame arrives intact, yet its
// record must stay untouched too: conversion may start only when both frames are in.
TEST_F(AlphalasCameraTest, FailedTransferIsNotRetriedAndLeavesEveryRecord) {
    const std::vector<std::uint8_t> frame(AlphalasCamera::kFrameBytes);
    struct Case {
        const char* name;
        int count;
        std::function<void(DeviceModel&)> setUp;
        std::size_t frameCommands;
    };
    const Case cases[] = {
        {"command fails", 1, [](DeviceModel& t) { t.FailWrites(1, vexlo::platform::kIoError); }, 1},
        {"frame missing", 1, [](DeviceModel& t) { t.QueueReadFailure(0, vexlo::platform::kTimedOut); }, 1},
        {"second frame missing", 2,
         [&frame](DeviceModel& t) {
             t.QueueRead(0, frame);
             t.QueueReadFailure(0, vexlo::platform::kTimedOut);
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transport().ClearWritten();
        c.setUp(Transport());
        auto records = UntouchedRecords(c.count);
        EXPECT_EQ(camera_.GetFrames(records.data(), c.count), 1);
        EXPECT_EQ(Written(Transport()), std::vector<Bytes>(c.frameCommands, kFrameCommand));
        EXPECT_TRUE(Untouched(records));
    }
}

TEST_F(AlphalasCameraTest, ConversionReadsBigEndianValuesIntoEveryPosition) {
    std::vector<std::uint16_t> values(AlphalasModel::kFrameValues);
    // Values 0 to 12 add up to 78 + 256 x 12 = 3150, so the sample average is 242 after integer
    // division. The multiples of 256 put weight in the high byte, where swapped bytes would show.
    for (int i = 0; i < 13; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(256 * (i % 3) + i);
    // These 19 values add up to 19 x 4660 + 7 x 418 + 30 = 91496, which gives the lead-in 4815.
    for (int i = 13; i < 32; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x1234 + 7 * i + i % 4);
    for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
        values[static_cast<std::size_t>(32 + i)] = static_cast<std::uint16_t>(i * 17);
    }
    // 65535 counts as saturated, 65534 does not. Replacing these three raises the pixel sum from
    // 113086176 to 113186781, a mean of 31027.
    values[32] = 65535;
    values[32 + 3647] = 65535;
    values[32 + 2000] = 65534;
    for (std::size_t i = 0; i < values.size(); ++i) script_.SetValue(static_cast<int>(i), values[i]);

    // The record takes the whole milliseconds of the stored time, cut and not rounded, so 0.9
    // gives 0.
    for (const auto& [exposure, whole] : {std::pair{12.34, 12}, std::pair{0.9, 0}, std::pair{10.0, 10}}) {
        SCOPED_TRACE(exposure);
        ASSERT_EQ(camera_.SetExposureTime(exposure), 0);
        auto records = UntouchedRecords(1);
        ASSERT_EQ(camera_.GetFrames(records.data(), 1), 0);
        const auto& record = records[0].values;
        EXPECT_EQ(record[FrameRecord::kExposure], whole);
        EXPECT_EQ(record[FrameRecord::kSecondWord], -1);
        EXPECT_EQ(record[FrameRecord::kSaturated], 2);
        EXPECT_EQ(record[FrameRecord::kSampleAverage], 3150 / 13);
        EXPECT_EQ(record[FrameRecord::kLeadIn], 91496 / 19);
        EXPECT_EQ(record[FrameRecord::kOne], 1);
        for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
            ASSERT_EQ(record[static_cast<std::size_t>(FrameRecord::kPixels + i)],
                      values[static_cast<std::size_t>(32 + i)])
                << i;
        }
        EXPECT_EQ(record[FrameRecord::kPixelCountPos], 3648);
        EXPECT_EQ(record[FrameRecord::kPixelMean], 113186781 / 3648);
    }
}

// The pixel sum is at its largest here, 3648 x 65535 = 239071680, which still fits a signed 32-bit
// integer. Values read as signed would average -1.
TEST_F(AlphalasCameraTest, ConversionOfAFullScaleFrame) {
    for (int i = 0; i < AlphalasModel::kFrameValues; ++i) script_.SetValue(i, 0xFFFF);
    auto records = UntouchedRecords(1);
    ASSERT_EQ(camera_.GetFrames(records.data(), 1), 0);
    const auto& record = records[0].values;
    EXPECT_EQ(record[FrameRecord::kSaturated], 3648);
    EXPECT_EQ(record[FrameRecord::kSampleAverage], 65535);
    EXPECT_EQ(record[FrameRecord::kLeadIn], 65535);
    EXPECT_EQ(record[FrameRecord::kPixelMean], 65535);
}

}  // namespace
