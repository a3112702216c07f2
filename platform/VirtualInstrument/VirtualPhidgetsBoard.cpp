/*
 * Moves the motors of a scripted board in time steps chosen by the caller. For each channel,
 * Advance takes a copy of the state, works out the new velocity and position, and writes the copy
 * back.
 */
#include "platform/VirtualInstrument/VirtualPhidgetsBoard.h"

#include <algorithm>
#include <cmath>

namespace vexlo::instrument {

VirtualPhidgetsBoard::VirtualPhidgetsBoard(int serialNumber, int channels)
    : board_(serialNumber, channels, InitialState()), channels_(channels) {}

phidget21::ChannelState VirtualPhidgetsBoard::InitialState() {
    phidget21::ChannelState state;
    state.accelerationMin = 100.0;
    state.accelerationMax = 10000000.0;
    state.acceleration = 100000.0;
    state.velocityMax = 250000.0;
    // The board counts from the low end of its range; the driver works around the middle.
    state.positionMin = 0;
    state.positionMax = 4000000;
    // Target and position start equal, so a channel that is engaged at once has nowhere to go.
    state.currentPosition = 2000000;
    state.targetPosition = 2000000;
    return state;
}

void VirtualPhidgetsBoard::Advance(double seconds) {
    for (int channel = 0; channel < channels_; ++channel) {
        phidget21::ChannelState state = board_.Channel(channel);
        const double before = state.velocity;
        const double remaining = static_cast<double>(state.targetPosition - state.currentPosition);
        const double acceleration = std::max(state.acceleration, 1.0);
        double wanted = 0.0;
        if (state.engaged && remaining != 0.0) {
            // Fast enough to arrive, slow enough to stop on the target.
            const double stopping = std::sqrt(2.0 * acceleration * std::abs(remaining));
            // At 50000 steps per second squared with 3200 steps left, stopping is about 17889, so
            // a limit of 8000 rules. Braking starts below 640 steps, where stopping falls under
            // 8000.
            wanted = std::copysign(std::min(state.velocityLimit, stopping), remaining);
        }
        const double step = acceleration * seconds;
        double velocity = before < wanted ? std::min(wanted, before + step) : std::max(wanted, before - step);
        double travel = velocity * seconds;
        // Lands exactly on the target instead of passing it. With nothing remaining, the test
        // holds for zero travel too, so the velocity ends at 0.
        if (std::abs(travel) >= std::abs(remaining)) {
            travel = remaining;
            velocity = 0.0;
        }
        state.currentPosition += static_cast<long long>(std::llround(travel));
        state.velocity = velocity;
        state.stopped = velocity == 0.0 && state.currentPosition == state.targetPosition;
        // Stored before the event is raised, so that the board already holds the new position by
        // then.
        board_.SetChannel(channel, state);
        if (velocity != before) board_.RaiseVelocityChange(channel, velocity);
    }
}

}  // namespace vexlo::instrument
