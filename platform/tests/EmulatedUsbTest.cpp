#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camera/drivers/AlphalasProtocol.h"
#include "camera/drivers/MightexProtocol.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/DeviceModels/tests/SimulatedHost.h"
#include "platform/VexloDeviceCommon/ReadTimeout.h"
#include "platform/VexloDeviceCommon/Transport.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/usb/EmulatedDevices.h"

// The camera plug-in, loaded as a host loads it, on the real transports
// (libusb, libftdi) against USB devices that umockdev emulates with the
// simulation's device models behind them.

namespace {

using vexlo::models::AlphalasModel;
using vexlo::models::MightexModel;
using vexlo::test::EmulatedUsbBus;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;

// One channel whose one region spans the line.
std::string CameraConfig(const std::string& module, const std::string& connection) {
    return vexlo::test::CameraConfigXml({{module, connection, {{1, {{1, 0, 3648, "Line"}}}}}});
}

int ExpectedPixel(int index) { return 1000 + 7 * index; }

vexlo::test::EmulatedUsbDescription MightexDevice(const std::string& serial, int address) {
    vexlo::test::EmulatedUsbDescription device;
    device.vendor = MightexProtocol::kVendor;
    device.product = MightexProtocol::kProduct;
    device.manufacturer = "Mightex";
    device.productName = "LSC-3648M";
    device.serialNumber = serial;
    device.interfaces = {{MightexProtocol::kCommandEndpoint, MightexProtocol::kReplyEndpoint,
                          MightexProtocol::kFrameEndpoint}};
    device.address = address;
    return device;
}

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
    for (int i = 0; i < 3648; ++i) wanted.SetWord(MightexProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
    wanted.SetArrivalShift(3);
    for (auto* model : {&other, &wanted}) model->SetRecording(false);
    bus_.Plug(MightexDevice("13-1208-077", 9), vexlo::test::NativeUsbFunctions(wanted));
    bus_.Plug(MightexDevice("13-1208-001", 4), vexlo::test::NativeUsbFunctions(other));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Mightex", "13-1208-077"))),
              std::make_pair(0, std::string("Found LSC-3648M (SN: 13-1208-077)\n")));
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    const std::vector<int> pixels = Pixels(*camera);
    for (int i = 0; i < 3648; i += 97) EXPECT_EQ(pixels[static_cast<std::size_t>(i)], ExpectedPixel(i)) << "pixel " << i;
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
    for (int i = 0; i < 3648; i += 97) EXPECT_EQ(pixels[static_cast<std::size_t>(i)], ExpectedPixel(i)) << "pixel " << i;
    delete camera;
}

// Pulled out in the middle of a frame transfer, then gone from the bus: the
// captures fail with the plug-in's messages within the read timeout, the last
// frame stays, nothing crashes; plugged in again, the next start finds it.
TEST_F(EmulatedUsbTest, MightexCameraUnpluggedMidCaptureFailsCleanlyAndIsFoundAgainWhenBack) {
    MightexModel model("13-1208-077", "LSC-3648M", 1, CameraClock());
    for (int i = 0; i < 3648; ++i) model.SetWord(MightexProtocol::kPixelFirst + i, static_cast<std::uint16_t>(ExpectedPixel(i)));
    const int device = bus_.Plug(MightexDevice("13-1208-077", 2), vexlo::test::NativeUsbFunctions(model));

    CameraApi* camera = vexlo::test::LoadCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(vexlo::test::Start(*camera, folder_.Write("camera.cfg", CameraConfig("Mightex", "13-1208-077"))).first, 0);
    ASSERT_EQ(camera->CaptureFrame(1), 0);

    // Frames wait, so the capture asks for the count, requests the frame and
    // reads its blocks; the device goes after the first block.
    vexlo::models::LinkFaults faults;
    faults.unplugAfter = static_cast<long long>(model.Exchanges().size()) + 4;
    model.SetLinkFaults(faults);
    const auto began = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("GetNewFrames error in CaptureFrame! (", 0), 0u);
    bus_.Unplug(device);
    testing::internal::CaptureStdout();
    EXPECT_EQ(camera->CaptureFrame(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("GetFrameBufferCount error in capture frame! (", 0), 0u);
    // A hang bound: two captures that each end within a USB read timeout
    // (1 s) fit 15 times on two loaded cores under the sanitizers.
    EXPECT_LE(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(Pixels(*camera)[100], ExpectedPixel(100)) << "the last frame stays";

    // Back, under a new address as the bus gives it.
    MightexModel back("13-1208-077", "LSC-3648M", 1);
    back.SetRecording(false);
    bus_.Plug(MightexDevice("13-1208-077", 3), vexlo::test::NativeUsbFunctions(back));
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

// Each transport waits the read timeout its variable sets, here longer than
// the kind's default: the lower bound holds on any machine, and a transport
// that kept its default would end sooner. The upper bound is a hang bound.
TEST_F(EmulatedUsbTest, EachReadOfASilentDeviceWaitsTheTimeoutItsVariableSets) {
    bus_.Plug(MightexDevice("SILENT-1", 7), Silent());
    bus_.Plug(vexlo::test::DualChannelFtdiChip("SILENT", 8), Silent(true));
    using vexlo::platform::TransportKind;
    const struct {
        const char* name;
        TransportKind kind;
        std::string address;
        int endpoint;
        int ms;
    } cases[] = {
        {"native USB", TransportKind::UsbNative, "1204:0808", MightexProtocol::kReplyEndpoint, 1500},
        {"FTDI", TransportKind::Ftdi, "SILENTB", 0, 2500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment timeout(vexlo::platform::ReadTimeoutVariable(c.kind), std::to_string(c.ms));
        const auto transport = vexlo::platform::OpenTransport({c.kind, c.address, 1});
        ASSERT_NE(transport, nullptr);
        std::array<std::uint8_t, 512> buffer{};
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(transport->Read(c.endpoint, buffer.data(), buffer.size()), vexlo::platform::kTimedOut);
        const auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_GE(waited, std::chrono::milliseconds(c.ms));
        EXPECT_LE(waited, std::chrono::seconds(30));
    }
}

}  // namespace
