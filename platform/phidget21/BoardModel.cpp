/*
 * Keeps a stepper board's channels in memory and moves them as time is fed in through Advance. The
 * registry's lock guards this state: the methods for outside use take it themselves, while
 * Advance, Busy and UpdateStopped do not, so their caller must hold it. Each Advance first handles
 * the timed attach and detach, then the motion, and reports changes as events through the
 * registry.
 */
#include "platform/phidget21/BoardModel.h"

#include <algorithm>
#include <cmath>

#include "platform/phidget21/Registry.h"

namespace vexlo::phidget21 {

// A negative motor count gives a board without channels. partialSteps_ takes its size from
// channels_, so channels_ must stay declared ahead of it in the class.
BoardModel::BoardModel(int serialNumber, int motorCount, ChannelState initial, bool attached, BoardBehaviour behaviour)
    : serialNumber_(serialNumber),
      behaviour_(behaviour),
      channels_(static_cast<std::size_t>(motorCount < 0 ? 0 : motorCount), initial),
      partialSteps_(channels_.size(), 0.0),
      attached_(attached) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    // Comes last, when the members are built, because the registry can reach the board from here
    // on.
    registry.AddBoard(*this);
}

// The board leaves the registry under the lock while its members still exist, so nobody holding
// the lock can find it half destroyed.
BoardModel::~BoardModel() {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    registry.RemoveBoard(*this);
}

// Returns a copy, so later motion does not show in it. A bad index throws std::out_of_range; a
// negative one turns into a huge unsigned value and fails the same way.
ChannelState BoardModel::Channel(int index) const {
    auto lock = Registry::Instance().Lock();
    return channels_.at(static_cast<std::size_t>(index));
}

void BoardModel::SetChannel(int index, const ChannelState& state) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    channels_.at(static_cast<std::size_t>(index)) = state;
    // The new state may set a motor going, which matters only to a board that depends on time.
    if (NeedsTime()) registry.Poke();
}

std::vector<BoardCall> BoardModel::Calls() const {
    auto lock = Registry::Instance().Lock();
    return calls_;
}

void BoardModel::ClearCalls() {
    auto lock = Registry::Instance().Lock();
    calls_.clear();
}

void BoardModel::Attach() {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    registry.SetAttached(*this, true);
}

void BoardModel::Detach() {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    registry.SetAttached(*this, false);
}

void BoardModel::RaiseVelocityChange(int channel, double velocity) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    // An unknown channel changes no state, but its event is still raised with the number given.
    if (channel >= 0 && static_cast<std::size_t>(channel) < channels_.size()) {
        channels_[static_cast<std::size_t>(channel)].velocity = velocity;
    }
    Event event(Event::Kind::VelocityChange, nullptr);
    event.channel = channel;
    event.velocity = velocity;
    registry.Raise(*this, std::move(event));
}

void BoardModel::RaiseError(int code, std::string description) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    Event event(Event::Kind::Error, nullptr);
    event.code = code;
    event.description = std::move(description);
    registry.Raise(*this, std::move(event));
}

// Depends on the configured behaviour alone, so it stays true after the motors have come to rest;
// Busy tells whether something is still to happen.
bool BoardModel::NeedsTime() const {
    return behaviour_.timeScale > 0.0 || behaviour_.attachAfter.has_value() || behaviour_.detachAfter.has_value();
}

bool BoardModel::Busy() const {
    const auto pending = [this](const std::optional<std::chrono::milliseconds>& after) {
        // With a delay of 500 ms the board counts as busy until age_ reaches 0.5.
        return after.has_value() && age_ < std::chrono::duration<double>(*after).count();
    };
    if (pending(behaviour_.attachAfter) || pending(behaviour_.detachAfter)) return true;
    if (behaviour_.timeScale <= 0.0) return false;
    for (const ChannelState& state : channels_) {
        // Without a velocity limit an engaged motor holds where it is.
        const bool onItsWay =
            state.engaged && state.velocityLimit != 0.0 && state.currentPosition != state.targetPosition;
        // A motor that was switched off keeps the board busy until an Advance has brought its
        // velocity to 0.
        if (state.velocity != 0.0 || onItsWay) return true;
    }
    return false;
}

// An engaged motor at rest short of its target is not stopped, even if a zero limit holds it
// there. Without a time scale the flag stays as SetChannel left it.
void BoardModel::UpdateStopped() {
    if (behaviour_.timeScale <= 0.0) return;
    for (ChannelState& state : channels_) {
        const bool arrived = state.currentPosition == state.targetPosition;
        state.stopped = state.velocity == 0.0 && (arrived || !state.engaged);
    }
}

void BoardModel::Advance(Registry& registry, double seconds) {
    const double before = age_;
    age_ += seconds;
    const auto passed = [&](const std::optional<std::chrono::milliseconds>& after) {
        if (!after) return false;
        const double at = std::chrono::duration<double>(*after).count();
        // True only in the step that crosses the moment, so each change happens once: going from
        // 0.4 to 0.5 fires a 500 ms delay, and the next step starts at 0.5 and does not.
        return before < at && age_ >= at;
    };
    if (passed(behaviour_.attachAfter)) registry.SetAttached(*this, true);
    if (passed(behaviour_.detachAfter)) registry.SetAttached(*this, false);
    if (behaviour_.timeScale <= 0.0) return;

    // Only motion is scaled; the attach and detach delays above run on plain seconds. At a scale
    // of 10, a step of 0.01 s moves the motors for 0.1 s.
    const double dt = seconds * behaviour_.timeScale;
    for (std::size_t channel = 0; channel < channels_.size(); ++channel) {
        ChannelState& state = channels_[channel];
        const double was = state.velocity;
        const double remaining = static_cast<double>(state.targetPosition - state.currentPosition);
        double velocity = 0.0;
        if (state.engaged) {
            const double acceleration = std::max(state.acceleration, 1.0);
            double wanted = 0.0;
            if (remaining != 0.0) {
                // Fast enough to arrive, slow enough to stop on the target.
                const double stopping = std::sqrt(2.0 * acceleration * std::abs(remaining));
                // The direction comes from the remaining distance, so a negative limit acts like a
                // positive one. A limit of 0 makes the motor slow down and hold.
                wanted = std::copysign(std::min(std::abs(state.velocityLimit), stopping), remaining);
            }
            const double step = acceleration * dt;
            velocity = was < wanted ? std::min(wanted, was + step) : std::max(wanted, was - step);
            double& partial = partialSteps_[channel];
            // Carries the fraction of a step over. At 30 steps per second and 0.01 s each advance
            // adds 0.3, which would be cut to 0 every time; with the carry, the fourth reaches
            // 1.2, moves one step and keeps 0.2.
            double travel = partial + velocity * dt;
            // The ratio reaches 1 only when the travel points at the target and covers the
            // distance. A motor still running away from a new target gives a negative ratio and
            // goes on braking.
            if (remaining != 0.0 && travel / remaining >= 1.0) {
                travel = remaining;
                velocity = 0.0;
            }
            const double whole = std::trunc(travel);
            partial = travel - whole;
            state.currentPosition += static_cast<long long>(whole);
        } else {
            // Drops the leftover fraction, so a motor engaged again starts from a whole step.
            partialSteps_[channel] = 0.0;
        }
        // A motor that loses power stops where it is.
        state.velocity = velocity;
        // Cruising at a steady velocity raises no event; speeding up, braking and stopping do.
        if (velocity != was) {
            Event event(Event::Kind::VelocityChange, nullptr);
            event.channel = static_cast<int>(channel);
            event.velocity = velocity;
            registry.Raise(*this, std::move(event));
        }
    }
    // Runs after the loop, when the velocities and positions it compares are final for this step.
    UpdateStopped();
}

bool WaitForDelivery(std::chrono::milliseconds limit) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    return registry.WaitIdle(lock, limit);
}

}  // namespace vexlo::phidget21
