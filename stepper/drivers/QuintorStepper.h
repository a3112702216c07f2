#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/ConnectionManager.h"
#include "common/UsbHidComms.h"
#include "protocols/QuintorProtocol.h"
#include "stepper/drivers/GenericStepper.h"

// The maker's single-motor USB HID controller, driven in velocity mode. All
// traffic goes through the shared connection the ConnectionManager hands out
// for the Connection name; the UsbHidComms base is never opened. Channel
// arguments are ignored. Operations the controller has no report for answer 0
// without an exchange.
class QuintorStepper : public UsbHidComms, public GenericStepper {
public:
    explicit QuintorStepper(const std::string& connectionName);
    ~QuintorStepper() override;

    int GetMotorCount() override;
    double GetCurrentLimit(int channel) override;
    void SetCurrentLimit(int channel, double value) override;
    double GetActualAcceleration(int channel) override;
    double GetAcceleration(int channel) override;
    void SetAcceleration(int channel, double value) override;
    double GetVelocityMin(int channel) override;
    double GetVelocityMax(int channel) override;
    double GetVelocity(int channel) override;
    void AddVelocityChangeHandler(void* userData, VelocityChangeCallback callback) override;
    double GetVelocityLimit(int channel) override;
    // Sends the value truncated toward zero; a value that is not a number or
    // does not fit a signed 32-bit integer is not sent.
    void SetVelocityLimit(int channel, double value) override;
    std::int64_t GetCurrentPosition(int channel) override;
    void SetCurrentPosition(int channel, std::int64_t value) override;
    std::int64_t GetTargetPosition(int channel) override;
    void SetTargetPosition(int channel, std::int64_t value) override;
    std::int64_t GetPositionMin(int channel) override;
    std::int64_t GetPositionMax(int channel) override;
    void Engage(int channel) override;
    void Disengage(int channel) override;
    bool IsMoving(int channel) override;

private:
    // No exchange starts once a query has run this long, and no read blocks
    // past it, so a controller that stays silent or keeps sending other
    // reports holds a getter up about this long, whatever the read timeout.
    static constexpr std::chrono::milliseconds kQueryDeadline{500};

    // At most 3 QueryDevice and 9 ReadDevice calls, none begun or blocking after the deadline.
    static bool QueryMessage(UsbHidComms& link, QuintorReport& request, QuintorReport& reply, std::uint16_t awaitedMid);
    // Asks with the even MID for the next odd one, while the connection is open.
    bool Ask(std::uint16_t mid, QuintorReport& reply);
    void Send(QuintorReport request);

    ConnectionManager* connectionManager;
    UsbHidComms* comms = nullptr;
};
