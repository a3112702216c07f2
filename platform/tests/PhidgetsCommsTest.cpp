/*
 * Exercises PhidgetsComms against a modelled stepper board: opening by serial number, following
 * detach and attach, opening two boards at once, and refusing bad text or a missing library
 * handle. Each test makes its BoardModel before the comms objects, so that the model outlives the
 * connections to it. The opening and closing calls answer 0 for success, while IsOpen answers
 * nonzero for open.
 */
#include "common/PhidgetsComms.h"

#include <gtest/gtest.h>
#include <phidget21.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/phidget21/BoardModel.h"

namespace {

using vexlo::phidget21::BoardModel;
using vexlo::phidget21::WaitForDelivery;

constexpr int kSerial = 7001;
constexpr auto kDelivery = std::chrono::seconds(10);

// PhidgetsComms as a driver uses it: with a library handle in connection.
struct Board : PhidgetsComms {
    Board() {
        // Without this handle no open succeeds, as the last test shows.
        CPhidgetStepperHandle handle = nullptr;
        CPhidgetStepper_create(&handle);
        connection = handle;
    }
};

TEST(PhidgetsCommsTest, OpensTheBoardOfTheSerialNumberAndFollowsItsAttachment) {
    BoardModel board(kSerial, 1);
    Board comms;
    ASSERT_EQ(comms.OpenConnection(std::to_string(kSerial)), 0);
    EXPECT_EQ(comms.serialNumber, kSerial);
    EXPECT_NE(comms.IsOpen(), 0);
    EXPECT_EQ(comms.GetProperties(), 0);

    board.RaiseError(3, "board error");
    board.Detach();
    // The checks below would race with the events if delivery had not been waited for.
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_EQ(comms.IsOpen(), 0);
    EXPECT_NE(comms.RefreshDeviceList(), 0);
    board.Attach();
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_NE(comms.IsOpen(), 0);
    EXPECT_EQ(comms.RefreshDeviceList(), 0);

    EXPECT_EQ(comms.CloseConnection(), 0);
    EXPECT_EQ(comms.IsOpen(), 0);
    board.Detach();
    board.Attach();
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_EQ(comms.IsOpen(), 0);  // closed: the board's events are not ours any more
    EXPECT_NE(comms.CloseConnection(), 0);
}

TEST(PhidgetsCommsTest, BoardsOpenedTogetherWaitTogetherEachFromItsOwnOpen) {
    BoardModel late(kSerial, 1, {}, false);
    Board absent;
    Board arriving;
    EXPECT_NE(absent.WaitForAttach(), 0);  // nothing asked for yet

    const auto begin = std::chrono::steady_clock::now();
    // No board of serial number 7002 is modelled, so this wait has to run out.
    ASSERT_EQ(absent.BeginOpen(std::to_string(kSerial + 1)), 0);
    ASSERT_EQ(arriving.BeginOpen(std::to_string(kSerial)), 0);
    std::thread plugIn([&late] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        late.Attach();
    });
    EXPECT_NE(absent.WaitForAttach(), 0);
    const auto absentWaited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(arriving.WaitForAttach(), 0);
    const auto bothWaited = std::chrono::steady_clock::now() - begin;
    plugIn.join();

    // The absent board takes its full wait, at least 2 s. The other was plugged in after about 1
    // s, so its wait adds next to nothing and both end within 3 s.
    EXPECT_GE(absentWaited, std::chrono::seconds(2));
    EXPECT_LT(bothWaited, std::chrono::seconds(3));
    EXPECT_NE(arriving.IsOpen(), 0);
}

TEST(PhidgetsCommsTest, TextThatIsNotADecimalNumberOpensNothing) {
    BoardModel board(kSerial, 1);
    const std::string serial = std::to_string(kSerial);
    // Each text could slip past a lax parser: "7001x" if it stopped at the first non-digit, "
    // 7001" if it skipped spaces, and 4294967297, which is 2^32 + 1, if it wrapped to 1.
    for (const std::string& bad :
         std::vector<std::string>{"", "first board", serial + "x", " " + serial, serial + " ", "1e4", "4294967297"}) {
        Board comms;
        EXPECT_NE(comms.OpenConnection(bad), 0) << '"' << bad << '"';
        EXPECT_EQ(comms.IsOpen(), 0) << '"' << bad << '"';
        EXPECT_EQ(comms.serialNumber, -1) << '"' << bad << '"';
    }
    // Had one of them opened the board, it would still hold it.
    Board comms;
    EXPECT_EQ(comms.OpenConnection(serial), 0);
}

TEST(PhidgetsCommsTest, WithoutALibraryHandleNothingOpens) {
    BoardModel board(kSerial, 1);
    PhidgetsComms comms;
    EXPECT_NE(comms.OpenConnection(std::to_string(kSerial)), 0);
    EXPECT_EQ(comms.IsOpen(), 0);
}

}  // namespace
