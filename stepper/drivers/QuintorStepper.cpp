/*
 * Turns stepper operations into report exchanges over a connection that other objects may share. A
 * getter goes through Ask, which holds the exchange lock while QueryMessage sends the query and
 * picks the matching answer out of what arrives. A setter goes through Send, which takes the same
 * lock and waits for no answer. The constructor acquires the connection and the destructor
 * releases it.
 */
#include "stepper/drivers/QuintorStepper.h"

#include "common/DeviceSearchLog.h"
#include "common/PluginMessages.h"

namespace {

// The payload travels as unsigned bits; the cast restores the sign before widening, so 0xFFFFFFFF
// becomes -1.0 and not 4294967295.0.
double SignedPayload(const QuintorReport& reply) { return static_cast<std::int32_t>(reply.Payload()); }

}  // namespace

QuintorStepper::QuintorStepper(std::string connectionName) : connectionManager(GetConnectionManager()) {
    connectionManager->Acquire(connectionName, &comms);
    // A connection that did not open is only logged: the object stays usable, Ask then fails and
    // Send drops its report.
    if (comms->IsOpen() == 0) {
        LogDeviceNotFound("Quintor controller", connectionName,
                          "no HID device with this path, numbers or serial number opened");
    }
}

QuintorStepper::~QuintorStepper() { connectionManager->Release(&comms); }

int QuintorStepper::GetMotorCount() { return 1; }

double QuintorStepper::GetCurrentLimit(int) { return 0.0; }

void QuintorStepper::SetCurrentLimit(int, double) {}

double QuintorStepper::GetActualAcceleration(int) { return 0.0; }

double QuintorStepper::GetAcceleration(int) { return 0.0; }

void QuintorStepper::SetAcceleration(int, double) {}

double QuintorStepper::GetVelocityMin(int) { return 0.0; }

double QuintorStepper::GetVelocityMax(int) { return 0.0; }

double QuintorStepper::GetVelocity(int) {
    QuintorReport reply;
    return Ask(QuintorReport::kQueryVelocity, reply) ? SignedPayload(reply) : 0.0;
}

void QuintorStepper::AddVelocityChangeHandler(void*, VelocityChangeCallback) {}

double QuintorStepper::GetVelocityLimit(int) {
    QuintorReport reply;
    return Ask(QuintorReport::kQueryVelocityLimit, reply) ? SignedPayload(reply) : 0.0;
}

void QuintorStepper::SetVelocityLimit(int, double value) {
    // Converting a double outside the int32 range (or NaN) would be undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return;
    // The bounds are one wider than int32 below because truncation comes first: -2147483648.5
    // still becomes -2147483648. The unsigned cast keeps the two's complement bits, so -1.9 is
    // sent as 0xFFFFFFFF.
    const auto limit = static_cast<std::int32_t>(value);
    Send(QuintorReport::Write(QuintorReport::kVelocityLimit, static_cast<std::uint32_t>(limit)));
}

std::int64_t QuintorStepper::GetCurrentPosition(int) { return 0; }

void QuintorStepper::SetCurrentPosition(int, std::int64_t) {}

std::int64_t QuintorStepper::GetTargetPosition(int) { return 0; }

void QuintorStepper::SetTargetPosition(int, std::int64_t) {}

std::int64_t QuintorStepper::GetPositionMin(int) { return 0; }

std::int64_t QuintorStepper::GetPositionMax(int) { return 0; }

void QuintorStepper::Engage(int) { Send(QuintorReport::Write(QuintorReport::kStatus, QuintorReport::kEngagedFlag)); }

void QuintorStepper::Disengage(int) { Send(QuintorReport::Write(QuintorReport::kStatus, 0)); }

bool QuintorStepper::IsMoving(int) {
    QuintorReport reply;
    return Ask(QuintorReport::kQueryStatus, reply) && (reply.Payload() & QuintorReport::kMovingFlag) != 0;
}

bool QuintorStepper::QueryMessage(UsbHidComms& link, QuintorReport& request, QuintorReport& reply,
                                  std::uint16_t awaitedMid) {
    // If no attempt puts a report in reply, the final message prints a received MID of 0.
    reply.Clear();
    const auto deadline = std::chrono::steady_clock::now() + kQueryDeadline;
    const auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
    for (int attempt = 0; attempt < 3 && !late(); ++attempt) {
        if (link.QueryDevice(request.Data(), QuintorReport::kSize, reply.Data(), QuintorReport::kSize, deadline) != 0) {
            // A failed exchange uses up one of the three attempts; the loop condition checks the
            // deadline before the next.
            continue;
        }
        // Repeating a query the controller rejects would not help, so this ends all attempts.
        if (reply.Mid() == QuintorReport::kNotUnderstood) {
            PrintMessage("Target device does not understand sent message. Sent MID: %x \n", request.Mid());
            return false;
        }
        if (reply.Mid() == awaitedMid) return true;
        // Reports the device had queued before our answer are dropped.
        bool readsSucceeded = true;
        // A status query awaiting 0x0801 may first meet a queued 0x0809, which is read past here.
        // One failed read spoils the attempt even if a later read brings the awaited MID, and the
        // query is sent again.
        for (int read = 0; read < 3 && reply.Mid() != awaitedMid; ++read) {
            if (late()) {
                readsSucceeded = false;
                break;
            }
            if (link.ReadDevice(reply.Data(), QuintorReport::kSize, deadline) != 0) readsSucceeded = false;
        }
        if (readsSucceeded && reply.Mid() == awaitedMid) return true;
    }
    PrintMessage("Message query error. Requested MID: %x , Received MID: %x \n", awaitedMid, reply.Mid());
    return false;
}

// Another facade may hold the same connection on another thread: the reply
// read must be the one to this query.
bool QuintorStepper::Ask(std::uint16_t mid, QuintorReport& reply) {
    const auto exchange = comms->LockExchange();
    if (!comms->IsOpen()) return false;
    QuintorReport request = QuintorReport::Query(mid);
    return QueryMessage(*comms, request, reply, static_cast<std::uint16_t>(mid + 1));
}

void QuintorStepper::Send(QuintorReport request) {
    // Sharing Ask's lock keeps this write from landing between another caller's query and its
    // reply.
    const auto exchange = comms->LockExchange();
    if (comms->IsOpen()) comms->WriteDevice(request.Data(), QuintorReport::kSize);
}
