#include <gtest/gtest.h>
#include <phidget21.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/PhidgetsComms.h"
#include "platform/phidget21/BoardModel.h"

namespace {

using vexlo::phidget21::BoardModel;
using vexlo::phidget21::WaitForDelivery;

constexpr int kSerial = 7001;
constexpr auto kDelivery = std::chrono::seconds(10);

// PhidgetsComms as a driver uses it: with a library handle in connection.
struct Board : PhidgetsComms {
    Board() {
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
    ASSERT_EQ(absent.BeginOpen(std::to_string(kSerial + 1)), 0);
    ASSERT_EQ(arriving.BeginOpen(std::to_string(kSerial)), 0);
    // The board arrives after both opens began and before either wait: the
    // wait of the other board must not make this one's attachment missed.
    // That the manager begins every open before the first wait is proven
    // without a clock by the stepper manager's tests.
    late.Attach();
    ASSERT_TRUE(WaitForDelivery(kDelivery));
    EXPECT_NE(absent.WaitForAttach(), 0);
    // A lower bound, which a slow machine only meets more easily.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(arriving.WaitForAttach(), 0);
    EXPECT_NE(arriving.IsOpen(), 0);
}

TEST(PhidgetsCommsTest, TextThatIsNotADecimalNumberOpensNothing) {
    BoardModel board(kSerial, 1);
    const std::string serial = std::to_string(kSerial);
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
