// The device models driven by the real drivers, with scenes, clocks and
// faults that the simulated instrument gives them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/drivers/AlphalasCamera.h"
#include "camera/drivers/MightexCamera.h"
#include "common/testing/CapturedOutput.h"
#include "common/testing/ScopedEnvironment.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/LineScene.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/DeviceModels/SimulatedInstrument.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/ScriptedTransport.h"
#include "stepper/drivers/QuintorStepper.h"

namespace {

using namespace vexlo::models;
using vexlo::platform::ScopedTransportProvider;
using vexlo::test::ManualClock;

// Two cells on a lamp, noise of amplitude 25 and a fixed seed. A test gives the same object to a
// model through SetScene and to Rendered, so it can work out on its own the frame the driver
// should deliver and ExpectPixels can compare the two without a tolerance. That holds only while
// the scene stays unchanged between the capture and the comparison.
std::shared_ptr<LineScene> Scene() {
    auto scene = std::make_shared<LineScene>();
    scene->noiseAmplitude = 25;
    scene->noiseSeed = 99;
    scene->cells = {{100, 199, 0.5}, {3000, 3647, 0.25}};
    return scene;
}

// The exposure scales the light and the frame number varies the noise, so both must be those of
// the captured frame or the comparison fails on noise alone.
std::vector<std::uint16_t> Rendered(const LineScene& scene, double exposureMs, std::uint32_t frame) {
    std::vector<std::uint16_t> pixels(LineScene::kPixels);
    scene.Render(exposureMs, frame, pixels.data());
    return pixels;
}

// The assertion ends this helper at the first differing pixel, which keeps a misaligned frame from
// printing thousands of failures; the calling test still goes on.
void ExpectPixels(const FrameRecord& record, const std::vector<std::uint16_t>& expected) {
    for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
        ASSERT_EQ(record.Pixels()[i], expected[static_cast<std::size_t>(i)]) << "pixel " << i;
    }
}

TEST(LineSceneTest, CellsDipTheLampWithinTheNoiseAndCountsClip) {
    const auto scene = Scene();
    const auto short_ = Rendered(*scene, 10.0, 0);
    // Pixels 0 and 1824 lie outside both cells, 150 in the first and 3100 in the second. The
    // tolerance is the noise amplitude of 25 plus half a count.
    for (const int x : {0, 150, 1824, 3100}) {
        EXPECT_NEAR(short_[static_cast<std::size_t>(x)], scene->Expected(x, 10.0), 25.5) << x;
    }
    // Taking 180 off both sides leaves the light itself: pixel 150 in the cell of depth 0.5 should
    // have about half of what pixel 250 beside it has.
    EXPECT_NEAR(scene->Expected(150, 10.0) - 180.0, 0.5 * (scene->Expected(250, 10.0) - 180.0), 300.0);
    EXPECT_EQ(Rendered(*scene, 10.0, 0), short_) << "the same frame number and seed give the same frame";
    EXPECT_NE(Rendered(*scene, 10.0, 1), short_);
    // A hundred times the exposure must stop at the largest 16-bit value; a count that wrapped
    // round would look like a dark pixel.
    EXPECT_EQ(Rendered(*scene, 1000.0, 0)[1824], 65535);
}

TEST(MightexModelTest, FramesAreCountedAtThePaceOfTheExposureAndComeFromTheScene) {
    ManualClock clock;
    // Listed ahead of the wanted camera, so a driver that took the first device instead of
    // matching the serial number would be caught.
    MightexModel other("OTHER", "LSC-3648M", 1, clock.Clock());
    MightexModel device("13-1208-042", "LSC-3648M", 2, clock.Clock());
    const auto scene = Scene();
    device.SetScene(scene);
    MightexFaults faults;
    // Only one transfer arrives rotated, by 5 blocks; the transfers after it are in order again.
    faults.rotateBlocks = 5;
    faults.rotatedTransfers = 1;
    device.SetFaults(faults);
    ScopedTransportProvider provider(MightexModel::Provider({&other, &device}));

    // The lambda returns the camera by unique_ptr so that it outlives the capture of what its
    // constructor prints.
    const auto [opened, found] =
        vexlo::test::CapturedStdout([] { return std::make_unique<MightexCamera>("13-1208-042"); });
    EXPECT_EQ(found, "Found LSC-3648M (SN: 13-1208-042)\n");
    MightexCamera& camera = *opened;
    ASSERT_EQ(camera.SetExposureTime(20.0), 0);
    int waiting = -1;
    ASSERT_EQ(camera.GetFrameBufferCount(&waiting), 0);
    EXPECT_EQ(waiting, 0);
    clock.Advance(0.065);
    ASSERT_EQ(camera.GetFrameBufferCount(&waiting), 0);
    EXPECT_EQ(waiting, 3) << "three exposures of 20 ms in 65 ms";
    // At 20 ms a frame, 100 s is time for 5000 frames, yet the count stays at 255.
    clock.Advance(100.0);
    ASSERT_EQ(camera.GetFrameBufferCount(&waiting), 0);
    EXPECT_EQ(waiting, 255);

    FrameRecord record;
    // The shift is static, not kept per camera. Starting it from 1 shows that the 5 read below was
    // found from the rotated transfer and not left by an earlier test.
    MightexCamera::SetFrameShift(1);
    ASSERT_EQ(camera.GetFrames(&record, 1), 0);
    EXPECT_EQ(MightexCamera::FrameShift(), 5) << "the first transfer arrived rotated";
    // The record holds the exposure in tenths of a millisecond, so 20.0 ms reads 200.
    EXPECT_EQ(record.values[FrameRecord::kExposure], 200);
    ExpectPixels(record, Rendered(*scene, 20.0, 0));
    // This transfer is not rotated although the shift found before was 5, so the driver has to
    // line it up afresh. The scene's frame 1 follows frame 0: waiting frames are handed out in
    // order.
    ASSERT_EQ(camera.GetFrames(&record, 1), 0);
    ExpectPixels(record, Rendered(*scene, 20.0, 1));
    ASSERT_EQ(camera.GetFrameBufferCount(&waiting), 0);
    // The clock has not moved since the count stood at 255, so the two frames taken are the whole
    // difference.
    EXPECT_EQ(waiting, 253);
}

// The length byte says how many parameter bytes follow; a command that
// declares none is refused without reading past what was written.
TEST(MightexModelTest, CommandsWithoutTheirParameterAreRefused) {
    MightexModel device("13-1208-042", "LSC-3648M", 1);
    for (const std::uint8_t command : {MightexProtocol::kControl, MightexProtocol::kFrameRequest}) {
        // A heap block of exactly two bytes lets a memory checker report a read of the missing
        // parameter, which spare room behind the bytes would hide.
        const auto written = std::make_unique<std::uint8_t[]>(2);
        written[0] = command;
        written[1] = 0x00;
        EXPECT_EQ(device.Write(MightexProtocol::kCommandEndpoint, written.get(), 2), vexlo::platform::kIoError)
            << "command 0x" << std::hex << int{command};
    }
}

// A USB camera is claimed by one connection at a time, as on the bus: a
// second one finds no device until the first lets go, so that a start on
// one thread never talks to a camera another thread is capturing from.
TEST(SimulatedDevicesTest, ACameraInUseIsNotOpenedAgain) {
    InstrumentDescription description;
    description.mightex.push_back({"13-1208-042", "LSC-3648M", {}, {}});
    description.alphalas.push_back({"ALPHALAS CCD", {}, {}, {}});
    SimulatedInstrument instrument(description, nullptr);
    using vexlo::platform::TransportKind;
    for (const vexlo::platform::TransportRequest& request :
         {vexlo::platform::TransportRequest{TransportKind::UsbNative, MightexProtocol::kAddress, 1},
          vexlo::platform::TransportRequest{TransportKind::Ftdi, "ALPHALAS CCD", 0}}) {
        auto first = instrument.Open(request);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(instrument.Open(request), nullptr) << request.address;
        // Destroying the connection is what frees the device; there is no separate close call.
        first.reset();
        EXPECT_NE(instrument.Open(request), nullptr) << request.address << " is free again";
    }
}

TEST(AlphalasModelTest, AnswersItsCommandsAndSendsFramesOfTheScene) {
    AlphalasModel device("-LA3648B", {1, 23, 0, 255, 10, 2, 3, 4});
    const auto scene = Scene();
    device.SetScene(scene);
    ScopedTransportProvider provider(device.Provider());

    // The constructor already talks to the camera: it writes one command byte and reads eight
    // bytes back, which are the first two exchanges checked below.
    AlphalasCamera camera("FT-LA3648");
    // Every exchange is recorded, reads with what they brought.
    ASSERT_GE(device.Exchanges().size(), 2u);
    EXPECT_TRUE(device.Exchanges()[0].out);
    EXPECT_EQ(device.Exchanges()[0].bytes, std::vector<std::uint8_t>{0xD2});
    EXPECT_FALSE(device.Exchanges()[1].out);
    EXPECT_EQ(device.Exchanges()[1].bytes, (std::vector<std::uint8_t>{1, 23, 0, 255, 10, 2, 3, 4}));
    EXPECT_EQ(device.Exchanges()[1].result, 0);
    std::string serial;
    ASSERT_EQ(camera.GetSerialNumber(serial), 0);
    // The eight bytes are written in decimal one after another without padding: 1, 23, 0, 255, 10,
    // 2, 3, 4.
    EXPECT_EQ(serial, "123025510234");
    ASSERT_EQ(camera.SetExposureTime(12.5), 0);
    EXPECT_EQ(device.ExposureMicroseconds(), 12500u);
    FrameRecord record;
    ASSERT_EQ(camera.GetNewFrames(&record, 1), 0);
    // This camera's record holds whole milliseconds, so 12.5 reads 12, while the pixels below
    // still match a rendering at the full 12.5 ms.
    EXPECT_EQ(record.values[FrameRecord::kExposure], 12);
    EXPECT_NEAR(record.values[FrameRecord::kLeadIn], 180, 25);
    ExpectPixels(record, Rendered(*scene, 12.5, 0));
}

// With a line rate the camera keeps a real one's clock: a frame comes one
// exposure after the frame command, and every byte takes 10 bits on the line.
TEST(AlphalasModelTest, AFrameComesAfterItsExposureAndItsBytesTakeTheirTimeOnTheLine) {
    ManualClock clock;
    AlphalasModel device("-LA3648B", {1, 2, 3, 4, 5, 6, 7, 8}, clock.Clock());
    device.SetLineRate(921600);
    // Ten bits at 921600 a second, about 10.85 microseconds a byte.
    const double byte = 10.0 / 921600.0;
    std::uint8_t reply[AlphalasModel::kFrameBytes] = {};
    const auto read = [&](std::size_t length) { return device.Read(0, reply, length); };

    // The four bytes after the command are the exposure in microseconds, highest byte first:
    // 0x00004E20 is 20000.
    const std::uint8_t exposure[] = {AlphalasProtocol::kExposure, 0x00, 0x00, 0x4E, 0x20};  // 20 ms
    ASSERT_EQ(device.Write(0, exposure, sizeof exposure), 0);
    EXPECT_EQ(read(1), vexlo::platform::kTimedOut) << "the acknowledge is still on the line";
    clock.Advance(byte);
    ASSERT_EQ(read(1), 0);
    EXPECT_EQ(reply[0], AlphalasProtocol::kAcknowledge);

    const std::uint8_t frame[] = {AlphalasProtocol::kFrame};
    ASSERT_EQ(device.Write(0, frame, 1), 0);
    clock.Advance(0.020);
    EXPECT_EQ(read(1), vexlo::platform::kTimedOut) << "exposed, the first byte is on its way";
    clock.Advance(byte);
    EXPECT_EQ(read(1), 0);
    const std::size_t rest = AlphalasModel::kFrameBytes - 1;
    // The first byte has been read, so this brings all but one of the rest. The read that times
    // out must leave the bytes that did arrive in place, since the next one asks for the full rest
    // again.
    clock.Advance(static_cast<double>(rest - 1) * byte);
    EXPECT_EQ(read(rest), vexlo::platform::kTimedOut) << "one byte short of the frame's 80 ms on the line";
    clock.Advance(byte);
    EXPECT_EQ(read(rest), 0);
}

// A read waits for bytes on their way as a serial read does: within its
// read wait, or within the allowance a frame read adds for the exposure.
TEST(AlphalasModelTest, AReadWaitsForAFrameWithinItsWaitOrItsAllowance) {
    // No clock is passed here: the waits are real time, measured below with steady_clock.
    AlphalasModel device("-LA3648B");
    // A frame that takes 80 ms at 921600 takes about 6 ms at this rate, so with the 100 ms
    // exposure it fits well within the 300 ms allowance.
    device.SetLineRate(12000000);
    device.SetReadWait(20);
    const std::uint8_t exposure[] = {AlphalasProtocol::kExposure, 0x00, 0x01, 0x86, 0xA0};  // 100 ms
    std::uint8_t reply[AlphalasModel::kFrameBytes] = {};
    ASSERT_EQ(device.Write(0, exposure, sizeof exposure), 0);
    ASSERT_EQ(device.Read(0, reply, 1), 0) << "an acknowledge is within any read's wait";
    const std::uint8_t frame[] = {AlphalasProtocol::kFrame};
    // Taken before the frame command, so the time measured includes the whole exposure. Only a
    // lower bound is checked, because a busy machine can make the read later but not earlier.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(device.Write(0, frame, 1), 0);
    // Giving up after 20 ms does not cancel the frame; the next read receives it without a new
    // command.
    EXPECT_EQ(device.Read(0, reply, sizeof reply), vexlo::platform::kTimedOut) << "the exposure outlasts the wait";
    EXPECT_EQ(device.ReadAllowing(0, reply, sizeof reply, std::chrono::milliseconds(300)), 0);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 0.100);
}

// The simulated line runs at the rate the connection sets as it opens
// (VEXLO_FTDI_BAUD or the default), unless the description gives the camera one.
TEST(SimulatedDevicesTest, AnAlphalasLineRunsAtTheConnectionsRateUnlessTheDescriptionSetsOne) {
    struct Case {
        const char* variable;  // null: unset
        std::optional<int> described;
        int rate;
    };
    // In turn: nothing set gives the default, the variable replaces the default, and the
    // description wins over the variable.
    const Case cases[] = {
        {nullptr, std::nullopt, 921600}, {"115200", std::nullopt, 115200}, {"115200", 3000000, 3000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        InstrumentDescription description;
        description.alphalas.push_back({"-LA3648B", {}, {}, {}, c.described});
        SimulatedInstrument instrument(description, nullptr);
        // Must be in place before Open, which is when the rate is read.
        const vexlo::test::ScopedEnvironment baud("VEXLO_FTDI_BAUD", c.variable);
        const auto opened = instrument.Open({vexlo::platform::TransportKind::Ftdi, "-LA3648B", 0});
        const auto* camera = dynamic_cast<const AlphalasModel*>(opened.get());
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->LineRate(), c.rate);
    }
}

// With a block time each 512-byte block of a frame transfer comes that long
// after the one before, counted from the request.
TEST(MightexModelTest, AFrameTransferTakesItsBlocksTimeOnTheBus) {
    ManualClock clock;
    MightexModel device("SN-1", "LSC-3648M", 1, clock.Clock());
    device.SetBlockTime(125e-6);
    device.SetFramesWaiting(1);
    const std::uint8_t request[] = {MightexProtocol::kFrameRequest, 0x01, 0x01, 0x00};
    ASSERT_EQ(device.Write(MightexProtocol::kCommandEndpoint, request, sizeof request), 0);
    std::uint8_t block[MightexProtocol::kBlockBytes] = {};
    const auto read = [&] { return device.Read(MightexProtocol::kFrameEndpoint, block, sizeof block); };
    EXPECT_EQ(read(), vexlo::platform::kTimedOut);
    clock.Advance(125e-6);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), vexlo::platform::kTimedOut) << "the second block is on its way";
    // With the one before, 15 block times have now passed since the request, so the remaining
    // blocks can be read with the clock standing still.
    clock.Advance(14 * 125e-6);
    for (int k = 2; k <= MightexProtocol::kBlocksPerFrame; ++k) EXPECT_EQ(read(), 0) << "block " << k;
}

TEST(QuintorModelTest, RampsToTheVelocityLimitWhileEngagedAndReportsMoving) {
    ManualClock clock;
    QuintorModel device("wheel", 6400.0, clock.Clock());
    ScopedTransportProvider provider(device.Provider());

    QuintorStepper stepper("wheel");
    EXPECT_FALSE(stepper.IsMoving(0));
    stepper.SetVelocityLimit(0, 3200.0);
    EXPECT_EQ(stepper.GetVelocityLimit(0), 3200.0);
    stepper.Engage(0);
    EXPECT_TRUE(device.Engaged());
    clock.Advance(0.25);
    // The ramp is 6400 per second each second, so 0.25 s gives 1600 and the limit of 3200 is
    // reached after 0.5 s. These values are exact in binary, hence the comparison without a
    // tolerance.
    EXPECT_EQ(stepper.GetVelocity(0), 1600.0);
    EXPECT_TRUE(stepper.IsMoving(0));
    clock.Advance(1.0);
    EXPECT_EQ(stepper.GetVelocity(0), 3200.0) << "not beyond the limit";
    stepper.Disengage(0);
    clock.Advance(0.25);
    // Disengaging ramps down at the same rate instead of stopping at once: 3200 less 0.25 s of
    // 6400.
    EXPECT_EQ(stepper.GetVelocity(0), 1600.0);
    // Four times what the last 1600 needs; the velocity has to rest at zero and not run on below
    // it.
    clock.Advance(1.0);
    EXPECT_FALSE(stepper.IsMoving(0));
}

}  // namespace
