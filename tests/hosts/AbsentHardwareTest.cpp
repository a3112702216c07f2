#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SimulatedHost.h"
#include "platform/testing/usb/EmulatedUsbBus.h"

// Hosts on a machine without the instrument and without a simulation: the
// connections go to a USB bus that umockdev emulates with nothing on it (so
// what is plugged into the machine does not matter), find nothing, and the
// plug-ins report absent devices with their own messages only.

namespace {

using namespace std::chrono_literals;
using vexlo::test::ScopedEnvironment;

std::string Example(const char* name) { return std::string(VEXLO_EXAMPLES_DIR) + "/" + name; }

class AbsentHardwareTest : public testing::Test {
protected:
    ScopedEnvironment simulation_{"VEXLO_SIMULATION", nullptr};
    // Created before any libusb context, as the transports make theirs at each open.
    vexlo::test::EmulatedUsbBus emptyBus_;
};

// The Alphalas camera throws only when it opens and then does not answer;
// unopened cameras of either kind leave the start quiet.
TEST_F(AbsentHardwareTest, CameraStartsQuietlyWithClosedCameras) {
    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(vexlo::test::CapturedStderr([&] { return vexlo::test::Start(*camera, Example("camera.cfg")); }),
              std::pair(std::make_pair(0, std::string()), std::string()));
    delete camera;
}

// The board is given up on after 2 s; the controller's motor is there and
// answers 0 without an exchange.
TEST_F(AbsentHardwareTest, StepperStartsWithTheQuintorMotorAndNoBoard) {
    StepperApi* stepper = vexlo::test::LoadStepper();
    ASSERT_NE(stepper, nullptr);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(vexlo::test::CapturedStderr([&] { return vexlo::test::Start(*stepper, Example("stepper.cfg")); }),
              std::pair(std::make_pair(0, std::string()), std::string()));
    // A hang bound: the 2 s wait for the board, 10 times over for two loaded
    // cores under the sanitizers.
    EXPECT_LE(std::chrono::steady_clock::now() - began, 20s);
    double velocity = 7.0;
    const auto [status, printed] = vexlo::test::CapturedStdout([&] { return stepper->GetVelocity(1, &velocity); });
    EXPECT_EQ(printed, "") << "an absent controller is not asked";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(velocity, 0.0);
}

// With VEXLO_LOG=info each configured device that is not there says once
// what was wanted, by its kind and Connection, and the search itself stays
// quiet.
TEST_F(AbsentHardwareTest, EachConfiguredDeviceSaysOnceWhatWasWanted) {
    const ScopedEnvironment log("VEXLO_LOG", "info");
    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(
        vexlo::test::CapturedStderr([&] { return vexlo::test::Start(*camera, Example("camera.cfg")); }),
        std::pair(std::make_pair(0, std::string()),
                  std::string("vexlo info: Mightex camera 13-1208-042: none of the 0 cameras 1204:0808 it could open "
                              "on the bus has this serial\n"
                              "vexlo info: Mightex camera 13-1208-077: none of the 0 cameras 1204:0808 it could open "
                              "on the bus has this serial\n"
                              "vexlo info: Alphalas camera FT-LA3648: no FTDI chip with serial number -LA3648 (channel "
                              "B) on the bus (VEXLO_LOG=debug names the chips there)\n")));
    delete camera;
    StepperApi* stepper = vexlo::test::LoadStepper();
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(vexlo::test::CapturedStderr([&] { return vexlo::test::Start(*stepper, Example("stepper.cfg")); }),
              std::pair(std::make_pair(0, std::string()),
                        std::string("vexlo info: Quintor controller quintor-wheel: no HID device with this path, "
                                    "numbers or serial number opened\n"
                                    "vexlo info: Phidgets board 52000: no board with this serial number attached "
                                    "within 2 s of the start\n")));
}

}  // namespace
