// The doctor's report on a USB bus that umockdev emulates: each device as
// this user finds it, and each configuration entry against them.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/testing/ConfigXml.h"
#include "common/testing/FilePermissions.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SimulatedHost.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/VexloDeviceCommon/hardware/FtdiTransport.h"
#include "platform/testing/usb/EmulatedDevices.h"
#include "tools/doctor/DoctorReport.h"

namespace {

using vexlo::test::ScopedEnvironment;

// Surveys the bus afresh on each call, so the text shows the claims held at that moment.
// WriteDoctorReport writes to a FILE, so a temporary one takes the text, and it is rewound because
// writing leaves the position at the end. The report's answer goes into status.
std::string Report(const std::string& camera, const std::string& stepper, int& status) {
    std::FILE* out = std::tmpfile();
    status = WriteDoctorReport(camera, stepper, SurveyUsb(), out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, read);
    std::fclose(out);
    return text;
}

// The vendor and product numbers are the pair SurveyUsb looks for, so the device is listed as a
// Mightex camera. Callers choose only the serial number and the address.
vexlo::test::EmulatedUsbDescription Mightex(const std::string& serial, int address) {
    vexlo::test::EmulatedUsbDescription device;
    device.vendor = 0x04B4;
    device.product = 0x0328;
    device.manufacturer = "Mightex";
    device.productName = "LSC-3648M";
    device.serialNumber = serial;
    device.interfaces = {{0x01, 0x81, 0x82}};
    device.address = address;
    return device;
}

// Holds five entries in two files against two devices while the FTDI chip is free, then checks
// single entries while one of the chip's interfaces is claimed.
TEST(DoctorTest, NamesEachDeviceAndEachEntryThatMatchesNothingOrABusyDevice) {
    ScopedEnvironment simulation("VEXLO_SIMULATION", nullptr);
    vexlo::test::TemporaryFolder folder("vexlo-doctor");
    vexlo::test::EmulatedUsbBus bus;
    vexlo::models::MightexModel mightex("13-1208-0ab");
    vexlo::models::AlphalasModel alphalas("-LA3648B");
    // The addresses 2 and 5 come back as 001/002 and 001/005 in the device names expected below.
    bus.Plug(Mightex("13-1208-0ab", 2), vexlo::test::NativeUsbFunctions(mightex));
    bus.Plug(vexlo::test::DualChannelFtdiChip("-LA3648", 5), vexlo::test::FtdiChannelFunctions(alphalas, 1));

    // Each entry brings out another answer: a serial number that differs in case only, one that
    // starts with FT where the chip's own does not, one that is not on the bus, and a Module
    // without a driver.
    const std::string camera = folder.Write("camera.cfg", vexlo::test::CameraConfigXml({{"Mightex", "13-1208-0AB", {}},
                                                                                        {"Alphalas", "FT-LA3648", {}},
                                                                                        {"Mightex", "13-1208-999", {}},
                                                                                        {"Basler", "X", {}}}));
    const std::string stepper = folder.Write("stepper.cfg", vexlo::test::StepperConfigXml({{"Phidgets", "52000", {}}}));
    {
        SCOPED_TRACE("the chip is free");
        int status = -1;
        const std::string report = Report(camera, stepper, status);
        EXPECT_NE(report.find("VEXLO_SIMULATION: not set"), std::string::npos) << report;
        EXPECT_NE(report.find("FTDI line: 921600 Bd (VEXLO_FTDI_BAUD)"), std::string::npos) << report;
        EXPECT_NE(
            report.find("  04b4:0328 001/002 Mightex camera, product \"LSC-3648M\", serial number 13-1208-0ab: usable"),
            std::string::npos)
            << report;
        EXPECT_NE(report.find("  0403:6010 001/005 FTDI chip, channels AB, product \"Dual RS232-HS\", serial number "
                              "-LA3648: usable"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("Controller 1 (Mightex 13-1208-0AB): matches 04b4:0328 001/002 (its serial number "
                              "13-1208-0ab differs in case only)"),
                  std::string::npos)
            << report;
        // The newline right after the address makes sure that no remark follows, neither about
        // case nor about a device that is not usable.
        EXPECT_NE(report.find("Controller 2 (Alphalas FT-LA3648): matches 0403:6010 001/005\n"), std::string::npos)
            << report;
        EXPECT_NE(report.find("Controller 3 (Mightex 13-1208-999): no Mightex camera with serial number 13-1208-999 "
                              "on the bus: plug the device in, or correct the Connection"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("Controller 4 (Basler X): no driver for Module Basler"), std::string::npos) << report;
        // The numbers start again at 1 for the entries of the stepper file.
        EXPECT_NE(report.find("Controller 1 (Phidgets 52000): a Phidgets board"), std::string::npos) << report;
        EXPECT_EQ(status, 1);
    }
    {
        SCOPED_TRACE("the chip is held by a connection");
        // held lives to the end of the block, so both reports below meet the claimed interface.
        // The claim belongs to this very process, which Holders leaves out, hence the expected
        // words \"another program or connection\" where a pid could stand.
        const auto held = vexlo::platform::OpenFtdiTransport("-LA3648B");
        ASSERT_NE(held, nullptr);
        // One entry in each file, so that each status below comes from that entry alone.
        const std::string usable =
            folder.Write("usable.cfg", vexlo::test::CameraConfigXml({{"Mightex", "13-1208-0AB", {}}}));
        const std::string busy =
            folder.Write("busy.cfg", vexlo::test::CameraConfigXml({{"Alphalas", "FT-LA3648", {}}}));
        int status = -1;
        const std::string report = Report(busy, "", status);
        EXPECT_NE(report.find("-LA3648: busy: interface 1 is claimed by another program or connection"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("Controller 1 (Alphalas FT-LA3648): matches 0403:6010 001/005, not usable: busy"),
                  std::string::npos)
            << report;
        EXPECT_EQ(status, 1);
        Report(usable, "", status);
        EXPECT_EQ(status, 0) << "a busy device that no entry names fails nothing";
    }
}

// Without the power to override file permissions, as a user who is not
// root: the doctor names the node that this user may not open and what to do.
TEST(DoctorTest, NamesADeviceThisUserMayNotOpen) {
    ScopedEnvironment simulation("VEXLO_SIMULATION", nullptr);
    vexlo::test::EmulatedUsbBus bus;
    vexlo::models::MightexModel mightex("13-1208-042");
    bus.DenyAccess(bus.Plug(Mightex("13-1208-042", 7), vexlo::test::NativeUsbFunctions(mightex)));
    // The override is dropped and the survey made in the same function, so that the survey meets
    // the node's plain file permissions.
    vexlo::test::InOwnProcess([] {
        // Must hold before the survey: a process with the override, such as root's, opens a node
        // whatever its mode.
        ASSERT_TRUE(vexlo::test::DropPermissionOverride());
        const auto devices = SurveyUsb();
        ASSERT_EQ(devices.size(), 1u);
        // Searching backwards from position 0 matches only at the start of the text. The group's
        // name is left open, as it depends on the machine.
        EXPECT_EQ(devices[0].problem.rfind("permission denied on 001/007 (mode 0000, group ", 0), 0u)
            << devices[0].problem;
        // PermissionProblem uses these words both when the rules file is missing and in its
        // closing advice.
        EXPECT_NE(devices[0].problem.find("log in again as a member of plugdev"), std::string::npos)
            << devices[0].problem;
    });
}

}  // namespace
