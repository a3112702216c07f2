/*
 * Takes a snapshot of one motor through the stepper interface and prints such a snapshot as two
 * lines of text. The two halves share nothing but the struct, so printing makes no further calls
 * to the plug-in and can go to any open stream.
 */
#include "tools/bench/MotorState.h"

#include "vexlo/StepperApi.h"

MotorState ReadMotor(StepperApi& stepper, int motor) {
    MotorState state;
    state.motor = motor;
    stepper.GetCurrentPosition(motor, &state.position);
    stepper.GetTargetPosition(motor, &state.target);
    stepper.GetPositionMin(motor, &state.positionMin);
    stepper.GetPositionMax(motor, &state.positionMax);
    stepper.GetVelocity(motor, &state.velocity);
    stepper.GetVelocityLimit(motor, &state.velocityLimit);
    stepper.GetVelocityMax(motor, &state.velocityMax);
    stepper.GetAcceleration(motor, &state.acceleration);
    stepper.IsMoving(motor, &state.moving);
    return state;
}

void PrintMotor(const MotorState& state, std::FILE* out) {
    std::fprintf(out, "motor %d: position %.4f rev (target %.4f), ", state.motor, state.position, state.target);
    // A snapshot whose limits are both still 0 counts as having no range, because the maximum must
    // lie above the minimum.
    if (state.HasPositionRange()) {
        std::fprintf(out, "range %.1f to %.1f rev\n", state.positionMin, state.positionMax);
    } else {
        std::fprintf(out, "no position range (moves by velocity only)\n");
    }
    std::fprintf(out, "  velocity %.2f rpm (limit %.2f, max %.1f), acceleration %.1f rpm^2, %s\n", state.velocity,
                 state.velocityLimit, state.velocityMax, state.acceleration, state.moving ? "moving" : "at rest");
}
