/*
 * Checks QuintorStepper down to the bytes it exchanges, with a transport provider that connects
 * the driver to a QuintorModel instead of real hardware. Some tests let the model answer by itself
 * and compare the reports written to it. Others silence it through Scripted and queue each reply
 * or read failure beforehand, which makes the number of queries and reads predictable. A driver
 * connects when it is constructed, so the model must be in place by then.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/testing/ScriptedTransport.h"
#include "stepper/drivers/QuintorStepper.h"

namespace {

using namespace vexlo::platform;
using vexlo::models::QuintorFaults;
using vexlo::models::QuintorModel;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kName = "quintor-1";

// Both numbers are little-endian, the MID in bytes 0 and 1 and the payload in bytes 8 to 11. MID
// 0x0809 with payload 75 starts 09 08 and has 4B at byte 8.
Bytes Report(std::uint16_t mid, std::uint32_t payload = 0) {
    Bytes bytes(64, 0);
    for (int i = 0; i < 2; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mid >> 8 * i);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(payload >> 8 * i);
    return bytes;
}

// Expected reports are written only as far as their last meaningful byte. Padding them makes the
// comparison also demand zeros in the rest of the 64 bytes.
Bytes Padded(Bytes head) {
    head.resize(64, 0);
    return head;
}

// The controller's model on kName. Scripted() makes it answer nothing of its
// own, so that a test lays down every report it sends.
class QuintorStepperTest : public ::testing::Test {
protected:
    std::unique_ptr<QuintorModel> device = std::make_unique<QuintorModel>(kName);
    int opens = 0;
    // The lambda looks at device when a connection is made, not when the provider is built, so a
    // test may replace the model before it creates a driver. Another name or kind of transport
    // gets nullptr.
    ScopedTransportProvider provider{[this](const TransportRequest& request) -> std::shared_ptr<Transport> {
        if (request.kind != TransportKind::UsbHid || request.address != kName) return nullptr;
        ++opens;
        return device->Connect();
    }};

    void Scripted() {
        QuintorFaults faults;
        faults.silent = true;
        device->SetFaults(faults);
    }
};

TEST_F(QuintorStepperTest, SendsExactlyTheseReports) {
    // Limits are truncated toward zero: 2.9 is sent as 2, and -2.9 as -2, which is FE FF FF FF.
    // The largest and smallest cases have fractions beyond the 32-bit range but still truncate to
    // 7FFFFFFF and 80000000.
    const struct {
        const char* name;
        std::function<void(QuintorStepper&)> call;
        Bytes report;
    } cases[] = {
        {"Engage", [](QuintorStepper& s) { s.Engage(0); }, {0x01, 0x08, 0x08, 0, 4, 0, 0, 0, 0x01, 0, 0, 0}},
        {"Disengage", [](QuintorStepper& s) { s.Disengage(0); }, {0x01, 0x08, 0x08, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
        {"limit 2.9",
         [](QuintorStepper& s) { s.SetVelocityLimit(0, 2.9); },
         {0x0B, 0x08, 0x08, 0, 4, 0, 0, 0, 2, 0, 0, 0}},
        {"limit -2.9",
         [](QuintorStepper& s) { s.SetVelocityLimit(0, -2.9); },
         {0x0B, 0x08, 0x08, 0, 4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"largest limit",
         [](QuintorStepper& s) { s.SetVelocityLimit(0, 2147483647.9); },
         {0x0B, 0x08, 0x08, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"smallest limit",
         [](QuintorStepper& s) { s.SetVelocityLimit(0, -2147483648.9); },
         {0x0B, 0x08, 0x08, 0, 4, 0, 0, 0, 0, 0, 0, 0x80}},
        {"GetVelocity", [](QuintorStepper& s) { s.GetVelocity(0); }, {0x08, 0x08, 0x08, 0}},
        {"GetVelocityLimit", [](QuintorStepper& s) { s.GetVelocityLimit(0); }, {0x0A, 0x08, 0x08, 0}},
        {"IsMoving", [](QuintorStepper& s) { s.IsMoving(0); }, {0x00, 0x08, 0x08, 0}},
    };
    QuintorStepper stepper(kName);
    for (const auto& c : cases) {
        // One driver serves all cases, so reports of the previous case must go before this one's
        // are counted.
        device->ClearWritten();
        c.call(stepper);
        // Has to be an ASSERT, since the next line indexes the first report. For the getters it
        // also shows that an answered query is sent only once.
        ASSERT_EQ(device->Written().size(), 1u) << c.name;
        EXPECT_EQ(device->Written()[0].bytes, Padded(c.report)) << c.name;
    }
}

TEST_F(QuintorStepperTest, VelocityLimitThatNoSigned32BitValueHoldsIsNotSent) {
    QuintorStepper stepper(kName);
    // 2147483648.0 and -2147483649.0 are the nearest refused values on each side; -2147483648.9,
    // used in the test above, is still sent.
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 2147483648.0, -2147483649.0, 1e300}) {
        stepper.SetVelocityLimit(0, value);
        EXPECT_TRUE(device->Written().empty()) << value;
    }
}

TEST_F(QuintorStepperTest, AnswersComeFromThePayloadOfTheAwaitedReply) {
    // Velocities are read as signed, so 0x80000000 is -2147483648. The moving flag is 0x02:
    // payload 0x03 has it beside the engaged flag, while 0x0200 has the same bit one byte higher
    // and must not count.
    const struct {
        const char* name;
        std::function<double(QuintorStepper&)> call;
        std::uint16_t mid;
        std::uint32_t payload;
        double expected;
    } cases[] = {
        {"velocity", [](QuintorStepper& s) { return s.GetVelocity(0); }, 0x0809, static_cast<std::uint32_t>(-200),
         -200.0},
        {"velocity limit", [](QuintorStepper& s) { return s.GetVelocityLimit(0); }, 0x080B, 3200, 3200.0},
        {"lowest limit", [](QuintorStepper& s) { return s.GetVelocityLimit(0); }, 0x080B, 0x80000000u, -2147483648.0},
        {"moving", [](QuintorStepper& s) { return s.IsMoving(0) ? 1.0 : 0.0; }, 0x0801, 0x02, 1.0},
        {"moving and engaged", [](QuintorStepper& s) { return s.IsMoving(0) ? 1.0 : 0.0; }, 0x0801, 0x03, 1.0},
        {"engaged only", [](QuintorStepper& s) { return s.IsMoving(0) ? 1.0 : 0.0; }, 0x0801, 0x01, 0.0},
        {"bit 1 of the second byte", [](QuintorStepper& s) { return s.IsMoving(0) ? 1.0 : 0.0; }, 0x0801, 0x0200, 0.0},
    };
    Scripted();
    QuintorStepper stepper(kName);
    for (const auto& c : cases) {
        // Queued before the call, because the silenced model sends nothing in response to the
        // query itself.
        device->QueueRead(0, Report(c.mid, c.payload));
        EXPECT_EQ(c.call(stepper), c.expected) << c.name;
    }
}

TEST_F(QuintorStepperTest, QueryMakesAtMostThreeAttemptsOfOneQueryAndThreeReads) {
    using Read = std::optional<Bytes>;  // nullopt: the read fails
    // readCount includes the read that belongs to each query. A report that never matches costs 3
    // attempts of 1 + 3 reads, 12 in all, and 20 are queued so that they cannot run out. In the
    // spoiled attempt, payload 1 is dropped although its MID matches, because the read before it
    // failed; the second query then takes payload 9, making 2 queries and 4 reads.
    const struct {
        const char* name;
        std::vector<Read> reads;
        double velocity;
        int queries;
        int readCount;
        std::string output;
    } cases[] = {
        {"answered", {Report(0x0809, static_cast<std::uint32_t>(-200))}, -200.0, 1, 1, ""},
        {"stale report first", {Report(0x0801, 2), Report(0x0809, 75)}, 75.0, 1, 2, ""},
        {"not understood",
         {Report(0xF00D), Report(0x0809, 5)},
         0.0,
         1,
         1,
         "Target device does not understand sent message. Sent MID: 808 \n"},
        {"not understood is just a report in the read loop",
         {Report(0x0801), Report(0xF00D), Report(0x0809, 5)},
         5.0,
         1,
         3,
         ""},
        {"failed query is tried again", {std::nullopt, Report(0x0809, 7)}, 7.0, 2, 2, ""},
        {"failed read spoils its attempt",
         {Report(0x0801), std::nullopt, Report(0x0809, 1), Report(0x0809, 9)},
         9.0,
         2,
         4,
         ""},
        {"silent", {}, 0.0, 3, 3, "Message query error. Requested MID: 809 , Received MID: 0 \n"},
        {"never the awaited report", std::vector<Read>(20, Report(0x0801)), 0.0, 3, 12,
         "Message query error. Requested MID: 809 , Received MID: 801 \n"},
    };
    for (const auto& c : cases) {
        // A new model starts its counts at zero and holds no replies left over from the case
        // before. The previous driver has gone out of scope by then, so the next one connects to
        // the new model.
        device = std::make_unique<QuintorModel>(kName);
        Scripted();
        for (const Read& read : c.reads) {
            if (read) {
                device->QueueRead(0, *read);
            } else {
                device->QueueReadFailure(0, kTimedOut);
            }
        }
        QuintorStepper stepper(kName);
        // Output is captured along with the result, so the cases with an empty text also prove
        // that nothing was printed.
        const auto [velocity, printed] = vexlo::test::CapturedStdout([&] { return stepper.GetVelocity(0); });
        EXPECT_EQ(printed, c.output) << c.name;
        EXPECT_EQ(velocity, c.velocity) << c.name;
        EXPECT_EQ(device->Written().size(), static_cast<std::size_t>(c.queries)) << c.name;
        EXPECT_EQ(device->ReadCount(0), c.readCount) << c.name;
    }
}

TEST_F(QuintorStepperTest, OperationsWithoutAReportAnswerZeroAndExchangeNothing) {
    QuintorStepper stepper(kName);
    EXPECT_EQ(stepper.GetMotorCount(), 1);
    EXPECT_EQ(stepper.GetCurrentLimit(0), 0.0);
    EXPECT_EQ(stepper.GetActualAcceleration(0), 0.0);
    EXPECT_EQ(stepper.GetAcceleration(0), 0.0);
    EXPECT_EQ(stepper.GetVelocityMin(0), 0.0);
    EXPECT_EQ(stepper.GetVelocityMax(0), 0.0);
    EXPECT_EQ(stepper.GetCurrentPosition(0), 0);
    EXPECT_EQ(stepper.GetTargetPosition(0), 0);
    EXPECT_EQ(stepper.GetPositionMin(0), 0);
    EXPECT_EQ(stepper.GetPositionMax(0), 0);
    stepper.SetCurrentLimit(0, 0.5);
    stepper.SetAcceleration(0, 3200.0);
    stepper.SetCurrentPosition(0, 12);
    stepper.SetTargetPosition(0, 12);
    // The handler fails the test if it is ever called, even while it is being added.
    stepper.AddVelocityChangeHandler(nullptr, [](void*, int, double) { ADD_FAILURE() << "handler called"; });
    EXPECT_TRUE(device->Written().empty());
    EXPECT_EQ(device->ReadCount(0), 0);
}

TEST(QuintorStepperWithoutDevice, ExchangesNothingAndAnswersZero) {
    QuintorStepper stepper("no such controller");
    // A query that went ahead would have failed three times and said so.
    EXPECT_EQ(vexlo::test::PrintedBy([&] {
                  stepper.Engage(0);
                  stepper.SetVelocityLimit(0, 100.0);
                  EXPECT_EQ(stepper.GetVelocity(0), 0.0);
                  EXPECT_EQ(stepper.GetVelocityLimit(0), 0.0);
                  EXPECT_FALSE(stepper.IsMoving(0));
              }),
              "");
    // The count is fixed and needs no device.
    EXPECT_EQ(stepper.GetMotorCount(), 1);
}

TEST_F(QuintorStepperTest, DriversOnOneNameShareItsConnection) {
    {
        QuintorStepper first(kName);
        QuintorStepper second(kName);
        // Two drivers, one connection: the second joins the open one and only raises the use
        // count.
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(GetConnectionManager()->GetUseCount(kName), 2);
        first.Engage(0);
        second.Disengage(0);
        ASSERT_EQ(device->Written().size(), 2u);
        // Byte 8 is the lowest payload byte, which carries the engaged flag: 1 from the first
        // driver, 0 from the second.
        EXPECT_EQ(device->Written()[0].bytes[8], 1);
        EXPECT_EQ(device->Written()[1].bytes[8], 0);
        EXPECT_EQ(first.IsOpen(), 0);  // its own UsbHidComms base stays closed
    }
    // Both drivers were destroyed at the end of the inner scope, and each gave back its use.
    EXPECT_EQ(GetConnectionManager()->GetUseCount(kName), 0);
    EXPECT_FALSE(device->Connected());  // the last release closed the connection
}

}  // namespace
