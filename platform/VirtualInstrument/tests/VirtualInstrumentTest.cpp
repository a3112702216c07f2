// The virtual devices driven by the real drivers: what the bench relies on.

#include "platform/VirtualInstrument/VirtualInstrument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "camera/drivers/AlphalasCamera.h"
#include "camera/drivers/MightexCamera.h"
#include "platform/VirtualInstrument/VirtualPhidgetsBoard.h"
#include "stepper/drivers/PhidgetsStepper.h"
#include "stepper/drivers/QuintorStepper.h"

namespace {

using vexlo::instrument::LineScene;
using vexlo::instrument::VirtualInstrument;

// Rendering depends only on the cells, the exposure and the frame number, so this repeats exactly
// the pixels the device sent.
std::vector<std::uint16_t> Expected(const LineScene& scene, double exposureMs, std::uint32_t frame) {
    std::vector<std::uint16_t> pixels;
    scene.Render(exposureMs, frame, pixels);
    return pixels;
}

void ExpectPixels(const FrameRecord& record, const std::vector<std::uint16_t>& expected) {
    for (int i = 0; i < FrameRecord::kPixelCount; ++i) {
        ASSERT_EQ(record.Pixels()[i], expected[static_cast<std::size_t>(i)]) << "pixel " << i;
    }
}

TEST(VirtualInstrumentTest, MightexCameraIsFoundByItsSerialNumberAndRealignsARotatedFrame) {
    VirtualInstrument instrument;
    // A second camera with the same name comes first, so the driver has to go by the serial number
    // and not take instance 1.
    instrument.AddMightexCamera("LSC-3648M", "OTHER");
    auto device = instrument.AddMightexCamera("LSC-3648M", "13-1208-042");
    // Five blocks rotate the first frame by 640 words; the device then clears the setting.
    device->MisalignNextTransfer(5);
    instrument.Install();

    // The constructor prints the line, so the capture has to begin before the camera is made.
    testing::internal::CaptureStdout();
    MightexCamera camera("13-1208-042");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Found LSC-3648M (SN: 13-1208-042)\n");
    ASSERT_EQ(camera.SetExposureTime(20.0), 0);
    EXPECT_EQ(device->ExposureMs(), 20.0);

    FrameRecord record;
    ASSERT_EQ(camera.GetNewFrames(&record, 1), 0);
    EXPECT_EQ(MightexCamera::FrameShift(), 5);
    // The frame carries the exposure in tenths of a millisecond: 20.0 ms is 200.
    EXPECT_EQ(record.values[FrameRecord::kExposure], 200);
    EXPECT_EQ(record.values[FrameRecord::kSampleAverage], LineScene::kDarkLevel);
    ExpectPixels(record, Expected(*instrument.Scene(), 20.0, 0));

    // This frame is sent unrotated, so it shows that the shift found before does not spoil an
    // aligned one.
    ASSERT_EQ(camera.GetNewFrames(&record, 1), 0);
    ExpectPixels(record, Expected(*instrument.Scene(), 20.0, 1));
}

TEST(VirtualInstrumentTest, AlphalasCameraAnswersItsCommandsAndSendsBigEndianFrames) {
    VirtualInstrument instrument;
    // The lookup compares whole texts, so the driver, given "FT-LA3648" below, must arrive at
    // exactly this one.
    instrument.AddAlphalasCamera("-LA3648B", {1, 23, 0, 255, 10, 2, 3, 4});
    instrument.Install();

    AlphalasCamera camera("FT-LA3648");
    std::string serial;
    ASSERT_EQ(camera.GetSerialNumber(serial), 0);
    // Each byte is written in decimal without padding: 1, 23, 0, 255, 10, 2, 3, 4.
    EXPECT_EQ(serial, "123025510234");
    EXPECT_EQ(camera.SetExposureTime(12.5), 0);
    EXPECT_NE(camera.SetExposureTime(0.0), 0) << "the camera does not acknowledge no light at all";

    ASSERT_EQ(camera.SetExposureTime(12.5), 0);
    FrameRecord record;
    ASSERT_EQ(camera.GetNewFrames(&record, 1), 0);
    // The record holds whole milliseconds, so 12.5 becomes 12, while the pixels still follow the
    // full 12.5.
    EXPECT_EQ(record.values[FrameRecord::kExposure], 12);
    EXPECT_EQ(record.values[FrameRecord::kLeadIn], LineScene::kDarkLevel);
    ExpectPixels(record, Expected(*instrument.Scene(), 12.5, 0));
}

TEST(VirtualInstrumentTest, QuintorControllerRampsToItsVelocityLimitWhenEngaged) {
    VirtualInstrument instrument;
    auto device = instrument.AddQuintorController("wheel");
    instrument.Install();

    QuintorStepper stepper("wheel");
    // The controller starts disengaged with a limit of 0, so there is no velocity to report.
    EXPECT_FALSE(stepper.IsMoving(0));
    stepper.SetVelocityLimit(0, 3200.0);
    EXPECT_EQ(stepper.GetVelocityLimit(0), 3200.0);
    stepper.Engage(0);
    EXPECT_TRUE(device->Engaged());
    // Sleeping at least 20 ms lets the ramp reach 128 or more, well clear of the zero that
    // truncation gives just after the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(stepper.GetVelocity(0), 0.0);
    EXPECT_TRUE(stepper.IsMoving(0));
    stepper.Disengage(0);
    // The engaged flag drops at once while the velocity still ramps down, so rest is not expected
    // here.
    EXPECT_FALSE(device->Engaged());
}

TEST(VirtualInstrumentTest, PhidgetsBoardTravelsToTheTargetAndStops) {
    // Declared before the stepper, so the board exists when the driver looks for its serial number
    // and outlives the driver.
    vexlo::instrument::VirtualPhidgetsBoard board(52001, 2);
    PhidgetsStepper stepper("52001");
    ASSERT_EQ(stepper.GetMotorCount(), 2);
    // The board's own range is 0 to 4000000; the driver takes off the middle, 2000000.
    EXPECT_EQ(stepper.GetPositionMin(1), -2000000);
    EXPECT_EQ(stepper.GetPositionMax(1), 2000000);

    stepper.SetAcceleration(1, 50000.0);
    stepper.SetVelocityLimit(1, 8000.0);
    // Ramping to 8000 takes 0.16 s and 640 steps, as does braking, and the 1920 steps between take
    // 0.24 s. The move needs about 0.56 s, or some 56 advances, far below the bound of 1000.
    stepper.SetTargetPosition(1, -3200);
    stepper.Engage(1);
    int steps = 0;
    // The first advance comes before the first question, so the motor is under way when IsMoving
    // is asked. The step bound keeps a motor that never arrives from hanging the test.
    for (board.Advance(0.01); stepper.IsMoving(1) && steps < 1000; ++steps) board.Advance(0.01);
    EXPECT_LT(steps, 1000);
    EXPECT_EQ(stepper.GetCurrentPosition(1), -3200);
    EXPECT_EQ(stepper.GetVelocity(1), 0.0);
    EXPECT_EQ(stepper.GetCurrentPosition(0), 0) << "the other motor stays where it was";
}

}  // namespace
