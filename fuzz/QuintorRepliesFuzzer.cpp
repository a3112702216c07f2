// The HID stepper controller whose every report comes from the input, under
// the calls the stepper facade makes through its motor driver.
#include "fuzz/FuzzedTransport.h"
#include "fuzz/StepperCalls.h"
#include "platform/testing/ScriptedTransport.h"
#include "stepper/drivers/QuintorStepper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const vexlo::platform::ScopedTransportProvider devices(FuzzedDevices(input));
    QuintorStepper controller("QUINTOR");
    CallStepper(controller, input);
    return 0;
}
