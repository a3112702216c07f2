// A Mightex camera whose every reply (device information, frame counts, the
// 512-byte blocks of each frame) comes from the input, under the calls a
// host makes. The camera looked for has serial number "F".
#include "camera/drivers/MightexCamera.h"
#include "fuzz/CameraCalls.h"
#include "fuzz/FuzzedTransport.h"
#include "platform/testing/ScriptedTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The shift is the process's; each run starts from the same one.
    MightexCamera::SetFrameShift(1);
    FuzzInput input(data, size);
    const vexlo::platform::ScopedTransportProvider devices(FuzzedDevices(input));
    MightexCamera camera("F");
    // The driver sleeps through the exposure of each frame: a short one
    // keeps each input quick (its 10 ms start would cost most of the run).
    camera.SetExposureTime(0.1);
    CallCamera(camera, input);
    return 0;
}
