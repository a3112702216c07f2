#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "common/testing/ConfigXml.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SimulatedHost.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/testing/usb/EmulatedDevices.h"

// Devices pulled out from another thread while the plug-ins are in the
// middle of their transfers, round after round: each round's host ends its
// calls with the plug-in's messages within the timeouts, and nothing crashes,
// also under the sanitizers. The moment of the pull is drawn from a seeded
// generator over the span of a few transfers, so that it lands before,
// inside and after them.

namespace {

using namespace std::chrono_literals;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

constexpr int kRounds = 25;
// The host calls on until it has seen the pull, at most this long: a hang
// bound, since each call ends within a read timeout (2 s at most) of the pull.
constexpr auto kHangBound = 60s;

// A new place on the bus for every round: the bus keeps what was pulled out.
int Address(int round) { return 2 + round; }

// Pulls the device out after delay on a thread of its own, while the host's
// calls go on.
class Puller {
public:
    Puller(vexlo::test::EmulatedUsbBus& bus, int device, std::chrono::microseconds delay)
        : thread_([&bus, device, delay] {
              std::this_thread::sleep_for(delay);
              bus.Unplug(device);
          }) {}
    ~Puller() { thread_.join(); }
    Puller(const Puller&) = delete;
    Puller& operator=(const Puller&) = delete;

private:
    std::thread thread_;
};

// Devices coming and going on another thread while hosts open and close
// their connections, each with a libusb context and udev's listener with
// the first: every uevent the bus sends still finds a listener.
TEST(EmulatedUnplugTest, DevicesComeAndGoWhileHostsOpenAndCloseTheirConnections) {
    ScopedEnvironment simulation("VEXLO_SIMULATION", nullptr);
    TemporaryFolder folder("vexlo-unplug");
    vexlo::test::EmulatedUsbBus bus;
    const std::string path = folder.Write(
        "camera.cfg", vexlo::test::CameraConfigXml({{"Alphalas", "FT-ABSENT", {{1, {{1, 0, 3648, "Line"}}}}}}));
    std::atomic<bool> churning = true;
    std::thread churn([&bus, &churning] {
        vexlo::test::EmulatedUsbFunctions nothing;
        nothing.bulkOut = [](int, std::span<const std::uint8_t>) { return true; };
        nothing.bulkIn = [](int, std::span<std::uint8_t>) { return vexlo::test::EmulatedUsbFunctions::kPending; };
        nothing.reset = [] {};
        // Each device keeps a socket of umockdev's: a few hundred of them.
        for (int device = 0; device < 300; ++device) {
            // A place of its own on the bus: the bus keeps what was pulled out.
            auto chip = vexlo::test::DualChannelFtdiChip("CHURN" + std::to_string(device), 2 + device % 100);
            chip.bus = 2 + device / 100;
            bus.Unplug(bus.Plug(chip, nothing));
            std::this_thread::sleep_for(200us);
        }
        churning = false;
    });
    int hosts = 0;
    while (churning) {
        CameraApi* camera = vexlo::test::LoadCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(vexlo::test::Start(*camera, path), std::make_pair(0, std::string()));
        delete camera;
        ++hosts;
    }
    churn.join();
    EXPECT_GT(hosts, 0);
}

TEST(EmulatedUnplugTest, AlphalasCameraPulledOutMidFrameEndsItsCapturesWithTheMessage) {
    ScopedEnvironment simulation("VEXLO_SIMULATION", nullptr);
    TemporaryFolder folder("vexlo-unplug");
    vexlo::test::EmulatedUsbBus bus;
    std::mt19937 draw(34);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same draws in every run
    // A frame takes 80 ms on the line at the default rate.
    std::uniform_int_distribution<int> delayUs(0, 200000);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string serial = "-LA" + std::to_string(3600 + round);
        auto model = std::make_unique<vexlo::models::AlphalasModel>(serial + "B");
        model->SetRecording(false);
        const int device = bus.Plug(vexlo::test::DualChannelFtdiChip(serial, Address(round)),
                                    vexlo::test::FtdiChannelFunctions(*model, 1));
        CameraApi* camera = vexlo::test::LoadCamera();
        ASSERT_NE(camera, nullptr);
        const std::string path =
            folder.Write(std::to_string(round) + "/camera.cfg",
                         vexlo::test::CameraConfigXml({{"Alphalas", "FT" + serial, {{1, {{1, 0, 3648, "Line"}}}}}}));
        ASSERT_EQ(vexlo::test::Start(*camera, path), std::make_pair(0, std::string()));
        std::string seen;
        {
            const Puller puller(bus, device, std::chrono::microseconds(delayUs(draw)));
            const auto began = std::chrono::steady_clock::now();
            while (seen.empty() && std::chrono::steady_clock::now() - began < kHangBound) {
                const auto [status, out] = vexlo::test::CapturedStdout([&] { return camera->CaptureFrame(1); });
                EXPECT_EQ(status, 0);
                seen = out;
            }
        }
        EXPECT_EQ(seen.rfind("GetNewFrames error in CaptureFrame! (1)\n", 0), 0u) << seen;
        delete camera;
    }
}

TEST(EmulatedUnplugTest, QuintorControllerPulledOutMidQueryEndsItsCallsWithTheMessage) {
    ScopedEnvironment simulation("VEXLO_SIMULATION", nullptr);
    TemporaryFolder folder("vexlo-unplug");
    // The stepper facades and their connections stay until the process
    // ends, and the models with them.
    static auto* bus = new vexlo::test::EmulatedUsbBus;
    std::mt19937 draw(34);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same draws in every run
    // A query is answered within a few milliseconds.
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto* model = new vexlo::models::QuintorModel("pulled " + std::to_string(round));
        model->SetRecording(false);
        const int device =
            bus->Plug(vexlo::test::QuintorController("QX-" + std::to_string(100 + round), Address(round)),
                      vexlo::test::NativeUsbFunctions(*model));
        StepperApi* stepper = vexlo::test::LoadStepper();
        ASSERT_NE(stepper, nullptr);
        // By device path: a serial number would open every controller on the bus.
        const std::string path =
            folder.Write(std::to_string(round) + "/stepper.cfg",
                         vexlo::test::StepperConfigXml(
                             {{"Quintor", "1-" + std::to_string(Address(round)) + ":1.0", {{"1", "3305", "0"}}}}));
        ASSERT_EQ(vexlo::test::Start(*stepper, path), std::make_pair(0, std::string()));
        ASSERT_EQ(stepper->SetVelocityLimit(1, 60.0), 0);
        ASSERT_EQ(stepper->Engage(1), 0);
        bool lost = false;
        {
            const Puller puller(*bus, device, std::chrono::microseconds(delayUs(draw)));
            const auto began = std::chrono::steady_clock::now();
            while (!lost && std::chrono::steady_clock::now() - began < kHangBound) {
                double velocity = -1.0;
                const auto [status, out] = vexlo::test::Velocity(*stepper, velocity);
                EXPECT_EQ(status, 0);
                lost = !out.empty();
                if (lost) {
                    EXPECT_EQ(out.rfind("Message query error. Requested MID: 809 , Received MID: ", 0), 0u) << out;
                    EXPECT_EQ(velocity, 0.0);
                }
            }
        }
        EXPECT_TRUE(lost) << "no call saw the controller go";
        // Gone: a write sends nothing and the next query fails at once.
        EXPECT_EQ(stepper->Disengage(1), 0);
    }
}

}  // namespace
