#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "common/testing/ConfigXml.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SimulatedHost.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/usb/EmulatedDevices.h"

// The stepper plug-in, loaded as a host loads it, on hidapi against HID
// controllers that umockdev emulates with the controller's model behind
// them. hidapi keeps its library state while any controller is open, and
// the plug-in's controllers stay open, so all of them share one bus.

namespace {

using namespace std::chrono_literals;
using vexlo::models::QuintorModel;
using vexlo::test::QuintorController;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;
using vexlo::test::Velocity;

constexpr std::uint16_t kProduct = vexlo::test::kQuintorProduct;

std::string StepperConfig(const std::string& connection) {
    return vexlo::test::StepperConfigXml({{"Quintor", connection, {{"1", "3305", "0"}}}});
}

TEST(EmulatedHidTest, ControllersAnswerOverHidapiAndSilentOrChattyOnesEndTheirQueries) {
    ScopedEnvironment simulation("VEXLO_SIMULATION", nullptr);
    TemporaryFolder folder("vexlo-hid");
    // The plug-in's connections stay open until the process ends, and
    // hidapi's reader with them, so the bus and its devices stay as long.
    static auto* bus = new vexlo::test::EmulatedUsbBus;
    static auto* clock = new vexlo::test::ManualClock;
    static auto* answering = new QuintorModel("wheel", QuintorModel::kDefaultAcceleration, clock->Clock());
    static auto* silent = new QuintorModel("silent");
    static auto* chatty = new QuintorModel("chatty");
    vexlo::models::QuintorFaults faults;
    faults.silent = true;
    silent->SetFaults(faults);
    faults = {};
    faults.chatty = true;
    // Another report at every read, so that no read waits for one.
    faults.chatterMs = 0;
    chatty->SetFaults(faults);
    // More status reports waiting than a query reads past.
    static auto* stale = new QuintorModel("stale");
    faults = {};
    faults.staleReports = 20;
    stale->SetFaults(faults);
    for (auto* model : {answering, silent, chatty, stale}) model->SetRecording(false);
    // It reports its serial number in lower case.
    bus->Plug(QuintorController("qx-0001", 2), vexlo::test::NativeUsbFunctions(*answering));
    bus->Plug(QuintorController("QX-0002", 3), vexlo::test::NativeUsbFunctions(*silent));
    bus->Plug(QuintorController("QX-0003", 4), vexlo::test::NativeUsbFunctions(*chatty));
    // Found by the other forms of Connection: each under a product of its own.
    static auto* bySerial = new QuintorModel("by serial");
    static auto* byProduct = new QuintorModel("by product");
    for (auto* model : {bySerial, byProduct}) model->SetRecording(false);
    bus->Plug(QuintorController("QX-0004", 5, kProduct + 1), vexlo::test::NativeUsbFunctions(*bySerial));
    bus->Plug(QuintorController("QX-0005", 6, kProduct + 2), vexlo::test::NativeUsbFunctions(*byProduct));
    // Read directly through its transport, with the timeout its variable sets.
    static auto* unread = new QuintorModel("unread");
    faults = {};
    faults.silent = true;
    unread->SetFaults(faults);
    unread->SetRecording(false);
    bus->Plug(QuintorController("QX-0006", 7, kProduct + 3), vexlo::test::NativeUsbFunctions(*unread));
    bus->Plug(QuintorController("QX-0007", 8), vexlo::test::NativeUsbFunctions(*stale));

    // A wrong form would open nothing, or another controller, without a
    // word: the commands must reach the one named. A serial number alone is
    // looked up by opening every HID device, and umockdev serves one open at
    // a time per device node, so this comes while none is open; the vendor
    // and product forms open only the devices of theirs.
    for (const auto& [connection, model] : {std::pair{"QX-0004", bySerial}, std::pair{"1209:c0e0", byProduct}}) {
        SCOPED_TRACE(connection);
        StepperApi* stepper = vexlo::test::LoadStepper();
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(vexlo::test::Start(*stepper,
                                     folder.Write(std::string(connection) + "/stepper.cfg", StepperConfig(connection))),
                  std::make_pair(0, std::string()));
        EXPECT_FALSE(model->Engaged());
        EXPECT_EQ(stepper->Engage(1), 0);
        EXPECT_TRUE(model->Engaged());
    }
    EXPECT_FALSE(answering->Engaged());
    {
        SCOPED_TRACE("answering, by vendor, product and serial number in another case");
        StepperApi* stepper = vexlo::test::LoadStepper();
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(vexlo::test::Start(*stepper, folder.Write("a/stepper.cfg", StepperConfig("1209:c0de:QX-0001"))),
                  std::make_pair(0, std::string()));
        EXPECT_EQ(stepper->SetVelocityLimit(1, 60.0), 0);
        EXPECT_EQ(stepper->Engage(1), 0);
        clock->Advance(0.2);
        double velocity = 0.0;
        EXPECT_EQ(Velocity(*stepper, velocity), std::make_pair(0, std::string()));
        EXPECT_GT(velocity, 0.0);
        EXPECT_TRUE(answering->Engaged());
    }
    {
        SCOPED_TRACE("reports queued before the first query, by device path");
        StepperApi* stepper = vexlo::test::LoadStepper();
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(vexlo::test::Start(*stepper, folder.Write("s/stepper.cfg", StepperConfig("1-8:1.0"))),
                  std::make_pair(0, std::string()));
        EXPECT_EQ(stepper->Engage(1), 0);
        EXPECT_TRUE(stale->Engaged());
    }
    // By device path: looking a serial number up opens every HID device on
    // the bus, and umockdev serves one open at a time per device node, while
    // the first controller stays open.
    for (const auto& [path, silentOne] : {std::pair{"1-3:1.0", true}, std::pair{"1-4:1.0", false}}) {
        SCOPED_TRACE(path);
        StepperApi* stepper = vexlo::test::LoadStepper();
        ASSERT_NE(stepper, nullptr);
        // Hang bounds: the driver gives a query up after 500 ms and one HID
        // read timeout (100 ms); 10 times that holds on two loaded cores
        // under the sanitizers, and a query that never ends still fails.
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(vexlo::test::Start(*stepper,
                                     folder.Write(std::string(path).substr(0, 3) + "/stepper.cfg", StepperConfig(path)))
                      .first,
                  0);
        EXPECT_LE(std::chrono::steady_clock::now() - began, 30s) << "Start";
        double velocity = 7.0;
        began = std::chrono::steady_clock::now();
        const auto [status, output] = Velocity(*stepper, velocity);
        EXPECT_LE(std::chrono::steady_clock::now() - began, 6s) << "GetVelocity";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(velocity, 0.0);
        if (silentOne) {
            EXPECT_EQ(output, "Message query error. Requested MID: 809 , Received MID: 0 \n");
        } else {
            // Which of its reports hidapi still holds from the start's queries
            // is up to hidapi's reader; what the reports say is checked on the
            // simulated instrument and against scripted reports.
            EXPECT_TRUE(output.empty() ||
                        output.starts_with("Message query error. Requested MID: 809 , Received MID: "))
                << output;
        }
    }
    {
        SCOPED_TRACE("a read waits the HID timeout its variable sets");
        // Longer than the default of 100 ms: the lower bound holds on any
        // machine, and a transport that kept the default would end sooner;
        // the upper bound is a hang bound.
        const ScopedEnvironment timeout("VEXLO_HID_TIMEOUT_MS", "1500");
        const auto transport = vexlo::platform::OpenTransport({vexlo::platform::TransportKind::UsbHid, "1209:c0e1", 0});
        ASSERT_NE(transport, nullptr);
        std::array<std::uint8_t, 64> report{};
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(transport->Read(0, report.data(), report.size()), vexlo::platform::kTimedOut);
        const auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_GE(waited, 1500ms);
        EXPECT_LE(waited, 30s);
    }
}

}  // namespace
