#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/DeviceModels/tests/SimulatedHost.h"
#include "platform/VexloDeviceCommon/ReadTimeout.h"
#include "platform/testing/usb/EmulatedDevices.h"

// The stepper plug-in, loaded as a host loads it, on hidapi against HID
// controllers that umockdev emulates with the controller's model behind
// them. hidapi keeps its library state while any controller is open, and
// the plug-in's controllers stay open, so all of them share one bus.

namespace {

using namespace std::chrono_literals;
using vexlo::models::QuintorModel;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

constexpr std::uint16_t kVendor = 0x1209;
constexpr std::uint16_t kProduct = 0xC0DE;

vexlo::test::EmulatedUsbDescription Controller(const std::string& serial, int address) {
    vexlo::test::EmulatedUsbDescription device;
    device.vendor = kVendor;
    device.product = kProduct;
    device.manufacturer = "Vexlo";
    device.productName = "Quintor";
    device.serialNumber = serial;
    device.interfaces = {{0x81, 0x01}};
    device.interfaceClass = 3;
    device.transferType = 3;
    device.maxPacket = 64;
    device.address = address;
    return device;
}

std::string StepperConfig(const std::string& connection) {
    return "<Config><Controllers><Controller><Module>Quintor</Module><Connection>" + connection +
           "</Connection><Drivers><Driver><MotorId>1</MotorId><MotorType>3305</MotorType><DriverId>0</DriverId>"
           "</Driver></Drivers></Controller></Controllers></Config>";
}

// A stepper facade lives until the process ends, as in a host.
StepperApi* LoadStepper() {
    static auto* facades = new std::vector<StepperApi*>;
    facades->push_back(vexlo::test::LoadStepper());
    return facades->back();
}

std::pair<int, std::string> Velocity(StepperApi& stepper, double& velocity) {
    testing::internal::CaptureStdout();
    const int status = stepper.GetVelocity(1, &velocity);
    std::fflush(stdout);
    return {status, testing::internal::GetCapturedStdout()};
}

TEST(EmulatedHidTest, ControllersAnswerOverHidapiAndSilentOrChattyOnesStayWithinTheBounds) {
    ScopedEnvironment simulation("VEXLO_SIMULATION", nullptr);
    TemporaryFolder folder("vexlo-hid");
    // The plug-in's connections stay open until the process ends, and
    // hidapi's reader with them, so the bus and its devices stay as long.
    static auto* bus = new vexlo::test::EmulatedUsbBus;
    static auto* answering = new QuintorModel("wheel");
    static auto* silent = new QuintorModel("silent");
    static auto* chatty = new QuintorModel("chatty");
    vexlo::models::QuintorFaults faults;
    faults.silent = true;
    silent->SetFaults(faults);
    faults = {};
    faults.chatty = true;
    // Its other reports come just before each read of the host would time out.
    faults.chatterMs = vexlo::platform::ReadTimeoutMs(vexlo::platform::TransportKind::UsbHid) * 9 / 10;
    chatty->SetFaults(faults);
    // More status reports waiting than a query reads past.
    static auto* stale = new QuintorModel("stale");
    faults = {};
    faults.staleReports = 20;
    stale->SetFaults(faults);
    for (auto* model : {answering, silent, chatty, stale}) model->SetRecording(false);
    // It reports its serial number in lower case.
    bus->Plug(Controller("qx-0001", 2), vexlo::test::NativeUsbFunctions(*answering));
    bus->Plug(Controller("QX-0002", 3), vexlo::test::NativeUsbFunctions(*silent));
    bus->Plug(Controller("QX-0003", 4), vexlo::test::NativeUsbFunctions(*chatty));
    bus->Plug(Controller("QX-0004", 5), vexlo::test::NativeUsbFunctions(*stale));

    {
        SCOPED_TRACE("answering, by vendor, product and serial number in another case");
        StepperApi* stepper = LoadStepper();
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(vexlo::test::Start(*stepper, folder.Write("a/stepper.cfg", StepperConfig("1209:c0de:QX-0001"))),
                  std::make_pair(0, std::string()));
        EXPECT_EQ(stepper->SetVelocityLimit(1, 60.0), 0);
        EXPECT_EQ(stepper->Engage(1), 0);
        std::this_thread::sleep_for(200ms);
        double velocity = 0.0;
        EXPECT_EQ(Velocity(*stepper, velocity), std::make_pair(0, std::string()));
        EXPECT_GT(velocity, 0.0);
        EXPECT_TRUE(answering->Engaged());
    }
    {
        SCOPED_TRACE("reports queued before the first query, by device path");
        StepperApi* stepper = LoadStepper();
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(vexlo::test::Start(*stepper, folder.Write("s/stepper.cfg", StepperConfig("1-5:1.0"))),
                  std::make_pair(0, std::string()));
        EXPECT_EQ(stepper->Engage(1), 0);
        EXPECT_TRUE(stale->Engaged());
    }
    // By device path: looking a serial number up opens every HID device on
    // the bus, and umockdev serves one open at a time per device node, while
    // the first controller stays open.
    for (const auto& [path, receivedMid] : {std::pair{"1-3:1.0", 0u}, std::pair{"1-4:1.0", 0x801u}}) {
        SCOPED_TRACE(path);
        StepperApi* stepper = LoadStepper();
        ASSERT_NE(stepper, nullptr);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(vexlo::test::Start(*stepper, folder.Write(std::string(path).substr(0, 3) + "/stepper.cfg", StepperConfig(path)))
                      .first,
                  0);
        const auto start = std::chrono::steady_clock::now() - began;
        EXPECT_LE(start, 5s) << "Start";
        double velocity = 7.0;
        began = std::chrono::steady_clock::now();
        char message[96];
        std::snprintf(message, sizeof message, "Message query error. Requested MID: 809 , Received MID: %x \n",
                      receivedMid);
        EXPECT_EQ(Velocity(*stepper, velocity), std::make_pair(0, std::string(message)));
        const auto getter = std::chrono::steady_clock::now() - began;
        EXPECT_LE(getter, 1s) << "GetVelocity";
        EXPECT_EQ(velocity, 0.0);
        std::printf("%s: Start %.2f s, GetVelocity %.2f s\n", receivedMid == 0 ? "silent" : "chatty", std::chrono::duration<double>(start).count(),
                    std::chrono::duration<double>(getter).count());
    }
}

}  // namespace
