// A Phidgets stepper board whose every reported value (limits, positions,
// velocities, motor count) and velocity-change event comes from the input,
// under the calls the stepper facade makes through its motor driver.
#include <chrono>

#include "fuzz/FuzzInput.h"
#include "fuzz/StepperCalls.h"
#include "platform/phidget21/BoardModel.h"
#include "stepper/drivers/PhidgetsStepper.h"

namespace {

constexpr int kSerialNumber = 4242;

vexlo::phidget21::ChannelState ReportedState(FuzzInput& input) {
    vexlo::phidget21::ChannelState state;
    for (double* value : {&state.currentLimit, &state.acceleration, &state.accelerationMin, &state.accelerationMax,
                          &state.velocity, &state.velocityMin, &state.velocityMax, &state.velocityLimit}) {
        *value = input.Value<double>();
    }
    for (long long* value : {&state.currentPosition, &state.targetPosition, &state.positionMin, &state.positionMax}) {
        *value = input.Value<long long>();
    }
    const std::uint8_t flags = input.Byte();
    state.engaged = (flags & 1) != 0;
    state.stopped = (flags & 2) != 0;
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const int motors = input.Byte() % 5;
    vexlo::phidget21::BoardModel board(kSerialNumber, motors, ReportedState(input));
    PhidgetsStepper stepper(std::to_string(kSerialNumber));
    for (int channel = 1; channel < motors; ++channel) board.SetChannel(channel, ReportedState(input));
    for (int event = input.Byte() % 4; event > 0; --event) {
        board.RaiseVelocityChange(static_cast<int>(input.Byte()) - 128, input.Value<double>());
    }
    vexlo::phidget21::WaitForDelivery(std::chrono::milliseconds(1000));
    CallStepper(stepper, input);
    // The values change under a running driver, and the board may go away.
    if (motors > 0) board.SetChannel(0, ReportedState(input));
    if ((input.Byte() & 1) != 0) board.Detach();
    CallStepper(stepper, input);
    return 0;
}
