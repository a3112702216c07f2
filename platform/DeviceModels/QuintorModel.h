#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DeviceModels/DeviceModel.h"
#include "protocols/QuintorProtocol.h"

namespace vexlo::models {

// Faults of the HID controller besides those of its link.
struct QuintorFaults {
    bool notUnderstood = false;  // every query is answered 0xF00D
    int staleReports = 0;        // status reports waiting before the first answer
    bool silent = false;         // no query is answered
    // No query is answered, and reports of another MID keep coming: a
    // controller busy with other traffic. A read gets one just before the
    // read wait runs out; without a read wait, at most one per chatterMs
    // (0: at every read), as a bus polled for reports sees them.
    bool chatty = false;
    int chatterMs = 0;
};

// The single-motor HID stepper controller: 64-byte reports, queries with an
// even MID answered with the next odd one, writes with the odd one, 0xF00D
// for a MID it does not know. It works in velocity mode: engaged, the motor
// ramps at its acceleration to the velocity limit; disengaged, to rest. The
// moving bit of the status is set while the velocity is not 0.
class QuintorModel : public DeviceModel {
public:
    static constexpr double kDefaultAcceleration = 6400.0;  // microsteps per second squared

    explicit QuintorModel(std::string name, double acceleration = kDefaultAcceleration,
                          ModelClock clock = SteadyClock());

    // For tests: a provider that opens this controller by its name.
    platform::TransportProvider Provider();

    const std::string& Name() const { return name_; }
    void SetFaults(const QuintorFaults& faults) { faults_ = faults; }

    bool Engaged() const { return engaged_; }

protected:
    int Receive(int endpoint, std::span<const std::uint8_t> bytes) override;
    int Answer(int endpoint, std::span<std::uint8_t> buffer) override;
    void Restart() override;

private:
    void Send(std::uint16_t mid, std::uint32_t payload);
    // Brings the velocity up to now and returns it, whole microsteps per second.
    std::int32_t Velocity();

    std::string name_;
    double acceleration_;
    QuintorFaults faults_;
    bool answered_ = false;
    std::uint16_t lastQuery_ = 0;
    double nextChatter_ = 0.0;
    bool engaged_ = false;
    std::int32_t velocityLimit_ = 0;
    double velocity_ = 0.0;
    double updated_ = 0.0;
    std::vector<QuintorReport> output_;  // sent, not yet read
    std::size_t read_ = 0;
};

}  // namespace vexlo::models
