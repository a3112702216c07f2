#pragma once

#include <chrono>
#include <cstdint>

#include "platform/VexloDeviceCommon/Transport.h"
#include "platform/VirtualInstrument/ByteStream.h"

namespace vexlo::instrument {

// The single-motor HID stepper controller: 64-byte reports, queries with an
// even message identifier answered with the next odd one, writes with the odd
// one. Engaged, the motor ramps to its velocity limit; disengaged, to rest.
class VirtualQuintorController : public platform::Transport {
public:
    static constexpr std::size_t kReportSize = 64;
    static constexpr double kRampRate = 6400.0;  // microsteps per second squared

    bool Engaged() const { return engaged_; }
    std::int32_t VelocityLimit() const { return velocityLimit_; }

    int Write(int endpoint, const void* data, std::size_t length) override;
    int Read(int endpoint, void* data, std::size_t length) override;
    int Reset() override;

private:
    void Reply(std::uint16_t mid, std::int32_t payload);
    std::int32_t Velocity();

    bool engaged_ = false;
    std::int32_t velocityLimit_ = 0;
    double velocity_ = 0.0;
    std::chrono::steady_clock::time_point lastUpdate_ = std::chrono::steady_clock::now();
    ByteStream output_;
};

}  // namespace vexlo::instrument
