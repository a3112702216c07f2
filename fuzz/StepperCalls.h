/*
 * Turns input bytes into a bounded series of calls on one StepperDriver, then makes a few calls on
 * the board beneath it. Where the board answers from the same input, its reads take bytes between
 * the calls, so a byte's meaning depends on everything consumed before it. Results are dropped:
 * the calls are made for what they do inside the drivers.
 */
#pragma once

#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "stepper/StepperDriver.h"
#include "stepper/drivers/GenericStepper.h"

// What the stepper facade asks of a board, through the motor driver that
// converts units, one call per input byte, with the arguments from the input
// (any bit pattern, so NaN, infinities and extremes too).
inline void CallStepper(GenericStepper& board, FuzzInput& input) {
    // The second argument is 0 to 3, chosen without asking the board how many motors it has.
    StepperDriver motor(&board, input.Byte() % 4);
    static const char* const kMotorTypes[] = {"3300", "3305", "1204"};
    motor.SetMotor(1, kMotorTypes[input.Byte() % 3]);
    // The cap of 32 leaves input for a caller that runs this twice on the same FuzzInput, with
    // changes to the board in between.
    for (int call = 0; call < 32 && !input.Empty(); ++call) {
        // A byte of 35 gives 35 % 20 = 15, which takes eight more bytes as the target position.
        // Changing the modulus or the case order gives saved inputs another meaning.
        switch (input.Byte() % 20) {
            case 0:
                motor.GetCurrentLimit();
                break;
            case 1:
                motor.SetCurrentLimit(input.Value<double>());
                break;
            case 2:
                motor.GetActualAcceleration();
                break;
            case 3:
                motor.GetAcceleration();
                break;
            case 4:
                motor.SetAcceleration(input.Value<double>());
                break;
            case 5:
                motor.GetVelocityMin();
                break;
            case 6:
                motor.GetVelocityMax();
                break;
            case 7:
                motor.GetVelocity();
                break;
            case 8:
                motor.GetVelocityLimit();
                break;
            case 9:
                motor.SetVelocityLimit(input.Value<double>());
                break;
            case 10:
                motor.GetPositionMin();
                break;
            case 11:
                motor.GetPositionMax();
                break;
            case 12:
                motor.GetCurrentPosition();
                break;
            case 13:
                motor.SetCurrentPosition(input.Value<double>());
                break;
            case 14:
                motor.GetTargetPosition();
                break;
            case 15:
                motor.SetTargetPosition(input.Value<double>());
                break;
            case 16:
                motor.IsMoving();
                break;
            case 17:
                motor.Engage();
                break;
            case 18:
                motor.Disengage();
                break;
            default:
                motor.Refresh();
                break;
        }
    }
    // The board itself, as the facade never calls it: every channel number.
    const int channel = static_cast<int>(input.Byte()) - 128;
    // These calls run even when the input is used up: Byte then yields 0, so channel is -128 and
    // the values below are zero. Otherwise bytes 0 to 255 map to channels -128 to 127.
    board.GetMotorCount();
    board.GetCurrentPosition(channel);
    board.SetTargetPosition(channel, input.Value<std::int64_t>());
    board.SetVelocityLimit(channel, input.Value<double>());
}
