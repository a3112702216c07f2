#pragma once

// Keys that only "stepper.cfg" carries, beside the shared ConfigKeys.
namespace StepperConfigKeys {
inline constexpr const char* MotorId = "MotorId";
inline constexpr const char* MotorType = "MotorType";
}  // namespace StepperConfigKeys
