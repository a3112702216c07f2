// Devices that fail while in use, one row each: the plug-ins loaded as a host
// loads them, on the real transports against USB devices that umockdev
// emulates (Phidgets boards in our Phidgets layer), the fault injected after
// the start. Each row says what the host sees: the status and message of the
// call the fault hits, what VEXLO_LOG=debug wrote, and the values after it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SimulatedHost.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/phidget21/BoardModel.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/usb/EmulatedDevices.h"
#include "protocols/AlphalasProtocol.h"
#include "protocols/MightexProtocol.h"

namespace {

using namespace std::chrono_literals;
using vexlo::test::CapturedStderr;
using vexlo::test::CapturedStdout;
using vexlo::test::EmulatedUsbBus;
using vexlo::test::ScopedEnvironment;

// What the host sees of the call the fault hits, and the values after it.
struct Seen {
    int status = 0;
    std::string out;
    std::string log;
    std::string values;
};

// Runs call with VEXLO_LOG=debug: its status, what it printed and logged.
template <class Call>
Seen Observed(Call call) {
    const ScopedEnvironment log("VEXLO_LOG", "debug");
    const auto [printed, logged] = CapturedStderr([&] { return CapturedStdout(call); });
    return {printed.first, printed.second, logged, {}};
}

// A row's devices and host: one bus, a folder for the configuration files.
// A stepper facade keeps its connections until the process ends (and hidapi
// its reader on the controller), so a stepper row's bench, devices and
// models stay as long: each row has a process of its own.
struct Bench {
    ScopedEnvironment simulation{"VEXLO_SIMULATION", nullptr};
    vexlo::test::TemporaryFolder folder{"vexlo-faults"};
    EmulatedUsbBus bus;

    std::string CameraFile(const std::string& module, const std::string& connection) {
        return folder.Write(module + "/camera.cfg",
                            vexlo::test::CameraConfigXml({{module, connection, {{1, {{1, 0, 3648, "Line"}}}}}}));
    }
    std::string StepperFile(const std::string& module, const std::string& connection) {
        return folder.Write(module + "/stepper.cfg",
                            vexlo::test::StepperConfigXml({{module, connection, {{"1", "3305", "0"}}}}));
    }
};

int Pixel(int index) { return 1000 + index; }

// Two pixels of the last frame.
std::string Pixels(CameraApi& camera) {
    int pixels[3648] = {};
    camera.GetFramePixels(1, pixels);
    return "pixel 0 " + std::to_string(pixels[0]) + ", pixel 100 " + std::to_string(pixels[100]);
}
const std::string kPixelsRight = "pixel 0 1000, pixel 100 1100";

// Status, message and two pixels of the next capture.
std::string NextCapture(CameraApi& camera) {
    const auto [status, out] = CapturedStdout([&] { return camera.CaptureFrame(1); });
    return "next capture " + std::to_string(status) + " \"" + out + "\", " + Pixels(camera);
}
const std::string kFramesRight = "next capture 0 \"\", " + kPixelsRight;

std::unique_ptr<vexlo::models::AlphalasModel> AlphalasCamera() {
    auto model = std::make_unique<vexlo::models::AlphalasModel>("-LA3648B");
    model->SetRecording(false);
    for (int i = 0; i < AlphalasProtocol::kPixelCount; ++i)
        model->SetValue(AlphalasProtocol::kPixelFirst + i, static_cast<std::uint16_t>(Pixel(i)));
    return model;
}

enum class Stray { AheadOfFrame, BehindFrame, WhileIdle };

// 100 stray bytes after a first capture: with the next frame, or on the line
// at once, no request asking. The values: that capture's pixels, then the
// next capture.
Seen StrayBytes(Stray where) {
    Bench bench;
    const auto model = AlphalasCamera();
    bench.bus.Plug(vexlo::test::DualChannelFtdiChip("-LA3648", 5), vexlo::test::FtdiChannelFunctions(*model, 1));
    CameraApi* camera = vexlo::test::LoadCamera();
    EXPECT_EQ(vexlo::test::Start(*camera, bench.CameraFile("Alphalas", "FT-LA3648")).first, 0);
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    vexlo::models::AlphalasFaults faults;
    if (where == Stray::AheadOfFrame) faults.strayBeforeNextFrame = 100;
    if (where == Stray::BehindFrame) faults.strayAfterNextFrame = 100;
    model->SetFaults(faults);
    if (where == Stray::WhileIdle) model->SendStray(100);
    Seen seen = Observed([&] { return camera->CaptureFrame(1); });
    seen.values = Pixels(*camera) + "; " + NextCapture(*camera);
    delete camera;
    return seen;
}

// A Quintor controller whose motor runs at 60 rpm (3200 microsteps a second
// for its motor model) when every report it sends comes in 8 bytes.
Seen ShortReports(bool askMoving) {
    Bench& bench = *new Bench;  // kept: see Bench
    auto& clock = *new vexlo::test::ManualClock;
    auto& model =
        *new vexlo::models::QuintorModel("short", vexlo::models::QuintorModel::kDefaultAcceleration, clock.Clock());
    model.SetRecording(false);
    const int device =
        bench.bus.Plug(vexlo::test::QuintorController("QX-0001", 2), vexlo::test::NativeUsbFunctions(model));
    StepperApi* stepper = vexlo::test::LoadStepper();
    EXPECT_EQ(vexlo::test::Start(*stepper, bench.StepperFile("Quintor", "1-2:1.0")).first, 0);
    EXPECT_EQ(stepper->SetVelocityLimit(1, 60.0), 0);
    EXPECT_EQ(stepper->Engage(1), 0);
    clock.Advance(10.0);
    bench.bus.ShortenReads(device, 0x81, {8, 0, -1});
    double velocity = -1.0;
    bool moving = true;
    Seen seen =
        Observed([&] { return askMoving ? stepper->IsMoving(1, &moving) : stepper->GetVelocity(1, &velocity); });
    char values[64];
    if (askMoving) {
        std::snprintf(values, sizeof values, "moving %s", moving ? "yes" : "no");
    } else {
        std::snprintf(values, sizeof values, "velocity %.3f", velocity);
    }
    seen.values = values;
    return seen;
}

// Disengage after the controller was pulled out: the write fails.
Seen DroppedDisengage() {
    Bench& bench = *new Bench;  // kept: see Bench
    auto& model = *new vexlo::models::QuintorModel("dropped");
    model.SetRecording(false);
    const int device =
        bench.bus.Plug(vexlo::test::QuintorController("QX-0001", 2), vexlo::test::NativeUsbFunctions(model));
    StepperApi* stepper = vexlo::test::LoadStepper();
    EXPECT_EQ(vexlo::test::Start(*stepper, bench.StepperFile("Quintor", "1-2:1.0")).first, 0);
    EXPECT_EQ(stepper->Engage(1), 0);
    bench.bus.Unplug(device);
    Seen seen = Observed([&] { return stepper->Disengage(1); });
    seen.values = std::string("controller engaged ") + (model.Engaged() ? "yes" : "no");
    return seen;
}

// A camera pulled out and plugged in again: the facade's second Start finds
// it, while its captures still go to the connection of its first; a new
// facade's go to the new one.
template <class Model>
Seen BackOnTheSameFacade(const std::function<std::unique_ptr<Model>()>& make,
                         const std::function<vexlo::test::EmulatedUsbDescription(int address)>& describe,
                         const std::function<vexlo::test::EmulatedUsbFunctions(Model&)>& functions,
                         const std::string& module, const std::string& connection) {
    Bench bench;
    const auto first = make();
    const int device = bench.bus.Plug(describe(5), functions(*first));
    CameraApi* camera = vexlo::test::LoadCamera();
    const std::string path = bench.CameraFile(module, connection);
    EXPECT_EQ(vexlo::test::Start(*camera, path).first, 0);
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    bench.bus.Unplug(device);
    (void)CapturedStdout([&] { return camera->CaptureFrame(1); });
    const auto back = make();
    bench.bus.Plug(describe(6), functions(*back));
    EXPECT_EQ(vexlo::test::Start(*camera, path).first, 0);
    Seen seen = Observed([&] { return camera->CaptureFrame(1); });
    delete camera;
    CameraApi* fresh = vexlo::test::LoadCamera();
    EXPECT_EQ(vexlo::test::Start(*fresh, path).first, 0);
    seen.values = "new facade's " + NextCapture(*fresh);
    delete fresh;
    return seen;
}

Seen AlphalasBack() {
    return BackOnTheSameFacade<vexlo::models::AlphalasModel>(
        AlphalasCamera, [](int address) { return vexlo::test::DualChannelFtdiChip("-LA3648", address); },
        [](vexlo::models::AlphalasModel& model) { return vexlo::test::FtdiChannelFunctions(model, 1); }, "Alphalas",
        "FT-LA3648");
}

Seen MightexBack() {
    const auto make = [] {
        // Two exposures of 10 ms pass at each look, so a frame is always there.
        auto model = std::make_unique<vexlo::models::MightexModel>("13-1208-077", "LSC-3648M", 1,
                                                                   vexlo::test::SteppingClock(0.02));
        model->SetRecording(false);
        for (int i = 0; i < 3648; ++i)
            model->SetWord(MightexProtocol::kPixelFirst + i, static_cast<std::uint16_t>(Pixel(i)));
        return model;
    };
    return BackOnTheSameFacade<vexlo::models::MightexModel>(
        make, [](int address) { return vexlo::test::MightexCameraDevice("13-1208-077", address); },
        [](vexlo::models::MightexModel& model) { return vexlo::test::NativeUsbFunctions(model); }, "Mightex",
        "13-1208-077");
}

// Motor 1 of a board that moves in real time is on its way to 10
// revolutions when the board detaches; a second later it attaches again.
Seen PhidgetsDetachedMidMove() {
    vexlo::phidget21::ChannelState range;
    range.positionMin = -4000000;
    range.positionMax = 4000000;
    range.velocityMax = 250000.0;
    range.accelerationMin = 100.0;
    range.accelerationMax = 1000000.0;
    vexlo::phidget21::BoardBehaviour realTime;
    realTime.timeScale = 1.0;
    auto& board = *new vexlo::phidget21::BoardModel(52034, 1, range, true, realTime);  // kept: see Bench
    Bench bench;
    StepperApi* stepper = vexlo::test::LoadStepper();
    EXPECT_EQ(vexlo::test::Start(*stepper, bench.StepperFile("Phidgets", "52034")).first, 0);
    EXPECT_EQ(stepper->SetVelocityLimit(1, 60.0), 0);
    EXPECT_EQ(stepper->Engage(1), 0);
    EXPECT_EQ(stepper->SetTargetPosition(1, 10.0), 0);
    std::this_thread::sleep_for(200ms);
    const auto describe = [&](const char* when) {
        double position = 0.0;
        bool moving = false;
        EXPECT_EQ(stepper->GetCurrentPosition(1, &position), 0);
        EXPECT_EQ(stepper->IsMoving(1, &moving), 0);
        char text[96];
        std::snprintf(text, sizeof text, "%s: position %s, moving %s", when,
                      position > 0.0 && position < 10.0 ? "on the way" : std::to_string(position).c_str(),
                      moving ? "yes" : "no");
        return std::string(text);
    };
    Seen seen = Observed([&] {
        board.Detach();
        EXPECT_TRUE(vexlo::phidget21::WaitForDelivery(10s));
        double position = 0.0;
        return stepper->GetCurrentPosition(1, &position);
    });
    seen.values = describe("detached");
    board.Attach();
    std::this_thread::sleep_for(100ms);
    seen.values += "; " + describe("attached again");
    return seen;
}

struct Row {
    const char* fault;
    std::function<Seen()> provoke;
    Seen expected;  // the log: a line it holds
};

TEST(DeviceFaultsTest, EachFaultIsWhatTheHostSees) {
    const std::string captureFailed = "GetNewFrames error in CaptureFrame! (1)\n";
    const auto queryError = [](unsigned mid) {
        char text[80];
        std::snprintf(text, sizeof text, "Message query error. Requested MID: %x , Received MID: 0 \n", mid);
        return std::string(text);
    };
    // The frame before the one not trusted stays; the next is whole.
    const std::string kLastFrameKept = kPixelsRight + "; " + kFramesRight;
    const Row rows[] = {
        {"Alphalas: 100 stray bytes behind a frame",
         [] { return StrayBytes(Stray::BehindFrame); },
         {0, captureFailed, "stray bytes behind a reply of 7388 bytes: the reply is not trusted", kLastFrameKept}},
        {"Alphalas: 100 stray bytes ahead of a frame",
         [] { return StrayBytes(Stray::AheadOfFrame); },
         {0, captureFailed, "stray bytes behind a reply of 7388 bytes: the reply is not trusted", kLastFrameKept}},
        {"Alphalas: 100 stray bytes on the line between captures",
         [] { return StrayBytes(Stray::WhileIdle); },
         {0, "", "", kPixelsRight + "; " + kFramesRight}},
        {"Quintor: 8-byte reports to the velocity query",
         [] { return ShortReports(false); },
         {0, queryError(0x809), "HID 1-2:1.0: short report: 8 of 64 bytes", "velocity 0.000"}},
        {"Quintor: 8-byte reports to the status query",
         [] { return ShortReports(true); },
         {0, queryError(0x801), "HID 1-2:1.0: short report: 8 of 64 bytes", "moving no"}},
        {"Quintor: Disengage after the controller was pulled out",
         DroppedDisengage,
         {0, "", "HID 1-2:1.0: write failed: the device is gone", "controller engaged yes"}},
        {"Alphalas: back after an unplug, captured on the same facade after its second Start",
         AlphalasBack,
         {0, captureFailed, "FTDI -LA3648B: connection 1 is closed since its device went: nothing sent",
          "new facade's " + kFramesRight}},
        {"Mightex: back after an unplug, captured on the same facade after its second Start",
         MightexBack,
         {0, "GetFrameBufferCount error in capture frame! (-1)\n",
          "native USB 1204:0808: connection 1 is closed since its device went: nothing sent",
          "new facade's " + kFramesRight}},
        {"Phidgets: board detached mid-move, attached again",
         PhidgetsDetachedMidMove,
         {0, "", "Phidgets 52034: board detached: its calls are skipped until it attaches again",
          "detached: position 0.000000, moving no; attached again: position on the way, moving yes"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        // A process of its own: the stepper facades keep their connections
        // open until the process ends, and a failed HID write looks at every
        // HID device on the bus.
        vexlo::test::InOwnProcess([&row] {
            const Seen seen = row.provoke();
            EXPECT_EQ(seen.status, row.expected.status);
            EXPECT_EQ(seen.out, row.expected.out);
            EXPECT_NE(seen.log.find(row.expected.log), std::string::npos) << seen.log;
            EXPECT_EQ(seen.values, row.expected.values);
        });
    }
}

}  // namespace
