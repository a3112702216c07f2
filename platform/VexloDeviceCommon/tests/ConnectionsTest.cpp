// The connection classes over their transports: "no device" by default, and
// every byte through the transport that the provider chose at open time.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/FtdiComms.h"
#include "common/UsbHidComms.h"
#include "common/UsbNativeComms.h"
#include "platform/testing/ScriptedTransport.h"

namespace {

using namespace vexlo::platform;

// Covers all three connection kinds in their default state: opening reports kNoDevice, and later
// calls report kNotOpen instead of failing in some other way.
TEST(ConnectionsTest, WithoutAProviderNothingOpensAndNoIoReachesAnyone) {
    UsbNativeComms usb;
    FtdiComms ftdi;
    UsbHidComms hid;
    std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
    EXPECT_EQ(usb.OpenConnection("1204:0808", 1), kNoDevice);
    EXPECT_EQ(ftdi.OpenConnection("0123B"), kNoDevice);
    EXPECT_EQ(hid.OpenConnection("wheel"), kNoDevice);
    // A failed open must leave nothing half set: the public status field, IsOpen and GetConnection
    // have to agree that the connection is closed.
    for (GenericComms* comms : std::initializer_list<GenericComms*>{&usb, &ftdi, &hid}) {
        EXPECT_EQ(comms->status, 0);
        EXPECT_EQ(comms->IsOpen(), 0);
        EXPECT_EQ(comms->GetConnection(), nullptr);
    }
    // One buffer can serve as both request and reply, as no byte is expected to move.
    EXPECT_EQ(usb.QueryDevice(bytes.data(), 4, 1, bytes.data(), 4, 0x81), kNotOpen);
    EXPECT_EQ(usb.ResetDevice(), kNotOpen);
    EXPECT_EQ(ftdi.WriteDevice(bytes.data(), 4), kNotOpen);
    EXPECT_EQ(hid.ReadDevice(bytes.data(), 4), kNotOpen);
}

// Follows one native USB connection from a refused open through queries and failures to its close,
// with a scripted device that records what reaches it.
TEST(ConnectionsTest, AnOpenConnectionCarriesItsTrafficUntilItCloses) {
    auto device = std::make_shared<ScriptedTransport>();
    std::vector<TransportRequest> requests;
    ScopedTransportProvider provider([&](const TransportRequest& request) -> std::shared_ptr<Transport> {
        requests.push_back(request);
        // Only instance 2 gets a device, so the result of an open shows which instance number was
        // passed on.
        return request.instance == 2 ? device : nullptr;
    });

    UsbNativeComms usb;
    EXPECT_EQ(usb.OpenConnection("1204:0808"), kNoDevice) << "a plain open asks for device 1";
    // The earlier refused open must not spoil this one; both requests are recorded, which is why
    // the second is looked up at index 1.
    ASSERT_EQ(usb.OpenConnection("1204:0808", 2), kOk);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, TransportKind::UsbNative);
    EXPECT_EQ(requests[1].address, "1204:0808");
    EXPECT_NE(usb.IsOpen(), 0);

    // The reply is queued before the query, since QueryDevice writes and reads in a single call.
    device->QueueRead(0x81, {7, 8, 9});
    std::array<std::uint8_t, 3> request{0x33, 0x01, 0x00};
    std::array<std::uint8_t, 3> reply{};
    EXPECT_EQ(usb.QueryDevice(request.data(), 3, 1, reply.data(), 3, 0x81), kOk);
    EXPECT_EQ(reply, (std::array<std::uint8_t, 3>{7, 8, 9}));
    // Checks that the request went out once, unchanged, and on the write endpoint 1, not on the
    // read endpoint 0x81.
    ASSERT_EQ(device->Written().size(), 1u);
    EXPECT_EQ(device->Written()[0].endpoint, 1);
    EXPECT_EQ(device->Written()[0].bytes, std::vector<std::uint8_t>(request.begin(), request.end()));
    // Nothing was queued for 0x82, so this read finds no data.
    EXPECT_EQ(usb.ReadDevice(reply.data(), 3, 0x82), kTimedOut) << "a silent device fails the read";
    // The connection is open here, so the result comes from the negative length and not from a
    // closed state.
    EXPECT_EQ(usb.WriteDevice(request.data(), -1, 1), kBadArgument);

    // A failed write ends a query before anything is read.
    device->FailWrites(1, kIoError);
    // This reply is there to be taken by mistake: a query that read on after its failed write
    // would find it.
    device->QueueRead(0x81, {1});
    EXPECT_EQ(usb.QueryDevice(request.data(), 3, 1, reply.data(), 3, 0x81), kIoError);
    // The one read counted is that of the first query; the failed query added none.
    EXPECT_EQ(device->ReadCount(0x81), 1);

    usb.CloseConnection();
    EXPECT_EQ(usb.IsOpen(), 0);
    // The same call would have an open device to go to had closing not let go of it.
    EXPECT_EQ(usb.WriteDevice(request.data(), 3, 1), kNotOpen);
}

// A device that is gone closes its connection, on every kind: drivers see
// status 0, later calls fail at once without reaching the bus, and an open
// finds the device again once it is back. A read that fails or times out
// leaves the connection open, as the next request may well succeed.
TEST(ConnectionsTest, AGoneDeviceClosesItsConnectionAndOtherFailuresKeepIt) {
    using Io = std::function<int(GenericComms&, std::uint8_t*, int)>;
    // One row for each connection kind. The calls go through functions because the signatures
    // differ: only native USB takes an instance and endpoints, and FTDI takes unsigned lengths.
    const struct {
        const char* kind;
        std::function<std::unique_ptr<GenericComms>()> make;
        std::function<int(GenericComms&)> open;
        // Must be the endpoint that the row's read uses, or the queued failure would not meet the
        // read; kinds without endpoints use 0.
        int readEndpoint;
        Io read;
        Io write;
    } kinds[] = {
        {"native USB", [] { return std::make_unique<UsbNativeComms>(); },
         [](GenericComms& comms) { return static_cast<UsbNativeComms&>(comms).OpenConnection("1204:0808", 1); }, 0x81,
         [](GenericComms& comms, std::uint8_t* data, int length) {
             // The cast holds because the object comes from make in the same row.
             return static_cast<UsbNativeComms&>(comms).ReadDevice(data, length, 0x81);
         },
         [](GenericComms& comms, std::uint8_t* data, int length) {
             return static_cast<UsbNativeComms&>(comms).WriteDevice(data, length, 1);
         }},
        {"FTDI", [] { return std::make_unique<FtdiComms>(); },
         [](GenericComms& comms) { return comms.OpenConnection("0123B"); }, 0,
         [](GenericComms& comms, std::uint8_t* data, int length) {
             return static_cast<FtdiComms&>(comms).ReadDevice(data, static_cast<unsigned>(length));
         },
         [](GenericComms& comms, std::uint8_t* data, int length) {
             return static_cast<FtdiComms&>(comms).WriteDevice(data, static_cast<unsigned>(length));
         }},
        {"HID", [] { return std::make_unique<UsbHidComms>(); },
         [](GenericComms& comms) { return comms.OpenConnection("wheel"); }, 0,
         [](GenericComms& comms, std::uint8_t* data, int length) {
             return static_cast<UsbHidComms&>(comms).ReadDevice(data, length);
         },
         [](GenericComms& comms, std::uint8_t* data, int length) {
             return static_cast<UsbHidComms&>(comms).WriteDevice(data, length);
         }},
    };
    // Only kNoDevice closes. With three kinds and three failures the loops below make nine runs.
    const struct {
        int failure;
        bool closes;
    } failures[] = {{kNoDevice, true}, {kIoError, false}, {kTimedOut, false}};

    std::shared_ptr<ScriptedTransport> device;
    // Captures device by reference, so each open receives whichever scripted device was assigned
    // last.
    ScopedTransportProvider provider([&](const TransportRequest&) -> std::shared_ptr<Transport> { return device; });
    std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
    for (const auto& kind : kinds) {
        for (const auto& [failure, closes] : failures) {
            SCOPED_TRACE(std::string(kind.kind) + ", read result " + std::to_string(failure));
            device = std::make_shared<ScriptedTransport>();
            const std::unique_ptr<GenericComms> comms = kind.make();
            ASSERT_EQ(kind.open(*comms), kOk);

            device->QueueReadFailure(kind.readEndpoint, failure);
            EXPECT_EQ(kind.read(*comms, bytes.data(), 4), failure);
            // All three views of the state must change together: after kNoDevice they show closed,
            // after kIoError or kTimedOut still open.
            EXPECT_EQ(comms->status != 0, !closes);
            EXPECT_EQ(comms->IsOpen() != 0, !closes);
            EXPECT_EQ(comms->GetConnection() != nullptr, !closes);
            // The write is the call after the failure: on a closed connection it is refused, on an
            // open one it succeeds although the read before it failed.
            EXPECT_EQ(kind.write(*comms, bytes.data(), 4), closes ? kNotOpen : kOk);
            // Tells a refusal made before the transport from one that came back from it: after
            // kNoDevice the device must have seen no write at all.
            EXPECT_EQ(device->Written().size(), closes ? 0u : 1u) << "the write reached the device";

            // Back on the bus.
            device = std::make_shared<ScriptedTransport>();
            // After kIoError and kTimedOut the connection is still open at this point, so this
            // also covers opening again without closing first.
            EXPECT_EQ(kind.open(*comms), kOk);
            EXPECT_EQ(kind.write(*comms, bytes.data(), 4), kOk);
            // The new device starts with no writes, so a count of 1 proves that the traffic moved
            // to it from the old transport.
            EXPECT_EQ(device->Written().size(), 1u);
            comms->CloseConnection();
            EXPECT_EQ(comms->status, 0);
            // An explicit close must end in the same state as a lost device, with writes refused.
            EXPECT_EQ(kind.write(*comms, bytes.data(), 4), kNotOpen);
        }
    }
}

}  // namespace
