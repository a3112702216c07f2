/*
 * Passes a request to the backend of its kind and returns what that gives, null included; only
 * native USB also gets the instance, which picks among devices with the same numbers.
 */
#include "platform/VexloDeviceCommon/hardware/HardwareTransport.h"

#include "platform/VexloDeviceCommon/hardware/FtdiTransport.h"
#include "platform/VexloDeviceCommon/hardware/HidapiTransport.h"
#include "platform/VexloDeviceCommon/hardware/LibusbTransport.h"

namespace vexlo::platform {

std::shared_ptr<Transport> OpenHardwareTransport(const TransportRequest& request) {
    switch (request.kind) {
        case TransportKind::UsbNative:
            return OpenLibusbTransport(request.address, request.instance);
        case TransportKind::Ftdi:
            return OpenFtdiTransport(request.address);
        case TransportKind::UsbHid:
            return OpenHidapiTransport(request.address);
    }
    // Reached when the kind is none of the three above.
    return nullptr;
}

}  // namespace vexlo::platform
