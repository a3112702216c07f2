/*
 * Checks the Mightex driver against a camera model instead of hardware: finding by serial number,
 * command bytes, retries, realignment of rotated frames, conversion to records and the wait for
 * new frames. A scoped provider hands the model to the driver as its connection, so it must be in
 * place before the camera is constructed, and the model must outlive the camera. Tests set the
 * model's frame, replies and faults, call the driver, then compare packets written, blocks read
 * and records filled. The frame shift is static and outlives a camera, so the fixture sets it back
 * to 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/drivers/CameraResults.h"
#include "camera/drivers/MightexCamera.h"
#include "camera/drivers/tests/UntouchedRecords.h"
#include "common/testing/CapturedOutput.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/testing/ScriptedTransport.h"

namespace {

using vexlo::models::DeviceModel;
using vexlo::models::MightexModel;
using vexlo::platform::ScopedTransportProvider;
using vexlo::platform::TransportProvider;
using vexlo::platform::TransportRequest;

using Packet = std::pair<int, std::vector<int>>;

// The camera as it opens, with what it printed on finding its device.
std::pair<std::unique_ptr<MightexCamera>, std::string> Opened(const std::string& connection) {
    return vexlo::test::CapturedStdout([&] { return std::make_unique<MightexCamera>(connection); });
}

const Packet kDeviceInfo{1, {0x21, 0x01, 0x00, 0x00}};
const Packet kFrameCount{1, {0x33, 0x01, 0x00}};
const Packet kControlOn{1, {0x30, 0x01, 0x01, 0x00}};
const Packet kControlOff{1, {0x30, 0x01, 0x00, 0x00}};
// The word counts tenths of a millisecond: the 10.0 ms a new camera starts with become 100, or
// 0x0064, high byte first.
const Packet kExposure100{1, {0x31, 0x02, 0x00, 0x64}};

// Packets hold ints, so the frame count can stand between the braces without a narrowing
// conversion.
Packet FrameRequest(int frames) { return {1, {0x34, 0x01, frames, 0x00}}; }

// Turns the model's record into pairs that compare directly with the packets above. The record
// grows until ClearWritten, so a test of a single call clears it first.
std::vector<Packet> Written(const DeviceModel& transport) {
    std::vector<Packet> packets;
    for (const auto& packet : transport.Written()) {
        packets.push_back({packet.endpoint, std::vector<int>(packet.bytes.begin(), packet.bytes.end())});
    }
    return packets;
}

std::uint16_t BufferWord(const std::vector<std::uint8_t>& buffer, int index) {
    const auto at = static_cast<std::size_t>(index) * 2;
    // Frame words come low byte first, unlike the exposure command: bytes 0x64, 0x00 give 100.
    return static_cast<std::uint16_t>(buffer[at] | buffer[at + 1] << 8);
}

// Every word differs from its index only where a test sets it.
void FillWithIndexes(MightexModel& script) {
    // With word i holding i, the first word of a realigned buffer tells how far it moved: 640
    // means 5 x 128 words.
    for (int i = 0; i < MightexModel::kFrameWords; ++i) script.SetWord(i, static_cast<std::uint16_t>(i));
}

// ---------------------------------------------------------------- finding

// Records which device instances the driver asked for.
TransportProvider Recording(TransportProvider provider, std::vector<int>& instances) {
    // The vector is captured by reference, so it has to be declared before the scoped provider
    // that uses it. The instance is noted before the inner provider is asked, which records
    // instances without a camera too.
    return [provider = std::move(provider), &instances](const TransportRequest& request) {
        instances.push_back(request.instance);
        return provider(request);
    };
}

// The plug-in upper-cases the Connection; the camera may report lower case.
TEST(MightexFindingTest, ClosesMismatchedCamerasAndKeepsTheOneWithTheSerialInAnyCase) {
    // Instances 1 and 3 stay empty, so the search has to go on past a gap as well as past a camera
    // with another serial number.
    MightexModel other("SN-0007", "LINE-A", 2);
    MightexModel wanted("sn-0042", "LINE-B", 4);
    std::vector<int> instances;
    ScopedTransportProvider provider(Recording(MightexModel::Provider({&other, &wanted}), instances));

    const auto [camera, found] = Opened("SN-0042");
    EXPECT_EQ(found, "Found LINE-B (SN: sn-0042)\n");

    // Instance 5 is missing because the search ends at the match.
    EXPECT_EQ(instances, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(other.Connected());
    // A camera that is tried gets the information query twice. The rejected one gets nothing
    // further, so its exposure is left alone; only the match is sent command 0x30 and the default
    // exposure.
    EXPECT_EQ(Written(other), (std::vector<Packet>{kDeviceInfo, kDeviceInfo}));
    EXPECT_TRUE(wanted.Connected());
    EXPECT_EQ(Written(wanted), (std::vector<Packet>{kDeviceInfo, kDeviceInfo, kControlOff, kExposure100}));
    EXPECT_EQ(wanted.ReadCount(0x81), 2);
    double exposure = 0.0;
    EXPECT_EQ(camera->GetExposureTime(&exposure), 0);
    EXPECT_EQ(exposure, 10.0);
}

TEST(MightexFindingTest, WithoutAMatchingAnsweringCameraNothingOpensAndNothingIsPrinted) {
    struct Case {
        const char* name;
        std::string connection;
        std::vector<std::string> serials;  // at instances 1, 2, ...
        bool answers = true;
    };
    // The whole serial number has to match: SN-004 is only the start of SN-0042, and SN-00421 goes
    // beyond it. In the last case an unanswered query would leave an empty serial number, equal to
    // the empty connection, so a failed query must not count as a match.
    const Case cases[] = {
        {"no camera", "SN-0042", {}},          {"five others", "SN-0042", {"A", "B", "C", "D", "E"}},
        {"empty connection", "", {"SN-0042"}}, {"prefix", "SN-004", {"SN-0042"}},
        {"longer", "SN-00421", {"SN-0042"}},   {"empty connection, silent camera", "", {""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<MightexModel>> scripts;
        std::vector<MightexModel*> cameras;
        for (std::size_t i = 0; i < c.serials.size(); ++i) {
            scripts.push_back(std::make_unique<MightexModel>(c.serials[i], "LINE", static_cast<int>(i) + 1));
            cameras.push_back(scripts.back().get());
            if (!c.answers) {
                // One failure for each of the two queries sent while opening, so the camera never
                // answers.
                scripts.back()->QueueReadFailure(0x81, vexlo::platform::kTimedOut);
                scripts.back()->QueueReadFailure(0x81, vexlo::platform::kTimedOut);
            }
        }
        std::vector<int> instances;
        ScopedTransportProvider provider(Recording(MightexModel::Provider(cameras), instances));

        const auto [camera, found] = Opened(c.connection);
        EXPECT_EQ(found, "");

        EXPECT_EQ(instances, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(camera->ResetDevice(), -1);
        for (const auto& script : scripts) {
            EXPECT_FALSE(script->Connected());
            // The silent camera shows that the second query goes out even when the first had no
            // reply.
            EXPECT_EQ(Written(*script), (std::vector<Packet>{kDeviceInfo, kDeviceInfo}));
        }
    }
}

TEST(MightexFindingTest, ClosedCameraAnswersWithoutTheDevice) {
    MightexCamera camera("SN-0042");
    // The starting values differ from the expected ones, so an output the driver forgot to write
    // would show.
    std::string serial = "left over";
    int count = 7;
    double exposure = 0.0;
    auto records = UntouchedRecords(1);
    std::vector<std::uint8_t> buffer(MightexCamera::kFrameBytes);

    EXPECT_EQ(camera.ResetDevice(), -1);
    EXPECT_EQ(camera.GetSerialNumber(serial), -1);
    EXPECT_EQ(serial, "");
    EXPECT_EQ(camera.SetExposureTime(20.0), -1);
    // The exposure comes from the driver's own copy, so it can be read without a device. The
    // refused 20.0 has not replaced the initial 10.0.
    EXPECT_EQ(camera.GetExposureTime(&exposure), 0);
    EXPECT_EQ(exposure, 10.0);
    EXPECT_EQ(camera.GetFrameBufferCount(&count), -1);
    EXPECT_EQ(count, 0);
    // The frame calls answer 1 where the calls above answer -1, so a caller has to test for
    // non-zero rather than for a negative result.
    EXPECT_EQ(camera.GetFrames(records.data(), 1), 1);
    EXPECT_EQ(camera.GetNewFrames(records.data(), 1), 1);
    EXPECT_EQ(camera.ReadFrames(buffer.data(), 1), 1);
    EXPECT_TRUE(Untouched(records));
}

TEST(MightexFindingTest, TextsEndAtTheEndOfTheReplyWithoutAZeroByte) {
    // The 28 characters run to the last of the reply's 45 bytes, which leaves no room for a zero.
    // The text has to end at the reply's length; a search for a zero would read past it.
    const std::string serial = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";  // fills bytes 17 to 44
    MightexModel script(serial, "NAME");
    ScopedTransportProvider provider(script.Provider());
    const auto [camera, found] = Opened(serial);
    EXPECT_EQ(found, "Found NAME (SN: " + serial + ")\n");
    EXPECT_TRUE(script.Connected());
}

// ---------------------------------------------------------------- an open camera

class MightexCameraTest : public testing::Test {
protected:
    MightexCameraTest() : provider_(script_.Provider()) {
        // The camera opens in the body, once the provider is installed, and the packets of opening
        // are then dropped so that tests see their own calls alone.
        camera_ = Opened("SN-0042").first;
        Transport().ClearWritten();
        // The shift belongs to the process, not to the camera, so a value found by an earlier test
        // would change the order of the search in this one.
        MightexCamera::SetFrameShift(1);
        script_.SetFramesWaiting(1);
    }

    DeviceModel& Transport() { return script_; }
    MightexCamera& Camera() { return *camera_; }

    // The order of these members matters: the provider is made from the model, and destruction
    // runs backwards, so the camera closes before the provider and the model go.
    MightexModel script_{"SN-0042"};
    ScopedTransportProvider provider_;
    std::unique_ptr<MightexCamera> camera_;
};

TEST_F(MightexCameraTest, SerialNumberIsQueriedAgainAndReplacesTheText) {
    std::string serial = "left over";
    EXPECT_EQ(Camera().GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, "SN-0042");
    EXPECT_EQ(Written(Transport()), (std::vector<Packet>{kDeviceInfo}));

    // A failed query passes on the transport's error code and empties the text, so the serial
    // number read before cannot pass for a new answer.
    Transport().QueueReadFailure(0x81, vexlo::platform::kIoError);
    EXPECT_EQ(Camera().GetSerialNumber(serial), vexlo::platform::kIoError);
    EXPECT_EQ(serial, "");
}

TEST_F(MightexCameraTest, FrameCountIsReplyByteTwoUnsigned) {
    // 200 sets the top bit of the byte; read as signed it would come out as -56.
    script_.SetFramesWaiting(200);
    int count = 0;
    EXPECT_EQ(Camera().GetFrameBufferCount(&count), 0);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(Written(Transport()), (std::vector<Packet>{kFrameCount}));

    Transport().QueueReadFailure(0x81, vexlo::platform::kTimedOut);
    EXPECT_EQ(Camera().GetFrameBufferCount(&count), vexlo::platform::kTimedOut);
    EXPECT_EQ(count, 0);
}

TEST_F(MightexCameraTest, ExposureIsSentInTenthsHighByteFirstAndStoredUnchanged) {
    struct Case {
        double ms;
        int hi, lo;
    };
    // The word is ten times the time with the fraction cut off, not rounded: 12.34 ms gives 123
    // (0x7B), 0.09 ms gives 0 and 6553.59 ms still gives 65535. 25.6 ms gives 256 and so shows the
    // byte order. The stored time keeps its full precision.
    const Case cases[] = {{12.34, 0x00, 0x7B}, {12.3, 0x00, 0x7B},   {0.0, 0x00, 0x00},    {0.09, 0x00, 0x00},
                          {25.6, 0x01, 0x00},  {6553.5, 0xFF, 0xFF}, {6553.59, 0xFF, 0xFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        Transport().ClearWritten();
        EXPECT_EQ(Camera().SetExposureTime(c.ms), 0);
        EXPECT_EQ(Written(Transport()), (std::vector<Packet>{{1, {0x31, 0x02, c.hi, c.lo}}}));
        double stored = 0.0;
        Camera().GetExposureTime(&stored);
        EXPECT_EQ(stored, c.ms);
        EXPECT_EQ(script_.ExposureWord(), c.hi << 8 | c.lo);
    }

    // The time is stored even when the write fails, so after an error the stored time and the word
    // the camera holds can differ.
    Transport().FailWrites(1, vexlo::platform::kIoError);
    EXPECT_EQ(Camera().SetExposureTime(4.5), vexlo::platform::kIoError);
    double stored = 0.0;
    Camera().GetExposureTime(&stored);
    EXPECT_EQ(stored, 4.5);
}

// ---------------------------------------------------------------- frames

TEST_F(MightexCameraTest, OneRequestThenFifteenBlocksPerFrameFromEndpoint0x82) {
    FillWithIndexes(script_);
    for (const int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        Transport().ClearWritten();
        // The read count runs on over the model's life and ClearWritten is not relied on to reset
        // it, so the difference is compared.
        const int readsBefore = Transport().ReadCount(0x82);
        auto records = UntouchedRecords(count);
        EXPECT_EQ(Camera().GetFrames(records.data(), count), 0);
        EXPECT_EQ(Written(Transport()), (std::vector<Packet>{FrameRequest(count)}));
        // A frame of 7680 bytes takes 15 blocks of 512, and one request covers all the frames.
        EXPECT_EQ(Transport().ReadCount(0x82) - readsBefore, 15 * count);
        for (const auto& record : records) {
            // The image starts at word 32, so the last pixel, 3647, is word 3679.
            EXPECT_EQ(record.values[FrameRecord::kPixels + 3647], 3679);
            EXPECT_EQ(record.values[FrameRecord::kExposure], 100);
        }
    }
}

TEST_F(MightexCameraTest, FailedWritesAndReadsStartOverUpToThreeAttempts) {
    struct Case {
        const char* name;
        int failingWrites;
        std::vector<int> failingBlockReads;
        int result;
        int requests;
        int blockReads;
    };
    // Failed writes and failed reads use up the same three attempts. A failed write costs a
    // request but no block read; a failed read ends its attempt there. With blocks 14 and 15
    // failing, the first attempt reads 15 blocks, the second 1 and the third 15, which makes 31
    // reads for 3 requests.
    const Case cases[] = {
        {"one write", 1, {}, 0, 2, 15},
        {"two writes", 2, {}, 0, 3, 15},
        {"three writes", 3, {}, 1, 3, 0},
        {"mid-frame read", 0, {6}, 0, 2, 7 + 15},
        {"last block, then first block", 0, {14, 15}, 0, 3, 15 + 1 + 15},
        {"write, then read", 1, {0}, 0, 3, 1 + 15},
        {"a read in every attempt", 0, {0, 1, 2}, 1, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, because the failing reads are numbered from the start of its
        // life.
        MightexModel script("SN-1");
        FillWithIndexes(script);
        ScopedTransportProvider provider(script.Provider());
        const std::unique_ptr<MightexCamera> opened = Opened("SN-1").first;
        MightexCamera& camera = *opened;
        script.ClearWritten();
        // Set after opening, so the faults hit the frame requests and not the opening commands.
        script.FailWrites(c.failingWrites, vexlo::platform::kIoError);
        // Reads count from 1 over the camera's life; two device-information
        // replies came before the first block.
        vexlo::models::LinkFaults faults;
        // Block 0 is the third read, after the two information replies, hence + 3.
        for (const int block : c.failingBlockReads) faults.failingReads.push_back(block + 3);
        script.SetLinkFaults(faults);

        auto records = UntouchedRecords(1);
        EXPECT_EQ(camera.GetFrames(records.data(), 1), c.result);
        EXPECT_EQ(Written(script), std::vector<Packet>(static_cast<std::size_t>(c.requests), FrameRequest(1)));
        EXPECT_EQ(script.ReadCount(0x82), c.blockReads);
        if (c.result != 0) {
            EXPECT_TRUE(Untouched(records));
            continue;
        }
        // A new attempt fills the buffer from its start again.
        for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
            // Had a new attempt gone on behind the blocks of the broken one, the pixels would be
            // displaced by whole blocks of 256 words.
            ASSERT_EQ(records[0].values[static_cast<std::size_t>(FrameRecord::kPixels + i)], 32 + i) << i;
        }
    }
}

TEST_F(MightexCameraTest, AlignedFrameIsTakenWithoutLookingAtWords3834And3835) {
    MightexCamera::SetFrameShift(7);
    FillWithIndexes(script_);
    script_.SetWord(3834, 0xFFFF);
    script_.SetWord(3835, 0xFFFF);
    // Words 1017 to 1019 are made to look like the end of a frame, and shift 8 is the first one
    // tried after 7. Word 3833 already holds the exposure, so no search may start: the buffer
    // stays in place and the shared shift stays 7.
    script_.SetWord(8 * 128 - 7, 100);  // would pass as shift 8
    script_.SetWord(8 * 128 - 6, 0);
    script_.SetWord(8 * 128 - 5, 0);
    std::vector<std::uint8_t> buffer(MightexCamera::kFrameBytes);
    EXPECT_EQ(Camera().ReadFrames(buffer.data(), 1), 0);
    EXPECT_EQ(BufferWord(buffer, 0), 0);
    EXPECT_EQ(BufferWord(buffer, 3833), 100);
    EXPECT_EQ(BufferWord(buffer, 3834), 0xFFFF);
    EXPECT_EQ(MightexCamera::FrameShift(), 7);
}

TEST_F(MightexCameraTest, RealignmentTriesTheShiftsFollowingTheSharedValue) {
    struct Case {
        int shiftBefore;
        std::vector<int> matching;  // shifts whose end words fit the exposure
        int spoiled;                // fits the exposure but a following word is not 0 (0 = none)
        int accepted;
    };
    // The search starts one above the shared shift, goes from 29 on to 1 and tries the shared
    // shift last. From 10 it therefore meets 11 before 5, and 5 before 9; from 1 it meets 29
    // before 1. Shift 30 would be the whole frame of 3840 words.
    const Case cases[] = {
        {29, {1, 2}, 0, 1}, {29, {29}, 0, 29},  {1, {1, 2}, 0, 2},    {1, {1, 29}, 0, 29},
        {1, {1}, 0, 1},     {10, {5, 9}, 0, 5}, {10, {5, 11}, 0, 11}, {29, {3}, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift before " << c.shiftBefore << ", accepted " << c.accepted);
        MightexCamera::SetFrameShift(c.shiftBefore);
        // Filling again wipes the end words that the case before has set.
        FillWithIndexes(script_);
        // Without the stamp, word 3833 holds 3833 instead of the exposure 100, so the frame does
        // not pass as aligned and the search runs.
        script_.SetStampExposure(false);
        for (const int s : c.matching) {
            // A shift by s moves word 128s to the front, so word 128s - 7 lands on 3833, where the
            // exposure belongs, and the two words after it on 3834 and 3835, which have to be 0
            // here.
            script_.SetWord(128 * s - 7, 100);
            script_.SetWord(128 * s - 6, 0);
            script_.SetWord(128 * s - 5, 0);
        }
        if (c.spoiled != 0) {
            script_.SetWord(128 * c.spoiled - 7, 100);
            script_.SetWord(128 * c.spoiled - 6, 0);
            script_.SetWord(128 * c.spoiled - 5, 1);
        }
        std::vector<std::uint8_t> buffer(MightexCamera::kFrameBytes);
        EXPECT_EQ(Camera().ReadFrames(buffer.data(), 1), 0);
        EXPECT_EQ(MightexCamera::FrameShift(), c.accepted);
        EXPECT_EQ(BufferWord(buffer, 0), 128 * c.accepted);
    }
}

TEST_F(MightexCameraTest, RealignmentByShiftFiveStartsAtFormerWord640) {
    MightexCamera::SetFrameShift(4);
    FillWithIndexes(script_);
    script_.SetStampExposure(false);
    // Shift 5 moves the frame by 640 words, so its exposure word is found at 640 - 7 = 633.
    script_.SetWord(633, 100);
    script_.SetWord(634, 0);
    script_.SetWord(635, 0);
    std::vector<std::uint8_t> buffer(MightexCamera::kFrameBytes);
    EXPECT_EQ(Camera().ReadFrames(buffer.data(), 1), 0);
    EXPECT_EQ(MightexCamera::FrameShift(), 5);
    EXPECT_EQ(BufferWord(buffer, 0), 640);
    // The move is a rotation that loses nothing: the last word lands at 3839 - 640 = 3199, and the
    // former words 0 to 639 follow it.
    EXPECT_EQ(BufferWord(buffer, 3199), 3839);
    EXPECT_EQ(BufferWord(buffer, 3200), 0);
    EXPECT_EQ(BufferWord(buffer, 3839), 639);
}

TEST_F(MightexCameraTest, LateTransferIsRealignedIntoTheRecords) {
    FillWithIndexes(script_);
    // The search wants zeros behind the exposure word, where the fill has left 3834 and 3835.
    script_.SetWord(3834, 0);
    script_.SetWord(3835, 0);
    // Rotated right by 12 x 128 = 1536 words, the exposure word arrives at 3833 + 1536 - 3840 =
    // 1529, which is 1536 - 7, the place that shift 12 looks at.
    script_.SetArrivalShift(12);
    auto records = UntouchedRecords(1);
    EXPECT_EQ(Camera().GetFrames(records.data(), 1), 0);
    EXPECT_EQ(MightexCamera::FrameShift(), 12);
    EXPECT_EQ(records[0].values[FrameRecord::kExposure], 100);
    EXPECT_EQ(records[0].values[FrameRecord::kPixels], 32);
    EXPECT_EQ(records[0].values[FrameRecord::kPixels + 3647], 3679);
}

// The check compares with the word the camera was sent (12.34 ms: 123), not
// with ten times the stored time, which no 16-bit word ever equals.
TEST_F(MightexCameraTest, ExposureTimesBetweenTenthsAlignOnTheWordSent) {
    FillWithIndexes(script_);
    script_.SetWord(3834, 0);
    script_.SetWord(3835, 0);
    ASSERT_EQ(Camera().SetExposureTime(12.34), 0);
    for (const int arrivalShift : {0, 7}) {
        SCOPED_TRACE(arrivalShift);
        script_.SetArrivalShift(arrivalShift);
        auto records = UntouchedRecords(1);
        EXPECT_EQ(Camera().GetFrames(records.data(), 1), 0);
        EXPECT_EQ(records[0].values[FrameRecord::kExposure], 123);
        EXPECT_EQ(records[0].values[FrameRecord::kPixels], 32);
    }
    EXPECT_EQ(MightexCamera::FrameShift(), 7);
}

TEST_F(MightexCameraTest, UnmatchedFrameFailsAtOnceAndLeavesRecordsAndShift) {
    struct Case {
        const char* name;
        double exposure;
        bool stamped;
    };
    const Case cases[] = {
        {"exposure word missing", 10.0, false},
        {"exposure word missing, time between tenths", 12.34, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value other than the fixture's 1 shows that a search without a match leaves the shared
        // shift as it was.
        MightexCamera::SetFrameShift(3);
        ASSERT_EQ(Camera().SetExposureTime(c.exposure), 0);
        script_.SetStampExposure(c.stamped);
        Transport().ClearWritten();
        const int readsBefore = Transport().ReadCount(0x82);
        auto records = UntouchedRecords(1);
        EXPECT_EQ(Camera().GetFrames(records.data(), 1), 1);
        // One request and 15 blocks: a frame that arrived but cannot be aligned is not asked for
        // again, unlike one whose transfer failed.
        EXPECT_EQ(Written(Transport()), (std::vector<Packet>{FrameRequest(1)}));
        EXPECT_EQ(Transport().ReadCount(0x82) - readsBefore, 15);
        EXPECT_TRUE(Untouched(records));
        EXPECT_EQ(MightexCamera::FrameShift(), 3);
    }
}

TEST_F(MightexCameraTest, ConversionFillsEveryPosition) {
    // Words 2k = 1 and 2k + 1 = k ahead of the image; pixel i = i with a few
    // at and near saturation.
    for (int k = 0; k < 16; ++k) {
        script_.SetWord(2 * k, 1);
        script_.SetWord(2 * k + 1, static_cast<std::uint16_t>(k));
    }
    for (int i = 0; i < FrameRecord::kPixelCount; ++i) script_.SetWord(32 + i, static_cast<std::uint16_t>(i));
    // These go in after the loop, which would overwrite them. 65534 lies just below full scale and
    // must not count as saturated, so the count is 2.
    script_.SetWord(32 + 100, 65535);
    script_.SetWord(32 + 101, 65534);
    script_.SetWord(32 + 3647, 65535);
    script_.SetWord(3832, 0xBEEF);

    auto records = UntouchedRecords(1);
    ASSERT_EQ(Camera().GetFrames(records.data(), 1), 0);
    const auto& values = records[0].values;
    EXPECT_EQ(values[FrameRecord::kExposure], 100);
    EXPECT_EQ(values[FrameRecord::kSecondWord], 0xBEEF);
    EXPECT_EQ(values[FrameRecord::kSaturated], 2);
    // Words 16 to 28, thirteen of them, add up to 70 here: seven ones and the numbers 8 to 13,
    // which make 63. The division drops the fraction and gives 5.
    EXPECT_EQ(values[FrameRecord::kSampleAverage], 70 / 13);
    // Each pair counts as its first word times 256 plus its second. The 16 pairs add up to 4096 +
    // 120 = 4216, and a sixteenth of that is 263 without the fraction.
    EXPECT_EQ(values[FrameRecord::kLeadIn], (16 * 256 + 120) / 16);
    EXPECT_EQ(values[FrameRecord::kOne], 1);
    for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
        ASSERT_EQ(values[static_cast<std::size_t>(FrameRecord::kPixels + i)], script_.Word(32 + i)) << i;
    }
    EXPECT_EQ(values[FrameRecord::kPixelCountPos], 3648);
    // The numbers 0 to 3647 add up to 6652128, and the three changed pixels add 65435 + 65433 +
    // 61888 = 192756. The mean is cut to 1876.
    EXPECT_EQ(values[FrameRecord::kPixelMean], 6844884 / 3648);
}

TEST_F(MightexCameraTest, ConversionOfAFullScaleFrameReadsWordsUnsigned) {
    // Read as signed, these words would be -1 and the averages negative. The frame still passes as
    // aligned, since the model puts the exposure into word 3833 and the words after it are not
    // looked at.
    for (int i = 0; i < MightexModel::kFrameWords; ++i) script_.SetWord(i, 0xFFFF);
    auto records = UntouchedRecords(1);
    ASSERT_EQ(Camera().GetFrames(records.data(), 1), 0);
    const auto& values = records[0].values;
    EXPECT_EQ(values[FrameRecord::kSecondWord], 65535);
    EXPECT_EQ(values[FrameRecord::kSaturated], 3648);
    EXPECT_EQ(values[FrameRecord::kSampleAverage], 65535);
    EXPECT_EQ(values[FrameRecord::kLeadIn], 65535 * 256 + 65535);
    EXPECT_EQ(values[FrameRecord::kPixelMean], 65535);
}

// ---------------------------------------------------------------- waiting for frames

TEST_F(MightexCameraTest, NewFramesToggleCommand0x30ThenAskUntilEnoughWait) {
    struct Case {
        int count;
        std::vector<int> queuedCounts;  // answered first, then the script's count
        std::uint8_t scriptCount;
        int polls;
    };
    // More frames waiting than asked for will do, but fewer will not: with two wanted, the answers
    // 1 and 0 are passed over and the third query, answered 2, ends the wait.
    const Case cases[] = {{1, {}, 1, 1}, {1, {}, 9, 1}, {1, {0, 0}, 1, 3}, {2, {1, 0}, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", polls " << c.polls);
        Transport().ClearWritten();
        for (const int waiting : c.queuedCounts) {
            // Byte 2 of the reply carries the count.
            Transport().QueueRead(0x81, {0x01, 0x01, static_cast<std::uint8_t>(waiting)});
        }
        script_.SetFramesWaiting(c.scriptCount);
        auto records = UntouchedRecords(c.count);
        EXPECT_EQ(Camera().GetNewFrames(records.data(), c.count), 0);
        std::vector<Packet> expected{kControlOn, kControlOff};
        expected.insert(expected.end(), static_cast<std::size_t>(c.polls), kFrameCount);
        expected.push_back(FrameRequest(c.count));
        EXPECT_EQ(Written(Transport()), expected);
        // The last record is looked at because it is filled only when the whole batch has been
        // converted.
        EXPECT_EQ(records.back().values[FrameRecord::kOne], 1);
    }
}

// No frame can be there before one exposure since the restart: the wait
// sleeps through it and asks a few times, not thousands.
TEST_F(MightexCameraTest, WaitForNewFramesSleepsThroughTheExposureAndAsksAFewTimes) {
    // Long enough that a wait asking without a pause would go far beyond the ten queries allowed
    // below.
    constexpr double kExposureMs = 50.0;
    ASSERT_EQ(Camera().SetExposureTime(kExposureMs), 0);
    script_.SetFramesWaiting(std::nullopt);  // the camera exposes in real time
    Transport().ClearWritten();
    const auto begin = std::chrono::steady_clock::now();
    auto records = UntouchedRecords(1);
    ASSERT_EQ(Camera().GetNewFrames(records.data(), 1), 0);
    const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited.count(), kExposureMs);
    const auto written = Written(Transport());
    const auto queries = std::count(written.begin(), written.end(), kFrameCount);
    // One sufficient answer ends the wait, so a second query shows that the first found no frame
    // yet.
    EXPECT_GE(queries, 2);
    EXPECT_LE(queries, 10) << "asked " << queries << " times in one exposure of " << kExposureMs << " ms";
}

TEST_F(MightexCameraTest, WaitForNewFramesEndsWhenTheCountCannotBeHadOrNoFrameComes) {
    // The shortest exposure above zero, so the sleep through it adds next to nothing to the time
    // limit.
    ASSERT_EQ(Camera().SetExposureTime(0.1), 0);
    struct Case {
        const char* name;
        bool queryFails;
        int result;
    };
    // A failed query ends the wait with the transport's own code, while a camera that keeps
    // answering 0 ends it with a separate code at the time limit.
    const Case cases[] = {
        {"frame-count query fails", true, vexlo::platform::kIoError},
        {"no frame within the limit", false, CameraResults::kNoFrameInTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_.SetFramesWaiting(0);
        if (c.queryFails) Transport().QueueReadFailure(0x81, vexlo::platform::kIoError);
        Transport().SetRecording(false);  // the wait asks for half a second
        auto records = UntouchedRecords(1);
        EXPECT_EQ(Camera().GetNewFrames(records.data(), 1), c.result);
        // No block is read in either case: frames are fetched only after enough of them have been
        // reported.
        EXPECT_EQ(Transport().ReadCount(0x82), 0);
        EXPECT_TRUE(Untouched(records));
    }
}

}  // namespace
