#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/FilePermissions.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SimulatedHost.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/VexloDeviceCommon/transports/FtdiLineSettings.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/usb/EmulatedDevices.h"
#include "protocols/AlphalasProtocol.h"
#include "protocols/MightexProtocol.h"

// The camera plug-in, loaded as a host loads it, on the real transports
// (libusb, libftdi) against USB devices that umockdev emulates with the
// simulation's device models behind them.

namespace {

using vexlo::models::AlphalasModel;
using vexlo::models::MightexModel;
using vexlo::test::CapturedStdout;
using vexlo::test::EmulatedControlRequest;
using vexlo::test::EmulatedShortReads;
using vexlo::test::EmulatedUsbBus;
using vexlo::test::MightexCameraDevice;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

// One channel whose one region spans the line.
std::string CameraConfig(const std::string& module, const std::string& connection) {
    return vexlo::test::CameraConfigXml({{module, connection, {{1, {{1, 0, 3648, "Line"}}}}}});
}

int ExpectedPixel(int index) { return 1000 + 7 * index; }

class EmulatedUsbTest : public testing::Test {
protected:
    // No simulation: connections go to the bus, which umockdev emulates.
    ScopedEnvironment simulation_{"VEXLO_SIMULATION", nullptr};
    TemporaryFolder folder_{"vexlo-usb"};
    // Created before any libusb context, as the transports make theirs at each open.
    EmulatedUsbBus bus_;
};

// The Mightex models' time moves two exposures of the 10 ms a start sets at
// each look, so that a capture, which restarts the exposure and waits for
// it, finds its frame however fast or slow the machine.
vexlo::models::ModelClock CameraClock() { return vexlo::test::SteppingClock(0.02); }

std::vector<int> Pixels(CameraApi& camera) {
    std::vector<int> pixels(3648, -1);
    camera.GetFramePixels(1, pixels.data());
    return pixels;
}

// The camera searches the bus for its serial number; the one configured is
// the second in the order of addresses, and its transfers arrive rotated.
TEST_F(EmulatedUsbTest, MightexCameraIsFoundBySerialAndDeliversARealignedFrame) {
    MightexModel other("13-1208-001", "LSC-3648M", 1, CameraClock());
    MightexModel wanted("13-1208-077", "LSC-3648M", 2, CameraClock());
    for (int i = 0; i < 3648; ++i)
        wanted.SetWord(MightexProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
    wanted.SetArrivalShift(3);
    for (auto* model : {&other, &wanted}) model->SetRecording(false);
    bus_.Plug(MightexCameraDevice("13-1208-077", 9), vexlo::test::NativeUsbFunctions(wanted));
    bus_.Plug(MightexCameraDevice("13-1208-001", 4), vexlo::test::NativeUsbFunctions(other));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Mightex", "13-1208-077"))),
              std::make_pair(0, std::string("Found LSC-3648M (SN: 13-1208-077)\n")));
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    const std::vector<int> pixels = Pixels(*camera);
    for (int i = 0; i < 3648; i += 97)
        EXPECT_EQ(pixels[static_cast<std::size_t>(i)], ExpectedPixel(i)) << "pixel " << i;
    delete camera;
}

// Interface B of a dual-channel chip; the camera answers its serial number
// during the start, which fails without it.
TEST_F(EmulatedUsbTest, AlphalasCameraAnswersOnInterfaceBOfAnFtdiChip) {
    AlphalasModel model("-LA3648B");
    model.SetRecording(false);
    for (int i = 0; i < AlphalasProtocol::kPixelCount; ++i)
        model.SetValue(AlphalasProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
    bus_.Plug(vexlo::test::DualChannelFtdiChip("-LA3648", 5), vexlo::test::FtdiChannelFunctions(model, 1));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Alphalas", "FT-LA3648"))),
              std::make_pair(0, std::string()));
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    const std::vector<int> pixels = Pixels(*camera);
    for (int i = 0; i < 3648; i += 97)
        EXPECT_EQ(pixels[static_cast<std::size_t>(i)], ExpectedPixel(i)) << "pixel " << i;
    delete camera;
}

// Pulled out in the middle of a frame transfer, then gone from the bus: the
// captures fail with the plug-in's messages within the read timeout, the last
// frame stays, nothing crashes; plugged in again, the next start finds it.
TEST_F(EmulatedUsbTest, MightexCameraUnpluggedMidCaptureFailsCleanlyAndIsFoundAgainWhenBack) {
    MightexModel model("13-1208-077", "LSC-3648M", 1, CameraClock());
    for (int i = 0; i < 3648; ++i)
        model.SetWord(MightexProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
    const int device = bus_.Plug(MightexCameraDevice("13-1208-077", 2), vexlo::test::NativeUsbFunctions(model));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Mightex", "13-1208-077"))).first,
              0);
    ASSERT_EQ(camera->CaptureFrame(1), 0);

    // Frames wait, so the capture asks for the count, requests the frame and
    // reads its blocks; the device goes after the first block.
    vexlo::models::LinkFaults faults;
    faults.unplugAfter = static_cast<long long>(model.Exchanges().size()) + 4;
    model.SetLinkFaults(faults);
    const auto began = std::chrono::steady_clock::now();
    const auto [pulled, pulledOut] = CapturedStdout([&] { return camera->CaptureFrame(1); });
    EXPECT_EQ(pulled, 0);
    EXPECT_EQ(pulledOut.rfind("GetNewFrames error in CaptureFrame! (", 0), 0u) << pulledOut;
    bus_.Unplug(device);
    const auto [gone, goneOut] = CapturedStdout([&] { return camera->CaptureFrame(1); });
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(goneOut.rfind("GetFrameBufferCount error in capture frame! (", 0), 0u) << goneOut;
    // A hang bound: two captures that each end within a USB read timeout
    // (1 s) fit 15 times on two loaded cores under the sanitizers.
    EXPECT_LE(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(Pixels(*camera)[100], ExpectedPixel(100)) << "the last frame stays";

    // Back, under a new address as the bus gives it.
    MightexModel back("13-1208-077", "LSC-3648M", 1);
    back.SetRecording(false);
    bus_.Plug(MightexCameraDevice("13-1208-077", 3), vexlo::test::NativeUsbFunctions(back));
    EXPECT_EQ(vexlo::test::Start(*camera, (folder_.Path() / "camera.cfg").string()),
              std::make_pair(0, std::string("Found LSC-3648M (SN: 13-1208-077)\n")));
    delete camera;
}

// A device that takes every transfer and never answers one; an FTDI chip
// without data still answers each read with its two modem status bytes.
vexlo::test::EmulatedUsbFunctions Silent(bool ftdiChip = false) {
    vexlo::test::EmulatedUsbFunctions functions;
    functions.bulkOut = [](int, std::span<const std::uint8_t>) { return true; };
    functions.bulkIn = [ftdiChip](int, std::span<std::uint8_t> buffer) {
        if (!ftdiChip || buffer.size() < 2) return vexlo::test::EmulatedUsbFunctions::kPending;
        buffer[0] = 0x01;
        buffer[1] = 0x60;
        return 2;
    };
    functions.reset = [] {};
    return functions;
}

// Each transport waits the timeout its variable sets for a read the device
// never answers and for a write it never takes (its buffer full), here
// longer than the kind's default and than libftdi's own (5 s): the lower
// bound holds on any machine, and a transport that kept a default would end
// sooner. The upper bound is a hang bound. libftdi reports a write that
// timed out as a failed one.
TEST_F(EmulatedUsbTest, EachTransferADeviceLeavesPendingWaitsTheTimeoutItsVariableSets) {
    const int mightex = bus_.Plug(MightexCameraDevice("SILENT-1", 7), Silent());
    const int chip = bus_.Plug(vexlo::test::DualChannelFtdiChip("SILENT", 8), Silent(true));
    bus_.HoldWrites(mightex, MightexProtocol::kCommandEndpoint);
    bus_.HoldWrites(chip, 0x04);  // channel B's
    using vexlo::platform::TransportKind;
    const struct {
        const char* name;
        TransportKind kind;
        std::string address;
        bool write;
        int endpoint;
        int failure;
        int ms;
    } cases[] = {
        {"native USB read", TransportKind::UsbNative, "1204:0808", false, MightexProtocol::kReplyEndpoint,
         vexlo::platform::kTimedOut, 1500},
        {"native USB write", TransportKind::UsbNative, "1204:0808", true, MightexProtocol::kCommandEndpoint,
         vexlo::platform::kTimedOut, 1500},
        {"FTDI read", TransportKind::Ftdi, "SILENTB", false, 0, vexlo::platform::kTimedOut, 2500},
        {"FTDI write", TransportKind::Ftdi, "SILENTB", true, 0, vexlo::platform::kIoError, 5500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment timeout(vexlo::platform::ReadTimeoutVariable(c.kind), std::to_string(c.ms));
        const auto transport = vexlo::platform::OpenTransport({c.kind, c.address, 1});
        ASSERT_NE(transport, nullptr);
        std::array<std::uint8_t, 512> buffer{};
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(c.write ? transport->Write(c.endpoint, buffer.data(), 4)
                          : transport->Read(c.endpoint, buffer.data(), buffer.size()),
                  c.failure);
        const auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_GE(waited, std::chrono::milliseconds(c.ms));
        EXPECT_LE(waited, std::chrono::seconds(30));
    }
}

// A call of the plug-in: its status, what it printed and what the library logged.
struct Outcome {
    int status;
    std::string out;
    std::string log;
};

Outcome StartLogged(CameraApi& camera, const std::string& path) {
    const auto [started, log] = vexlo::test::CapturedStderr([&] { return vexlo::test::Start(camera, path); });
    return {started.first, started.second, log};
}

// A capture of channel 1, as it ends.
Outcome CaptureLogged(CameraApi& camera) {
    const auto [captured, log] =
        vexlo::test::CapturedStderr([&] { return CapturedStdout([&] { return camera.CaptureFrame(1); }); });
    return {captured.first, captured.second, log};
}

// The vendor requests the host sent to channel B of an FTDI chip.
std::vector<EmulatedControlRequest> ChannelBRequests(const EmulatedUsbBus& bus, int chip) {
    std::vector<EmulatedControlRequest> requests;
    for (const auto& request : bus.ControlRequests(chip))
        if (request.requestType == 0x40 && (request.index & 0xFF) == 2) requests.push_back(request);
    return requests;
}

bool Sent(const std::vector<EmulatedControlRequest>& requests, std::uint8_t request, std::uint16_t value) {
    for (const auto& r : requests)
        if (r.request == request && r.value == value) return true;
    return false;
}

// The line is set explicitly at every open (libftdi alone leaves 9600 Bd):
// serial mode, the baud rate, 8N1, no flow control, latency, purge; the frame
// comes at the pace of the rate the chip was given.
TEST_F(EmulatedUsbTest, AlphalasLineIsSetExplicitlyAndTheFrameComesAtItsBaudRate) {
    const struct {
        const char* variable;
        int baud;
    } cases[] = {
        {nullptr, vexlo::platform::kDefaultFtdiBaud}, {"115200", 115200}, {"fast", vexlo::platform::kDefaultFtdiBaud}};
    int address = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable != nullptr ? c.variable : "(unset)");
        ScopedEnvironment baud(vexlo::platform::kFtdiBaudVariable, c.variable);
        const std::string serial = "-LA36" + std::to_string(address);
        AlphalasModel model(serial + "B");
        model.SetRecording(false);
        for (int i = 0; i < AlphalasProtocol::kPixelCount; ++i)
            model.SetValue(AlphalasProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
        const int chip =
            bus_.Plug(vexlo::test::DualChannelFtdiChip(serial, address), vexlo::test::FtdiChannelFunctions(model, 1));
        ++address;

        CameraApi* camera = vexlo::test::LoadCamera();
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(
            vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Alphalas", "FT" + serial))).first, 0);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(camera->CaptureFrame(1), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - began,
                  vexlo::platform::WireTime(AlphalasProtocol::kFrameBytes, c.baud) * 9 / 10);
        EXPECT_EQ(Pixels(*camera)[200], ExpectedPixel(200));
        delete camera;

        const auto requests = ChannelBRequests(bus_, chip);
        int baudSet = 0;
        for (const auto& request : requests)
            if (const int rate = vexlo::test::FtdiBaudRateOf(request); rate > 0) baudSet = rate;
        EXPECT_NEAR(baudSet, c.baud, c.baud * 0.03) << "the last baud rate set";
        EXPECT_TRUE(Sent(requests, 0x0B, 0x0000)) << "bit mode off (plain serial)";
        EXPECT_TRUE(Sent(requests, 0x04, 0x0008)) << "8 data bits, no parity, 1 stop bit";
        EXPECT_TRUE(Sent(requests, 0x02, 0x0000)) << "no flow control";
        EXPECT_TRUE(Sent(requests, 0x09, 2)) << "latency timer 2 ms";
        EXPECT_TRUE(Sent(requests, 0x00, 2)) << "receive buffer purged";
    }
}

// The camera exposes before it sends: a frame that comes only after an
// exposure longer than the FTDI read timeout still arrives, within 500 ms +
// 2 x the exposure of its bytes' time. The chip reports its serial number in
// lower case; the plug-in upper-cases the Connection.
TEST_F(EmulatedUsbTest, AlphalasFrameAfterALongExposureArrivesWithinTheLongerWait) {
    ScopedEnvironment timeout("VEXLO_FTDI_TIMEOUT_MS", "300");
    AlphalasModel model("-la3648B");
    model.SetRecording(false);
    for (int i = 0; i < AlphalasProtocol::kPixelCount; ++i)
        model.SetValue(AlphalasProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
    const auto exposing = [&model](std::span<const std::uint8_t> request) {
        return request.size() == 1 && request[0] == AlphalasProtocol::kFrame
                   ? std::chrono::microseconds(model.ExposureMicroseconds())
                   : std::chrono::microseconds(0);
    };
    bus_.Plug(vexlo::test::DualChannelFtdiChip("-la3648", 5), vexlo::test::FtdiChannelFunctions(model, 1, exposing));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Alphalas", "ft-la3648"))),
              std::make_pair(0, std::string()));
    ASSERT_EQ(camera->SetExposureTime(1, 450.0), 0);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(450));
    EXPECT_EQ(Pixels(*camera)[300], ExpectedPixel(300));
    delete camera;
}

// A frame that comes too late for its read: every request purges the
// chip's receive buffer first, so the reply it reads is its own and not the
// old frame's first byte.
TEST_F(EmulatedUsbTest, AlphalasRequestAfterAFrameTooLateReadsItsOwnReply) {
    ScopedEnvironment timeout("VEXLO_FTDI_TIMEOUT_MS", "200");
    AlphalasModel model("-LA3648B");
    model.SetRecording(false);
    const auto stuck = [](std::span<const std::uint8_t> request) {
        return request.size() == 1 && request[0] == AlphalasProtocol::kFrame ? std::chrono::microseconds(1500000)
                                                                             : std::chrono::microseconds(0);
    };
    const int chip =
        bus_.Plug(vexlo::test::DualChannelFtdiChip("-LA3648", 5), vexlo::test::FtdiChannelFunctions(model, 1, stuck));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Alphalas", "FT-LA3648"))).first, 0);
    const auto purges = [&] {
        int count = 0;
        for (const auto& request : ChannelBRequests(bus_, chip)) count += request.request == 0x00 && request.value == 2;
        return count;
    };
    const int purgedAtOpen = purges();
    EXPECT_EQ(CapturedStdout([&] { return camera->CaptureFrame(1); }),
              std::pair(0, std::string("GetNewFrames error in CaptureFrame! (1)\n")));
    EXPECT_EQ(camera->SetExposureTime(1, 20.0), 0) << "acknowledged";
    EXPECT_EQ(model.ExposureMicroseconds(), 20000u);
    EXPECT_EQ(purges(), purgedAtOpen + 2) << "one before each of the two requests";
    delete camera;
}

// A stall on the frame endpoint: the transport clears the halt once, reads
// off the frame the camera still had for the failed attempt, and the
// driver's next attempt delivers a frame.
TEST_F(EmulatedUsbTest, MightexCaptureAfterAStallClearsTheHaltAndDrainsTheOldFrame) {
    ScopedEnvironment log("VEXLO_LOG", "debug");
    // Time on the camera passes 50 ms each time it looks, so its frames are
    // there when the capture asks, whatever the host's pace.
    MightexModel model("13-1208-077", "LSC-3648M", 1, vexlo::test::SteppingClock(0.05));
    model.SetRecording(false);
    for (int i = 0; i < 3648; ++i)
        model.SetWord(MightexProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
    const int device = bus_.Plug(MightexCameraDevice("13-1208-077", 2), vexlo::test::NativeUsbFunctions(model));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(StartLogged(*camera, folder_.Write("camera.cfg", CameraConfig("Mightex", "13-1208-077"))).status, 0);
    bus_.Stall(device, MightexProtocol::kFrameEndpoint);
    const Outcome captured = CaptureLogged(*camera);
    EXPECT_EQ(captured.status, 0);
    EXPECT_EQ(captured.out, "");
    const std::string& logged = captured.log;
    EXPECT_EQ(bus_.ClearedHalts(device), std::vector<int>{MightexProtocol::kFrameEndpoint});
    EXPECT_NE(logged.find("LIBUSB_ERROR_PIPE"), std::string::npos) << logged;
    EXPECT_NE(logged.find("stall on endpoint 0x82 cleared"), std::string::npos) << logged;
    EXPECT_NE(
        logged.find("drained " + std::to_string(MightexProtocol::kFrameBytes) + " stale bytes from endpoint 0x82"),
        std::string::npos)
        << logged;
    EXPECT_EQ(Pixels(*camera)[100], ExpectedPixel(100));
    delete camera;
}

// Blocks that end in a short packet, as from a camera short of data, the
// rest of what it had coming after: no short block is taken for a whole
// one. One short block mid-frame costs the host nothing (the driver's next
// attempt reads off the rest and asks again); short blocks in every attempt
// fail the capture with the plug-in's message and keep the last frame, and
// once the camera sends whole blocks again the next capture gets a whole
// frame. Each case's frame has pixels of its own, so that a frame pieced
// from two shows.
TEST_F(EmulatedUsbTest, MightexShortBlocksAreNeverTakenForWholeOnes) {
    ScopedEnvironment log("VEXLO_LOG", "debug");
    MightexModel model("13-1208-077", "LSC-3648M", 1, vexlo::test::SteppingClock(0.05));
    model.SetRecording(false);
    const auto frameOf = [&model](int offset) {
        for (int i = 0; i < 3648; ++i)
            model.SetWord(MightexProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i) + offset));
    };
    const auto framed = [](CameraApi& camera, int offset) {
        const std::vector<int> pixels = Pixels(camera);
        for (int i = 0; i < 3648; ++i)
            if (pixels[static_cast<std::size_t>(i)] != ExpectedPixel(i) + offset) return i;
        return -1;
    };
    frameOf(0);
    const int device = bus_.Plug(MightexCameraDevice("13-1208-077", 2), vexlo::test::NativeUsbFunctions(model));
    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(StartLogged(*camera, folder_.Write("camera.cfg", CameraConfig("Mightex", "13-1208-077"))).status, 0);

    const struct {
        const char* what;
        EmulatedShortReads reads;
        bool delivered;
    } cases[] = {
        {"one short block mid-frame", {100, 6, 1}, true},
        {"every block short", {100, 0, -1}, false},
    };
    int offset = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = offset;
        offset += 100;
        frameOf(offset);
        bus_.ShortenReads(device, MightexProtocol::kFrameEndpoint, c.reads);
        const Outcome shortened = CaptureLogged(*camera);
        EXPECT_EQ(shortened.status, 0);
        if (c.delivered) {
            EXPECT_EQ(shortened.out, "");
            EXPECT_EQ(framed(*camera, offset), -1) << "the first pixel not of the new frame";
        } else {
            EXPECT_EQ(shortened.out.rfind("GetNewFrames error in CaptureFrame! (", 0), 0u) << shortened.out;
            EXPECT_EQ(framed(*camera, before), -1) << "the last frame stays: the first pixel changed";
        }
        EXPECT_NE(shortened.log.find("short read on endpoint 0x82: 100 of 512 bytes"), std::string::npos)
            << shortened.log;

        bus_.ShortenReads(device, MightexProtocol::kFrameEndpoint, {0, 0, 0});
        const Outcome whole = CaptureLogged(*camera);
        EXPECT_EQ(whole.status, 0);
        EXPECT_EQ(whole.out, "");
        EXPECT_EQ(framed(*camera, offset), -1) << "the first pixel not of the frame after";
    }
    delete camera;
}

// A camera whose node this user may not open (no udev rules): the log says
// so and what to do; the plug-in prints what it prints for an absent camera.
TEST_F(EmulatedUsbTest, APermissionDeniedOpenIsExplainedWhenAsked) {
    MightexModel model("13-1208-077", "LSC-3648M", 1);
    bus_.DenyAccess(bus_.Plug(MightexCameraDevice("13-1208-077", 7), vexlo::test::NativeUsbFunctions(model)));
    const std::string path = folder_.Write("camera.cfg", CameraConfig("Mightex", "13-1208-077"));
    vexlo::test::InOwnProcess([&path] {
        ASSERT_TRUE(vexlo::test::DropPermissionOverride());
        ScopedEnvironment log("VEXLO_LOG", "info");
        CameraApi* camera = vexlo::test::LoadCamera();
        ASSERT_NE(camera, nullptr);
        const Outcome started = StartLogged(*camera, path);
        EXPECT_EQ(started.out, "");
        EXPECT_EQ(
            started.log.rfind("vexlo info: native USB 1204:0808 #1: open failed: LIBUSB_ERROR_ACCESS: permission "
                              "denied on 001/007: install the udev rules and log in again as a member of plugdev\n",
                              0),
            0u)
            << started.log;
        delete camera;
    });
}

// Each open that fails says why on standard error when VEXLO_LOG asks, and
// nothing anywhere else: a camera claimed by another facade (claims are
// exclusive), one not on the bus, and the configured camera that none of
// those that opened is, with their serial numbers. A serial number in lower
// case matches.
TEST_F(EmulatedUsbTest, FailedOpensAreExplainedOnStandardErrorOnlyWhenAsked) {
    MightexModel mightex("13-1208-0ab", "LSC-3648M", 1);
    MightexModel other("13-1208-077", "LSC-3648M", 1);
    AlphalasModel alphalas("-LA3648B");
    for (auto* model : std::initializer_list<vexlo::models::DeviceModel*>{&mightex, &other, &alphalas})
        model->SetRecording(false);
    bus_.Plug(MightexCameraDevice("13-1208-0ab", 2), vexlo::test::NativeUsbFunctions(mightex));
    bus_.Plug(MightexCameraDevice("13-1208-077", 3), vexlo::test::NativeUsbFunctions(other));
    bus_.Plug(vexlo::test::DualChannelFtdiChip("-LA3648", 5), vexlo::test::FtdiChannelFunctions(alphalas, 1));

    CameraApi* owner = vexlo::test::LoadCamera();
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(vexlo::test::Start(*owner, folder_.Write("owner/camera.cfg", CameraConfig("Mightex", "13-1208-0ab"))),
              std::make_pair(0, std::string("Found LSC-3648M (SN: 13-1208-0ab)\n")));
    CameraApi* alphalasOwner = vexlo::test::LoadCamera();
    ASSERT_NE(alphalasOwner, nullptr);
    ASSERT_EQ(
        vexlo::test::Start(*alphalasOwner, folder_.Write("a/camera.cfg", CameraConfig("Alphalas", "FT-LA3648"))).first,
        0);

    const struct {
        const char* module;
        const char* connection;
        const char* cause;
    } cases[] = {
        {"Mightex", "13-1208-0AB", "LIBUSB_ERROR_BUSY: another program or connection holds the device"},
        {"Mightex", "13-1208-099",
         "vexlo info: Mightex camera 13-1208-099: none of the 1 cameras 1204:0808 it could open on the bus has this "
         "serial: 13-1208-077\n"},
        {"Alphalas", "FT-LA3648", "is claimed by another program or connection"},
        {"Alphalas", "FT-LX9999",
         "vexlo info: Alphalas camera FT-LX9999: no FTDI chip with serial number -LX9999 (channel B) on the bus "
         "(VEXLO_LOG=debug names the chips there)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.connection);
        const std::string path =
            folder_.Write(std::string(c.connection) + "/camera.cfg", CameraConfig(c.module, c.connection));
        for (const char* level : {static_cast<const char*>(nullptr), "info"}) {
            ScopedEnvironment log("VEXLO_LOG", level);
            CameraApi* camera = vexlo::test::LoadCamera();
            ASSERT_NE(camera, nullptr);
            const Outcome started = StartLogged(*camera, path);
            EXPECT_EQ(started.status, 0);
            EXPECT_EQ(started.out, "") << "the plug-in prints what it printed before";
            if (level == nullptr) {
                EXPECT_EQ(started.log, "");
            } else {
                EXPECT_NE(started.log.find(c.cause), std::string::npos) << started.log;
                EXPECT_EQ(started.log.rfind("vexlo info: ", 0), 0u) << started.log;
            }
            delete camera;
        }
    }
    delete alphalasOwner;
    delete owner;
}

}  // namespace
