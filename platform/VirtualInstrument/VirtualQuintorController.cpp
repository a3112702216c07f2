/*
 * Simulates a stepper controller that is spoken to in fixed-size reports. Write decodes a report
 * and either changes the motor's state or queues a reply for Read. Nothing runs in the background:
 * Velocity brings the ramp up to date whenever it is called, using the time since its last call.
 */
#include "platform/VirtualInstrument/VirtualQuintorController.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexlo::instrument {

using namespace platform;

namespace {

std::uint16_t Word(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

// Built from unsigned parts so that the top byte can set the sign bit: FF FF FF FF gives -1.
std::int32_t Long(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

int VirtualQuintorController::Write(int, const void* data, std::size_t length) {
    // The exact length also guarantees that the identifier and the payload at bytes 8 to 11 can be
    // read.
    if (length != kReportSize) return kIoError;
    const auto* report = static_cast<const std::uint8_t*>(data);
    const std::int32_t payload = Long(report + 8);
    switch (Word(report)) {
        case 0x0800: {
            // Bit 0 is engaged and bit 1 is moving, so 3 means both. Velocity drops the fraction,
            // so less than one microstep per second counts as rest.
            const std::int32_t flags = (engaged_ ? 1 : 0) | (Velocity() != 0 ? 2 : 0);
            Reply(0x0801, flags);
            break;
        }
        case 0x0801:
            // Settles the time gone by under the old state. Otherwise a motor engaged after ten
            // idle seconds would be credited with ten seconds of ramp at the next query.
            Velocity();
            engaged_ = (payload & 1) != 0;
            break;
        case 0x0808:
            Reply(0x0809, Velocity());
            break;
        case 0x080A:
            Reply(0x080B, velocityLimit_);
            break;
        case 0x080B:
            // The time so far belongs to the old limit, so it is settled before the new one is
            // stored.
            Velocity();
            velocityLimit_ = payload;
            break;
        default:
            Reply(0xF00D, 0);
            break;
    }
    return kOk;
}

void VirtualQuintorController::Reply(std::uint16_t mid, std::int32_t payload) {
    std::vector<std::uint8_t> report(kReportSize, 0);
    report[0] = static_cast<std::uint8_t>(mid & 0xFF);
    report[1] = static_cast<std::uint8_t>(mid >> 8);
    report[2] = 0x08;
    report[4] = 4;
    const auto value = static_cast<std::uint32_t>(payload);
    // Low byte first: 3200, or 0x0C80, goes out as 80 0C 00 00.
    for (int i = 0; i < 4; ++i) report[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    output_.Push(report);
}

// Moves the velocity towards its target for the time gone by.
std::int32_t VirtualQuintorController::Velocity() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastUpdate_).count();
    lastUpdate_ = now;
    const double target = engaged_ ? velocityLimit_ : 0.0;
    const double step = kRampRate * seconds;
    // The step is cut off at the target from either side. From rest, 20 ms at 6400 gives 128, and
    // a limit of 3200 is reached after half a second.
    velocity_ = velocity_ < target ? std::min(target, velocity_ + step) : std::max(target, velocity_ - step);
    return static_cast<std::int32_t>(std::trunc(velocity_));
}

int VirtualQuintorController::Read(int, void* data, std::size_t length) { return output_.Pop(data, length); }

int VirtualQuintorController::Reset() {
    output_.Clear();
    return kOk;
}

}  // namespace vexlo::instrument
