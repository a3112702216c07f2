// An Alphalas camera whose every reply (serial number, acknowledges, frames)
// comes from the input, under the calls a host makes.
#include <stdexcept>

#include "camera/drivers/AlphalasCamera.h"
#include "fuzz/CameraCalls.h"
#include "fuzz/FuzzedTransport.h"
#include "platform/testing/ScriptedTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const vexlo::platform::ScopedTransportProvider devices(FuzzedDevices(input));
    try {
        AlphalasCamera camera("ALPHALAS");
        CallCamera(camera, input);
    } catch (const std::invalid_argument&) {
        // A camera that does not answer its opening queries is refused.
    }
    return 0;
}
