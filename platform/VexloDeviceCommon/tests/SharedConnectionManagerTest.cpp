/*
 * Checks that holders of one device name share a single counted connection, with scripted
 * transports in place of USB hardware. A provider resolves each open request against a map of
 * devices and counts the ones it serves, so the tests can tell a new open from a shared one. They
 * follow a connection through acquire, read failure, reopening and release, on one thread and on
 * two.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/VexloDeviceCommon/SharedConnectionManager.h"
#include "platform/testing/ScriptedTransport.h"

namespace {

using namespace vexlo::platform;

// HID devices by name, counting how often each is opened.
class SharedConnectionManagerTest : public ::testing::Test {
protected:
    std::map<std::string, std::shared_ptr<ScriptedTransport>> devices{{"A", std::make_shared<ScriptedTransport>()},
                                                                      {"B", std::make_shared<ScriptedTransport>()}};
    std::map<std::string, int> opens;
    // The lambda reaches devices and opens through this, so both are declared ahead of it. Members
    // are destroyed in reverse order, so the manager goes first, while the provider and the
    // devices still exist.
    ScopedTransportProvider provider{[this](const TransportRequest& request) -> std::shared_ptr<Transport> {
        auto it = devices.find(request.address);
        if (request.kind != TransportKind::UsbHid || it == devices.end()) return nullptr;
        // This map has no lock of its own, so the test with two threads relies on the opens of one
        // name not overlapping.
        ++opens[request.address];
        return it->second;
    }};
    SharedConnectionManager manager;
};

TEST_F(SharedConnectionManagerTest, HandsOutOneOpenConnectionPerName) {
    UsbHidComms* a1 = nullptr;
    UsbHidComms* a2 = nullptr;
    UsbHidComms* b = nullptr;
    EXPECT_EQ(manager.Acquire("A", &a1), kOk);
    EXPECT_EQ(manager.Acquire("A", &a2), kOk);
    EXPECT_EQ(manager.Acquire("B", &b), kOk);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b);
    EXPECT_NE(a1->IsOpen(), 0);
    EXPECT_EQ(opens["A"], 1);
    EXPECT_EQ(manager.GetUseCount("A"), 2);
    EXPECT_EQ(manager.GetUseCount("B"), 1);
    // A name nobody acquired has zero holders; asking for it is no error.
    EXPECT_EQ(manager.GetUseCount("C"), 0);
    manager.Release(&a1);
    manager.Release(&a2);
    manager.Release(&b);
}

TEST_F(SharedConnectionManagerTest, ReleaseClearsThePointerAndTheLastOneCloses) {
    UsbHidComms* first = nullptr;
    UsbHidComms* second = nullptr;
    manager.Acquire("A", &first);
    manager.Acquire("A", &second);
    EXPECT_EQ(manager.Release(&first), kOk);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(manager.GetUseCount("A"), 1);
    EXPECT_EQ(devices["A"].use_count(), 2);  // still held by the open connection
    EXPECT_EQ(manager.Release(&second), kOk);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(manager.GetUseCount("A"), 0);
    // Back to the map's own reference: the last release has to let go of the transport, not just
    // mark the connection closed.
    EXPECT_EQ(devices["A"].use_count(), 1);

    manager.Acquire("A", &first);
    EXPECT_EQ(opens["A"], 2);  // a new holder opens it again
    manager.Release(&first);
}

TEST_F(SharedConnectionManagerTest, RefusesToReleaseWhatItDidNotHandOut) {
    UsbHidComms stranger;
    UsbHidComms* foreign = &stranger;
    UsbHidComms* none = nullptr;
    EXPECT_EQ(manager.Release(&foreign), kBadArgument);
    // A refused release leaves the caller's pointer alone, while a successful one sets it to null.
    EXPECT_EQ(foreign, &stranger);
    EXPECT_EQ(manager.Release(&none), kBadArgument);
    EXPECT_EQ(manager.Release(nullptr), kBadArgument);
    EXPECT_EQ(manager.Acquire("A", nullptr), kBadArgument);
    // The refused acquire must not count a holder, since its caller got no pointer to release.
    EXPECT_EQ(manager.GetUseCount("A"), 0);
}

TEST_F(SharedConnectionManagerTest, DeviceMissingAtAcquireGivesAClosedConnectionThatReopenOpens) {
    UsbHidComms* comms = nullptr;
    // The error comes with a connection all the same, which the caller has to release like any
    // other.
    EXPECT_EQ(manager.Acquire("late", &comms), kNoDevice);
    ASSERT_NE(comms, nullptr);
    EXPECT_EQ(comms->IsOpen(), 0);
    EXPECT_EQ(manager.Reopen("late"), kNoDevice);

    devices["late"] = std::make_shared<ScriptedTransport>();
    EXPECT_EQ(manager.Reopen("late"), kOk);
    // Reopen works on the object already handed out, so the holder needs no second acquire.
    EXPECT_NE(comms->IsOpen(), 0);
    EXPECT_EQ(manager.Reopen("never acquired"), kBadArgument);
    manager.Release(&comms);
}

// Hosts may start facades on several threads; each Acquire and Release of
// one name is whole, whatever the others do meanwhile.
TEST_F(SharedConnectionManagerTest, ThreadsAcquiringAndReleasingOneNameShareOneConnection) {
    constexpr int kRounds = 500;
    auto holdAndRelease = [this] {
        for (int round = 0; round < kRounds; ++round) {
            UsbHidComms* comms = nullptr;
            manager.Acquire("A", &comms);
            EXPECT_NE(comms->IsOpen(), 0);
            manager.Release(&comms);
        }
    };
    // Held throughout, to show that the traffic on "A" neither closes nor reopens "B".
    UsbHidComms* held = nullptr;
    manager.Acquire("B", &held);
    std::thread other(holdAndRelease);
    holdAndRelease();
    other.join();
    // Two threads of 500 rounds make 1000 acquires and as many releases; a single lost update
    // would leave a count other than 0.
    EXPECT_EQ(manager.GetUseCount("A"), 0);
    EXPECT_EQ(manager.GetUseCount("B"), 1);
    EXPECT_EQ(opens["B"], 1);
    manager.Release(&held);
}

// An unplugged controller closes its connection at the first failure, so the
// getters stop waiting on it; plugged in again, it is opened at the next
// acquire, as a new start makes.
TEST_F(SharedConnectionManagerTest, DeviceGoneClosesTheConnectionAndTheNextAcquireOpensItAgain) {
    UsbHidComms* comms = nullptr;
    ASSERT_EQ(manager.Acquire("A", &comms), kOk);
    devices["A"]->QueueReadFailure(0, kNoDevice);
    std::uint8_t report[64] = {};
    EXPECT_EQ(comms->ReadDevice(report, sizeof report), kNoDevice);
    EXPECT_EQ(comms->IsOpen(), 0);
    EXPECT_EQ(comms->ReadDevice(report, sizeof report), kNotOpen) << "no wait on a device that is gone";

    // The first holder has not released, so this acquire meets a closed connection that is still
    // in use. It must open that same object again, which takes opens from 1 to 2 and makes the
    // first holder's pointer usable too.
    UsbHidComms* again = nullptr;
    EXPECT_EQ(manager.Acquire("A", &again), kOk);
    EXPECT_EQ(again, comms);
    EXPECT_NE(comms->IsOpen(), 0);
    EXPECT_EQ(opens["A"], 2);
    manager.Release(&again);
    manager.Release(&comms);
}

}  // namespace
