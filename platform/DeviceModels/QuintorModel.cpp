/*
 * Plays the controller at the far end of a HID link. Receive decodes a written report and changes
 * the motor's state or queues a reply, and Answer hands out one queued reply per read. No thread
 * runs the motor: Velocity() ramps velocity_ over the time since updated_ whenever it is called,
 * so it has to be called before engaged_ or velocityLimit_ changes.
 */
#include "platform/DeviceModels/QuintorModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace vexlo::models {

using namespace platform;

QuintorModel::QuintorModel(std::string name, double acceleration, ModelClock clock)
    : DeviceModel("Quintor:" + name, std::move(clock)), name_(std::move(name)), acceleration_(acceleration) {
    updated_ = Now();
}

TransportProvider QuintorModel::Provider() {
    return [this](const TransportRequest& request) {
        std::shared_ptr<Transport> found;
        if (request.kind == TransportKind::UsbHid && request.address == name_ && Present()) found = Connect();
        return found;
    };
}

int QuintorModel::Receive(int, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != QuintorReport::kSize) return kIoError;
    const QuintorReport report = QuintorReport::From(bytes.data(), bytes.size());
    const std::uint16_t mid = report.Mid();
    if (QuintorReport::IsQuery(mid)) {
        // The query is kept even when no answer follows, because Answer picks its chatter by it.
        // The write itself still succeeds; just the reply is missing.
        lastQuery_ = mid;
        if (faults_.silent || faults_.chatty) return kOk;
        // Stale reports are queued once, ahead of the first answer, so the reader meets them
        // first.
        if (!answered_) {
            answered_ = true;
            for (int i = 0; i < faults_.staleReports; ++i) Send(QuintorReport::kStatus, 0);
        }
        if (faults_.notUnderstood) {
            Send(QuintorReport::kNotUnderstood, 0);
            return kOk;
        }
    }
    switch (mid) {
        case QuintorReport::kQueryStatus: {
            const std::int32_t velocity = Velocity();
            const std::uint32_t flags =
                (engaged_ ? QuintorReport::kEngagedFlag : 0) | (velocity != 0 ? QuintorReport::kMovingFlag : 0);
            Send(QuintorReport::kStatus, flags);
            break;
        }
        case QuintorReport::kStatus:
            // The time up to now is ramped towards the old target first. Without this, a
            // controller idle for 1 s would count that second once engaged and could jump to 6400
            // microsteps per second at the default acceleration.
            Velocity();
            engaged_ = (report.Payload() & QuintorReport::kEngagedFlag) != 0;
            break;
        case QuintorReport::kQueryVelocity:
            Send(QuintorReport::kVelocity, static_cast<std::uint32_t>(Velocity()));
            break;
        case QuintorReport::kQueryVelocityLimit:
            Send(QuintorReport::kVelocityLimit, static_cast<std::uint32_t>(velocityLimit_));
            break;
        case QuintorReport::kVelocityLimit:
            Velocity();
            velocityLimit_ = static_cast<std::int32_t>(report.Payload());
            break;
        default:
            Send(QuintorReport::kNotUnderstood, 0);
            break;
    }
    return kOk;
}

void QuintorModel::Send(std::uint16_t mid, std::uint32_t payload) {
    // Reports already read are dropped here, so the queue does not grow with the session.
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(read_));
    read_ = 0;
    output_.push_back(QuintorReport::Reply(mid, payload));
}

std::int32_t QuintorModel::Velocity() {
    const double now = Now();
    const double seconds = std::max(0.0, now - updated_);
    updated_ = now;
    const double target = engaged_ ? velocityLimit_ : 0.0;
    const double step = acceleration_ * seconds;
    // min and max stop the ramp at its target: at 6400 per second squared, 0.005 s gives a step of
    // 32, which a limit of 20 cuts to 20.
    velocity_ = velocity_ < target ? std::min(target, velocity_ + step) : std::max(target, velocity_ - step);
    return static_cast<std::int32_t>(std::trunc(velocity_));
}

// Reports are read whole; a read of another size takes the next report and
// the caller gets as much of it as fits.
int QuintorModel::Answer(int, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return kOk;
    if (read_ >= output_.size() && faults_.chatty) {
        if (ReadWaitMs() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ReadWaitMs() * 9 / 10));
        const double now = Now();
        if (ReadWaitMs() > 0 || now >= nextChatter_) {
            nextChatter_ = now + faults_.chatterMs / 1000.0;
            // The MID differs from the awaited one: a status query is followed by velocity
            // reports, another query by status reports.
            const std::uint16_t other =
                lastQuery_ == QuintorReport::kQueryStatus ? QuintorReport::kVelocity : QuintorReport::kStatus;
            Send(other, 0);
        }
    }
    if (read_ >= output_.size()) return kTimedOut;
    const auto& bytes = output_[read_++].Bytes();
    std::memset(buffer.data(), 0, buffer.size());
    std::memcpy(buffer.data(), bytes.data(), std::min(buffer.size(), bytes.size()));
    return kOk;
}

void QuintorModel::Restart() {
    output_.clear();
    read_ = 0;
}

}  // namespace vexlo::models
