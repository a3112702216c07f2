// The instrument description that VEXLO_SIMULATION names, from the input: it
// is refused with a DescriptionError, or it builds an instrument, whose
// devices then open and take a first exchange.
#include <stdlib.h>

#include <cstdint>

#include "fuzz/ScratchFiles.h"
#include "platform/DeviceModels/InstrumentDescription.h"
#include "platform/DeviceModels/SimulatedInstrument.h"
#include "protocols/MightexProtocol.h"

namespace {

using vexlo::platform::TransportKind;
using vexlo::platform::TransportRequest;

// Silent devices wait the read timeout of their kind; the shortest keeps
// thousands of runs a second.
const bool kShortTimeouts = [] {
    for (const char* name : {"VEXLO_USB_TIMEOUT_MS", "VEXLO_FTDI_TIMEOUT_MS", "VEXLO_HID_TIMEOUT_MS"})
        ::setenv(name, "1", 1);
    return true;
}();

void Exchange(vexlo::models::SimulatedInstrument& instrument, const TransportRequest& request) {
    // A device unplugged from the start does not open.
    const auto transport = instrument.Open(request);
    if (!transport) return;
    std::uint8_t bytes[64] = {0x21, 0x01, 0x00};
    transport->Write(1, bytes, 3);
    transport->Read(0x81, bytes, sizeof bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFiles files;
    const std::string path = files.Write("instrument.json", data, size);
    vexlo::models::InstrumentDescription description;
    try {
        description = vexlo::models::ReadInstrumentDescription(path);
    } catch (const vexlo::models::DescriptionError&) {
        return 0;
    }
    try {
        vexlo::models::SimulatedInstrument instrument(description, nullptr);
        for (std::size_t i = 0; i < description.mightex.size(); ++i) {
            Exchange(instrument, {TransportKind::UsbNative, MightexProtocol::kAddress, static_cast<int>(i + 1)});
        }
        for (const auto& camera : description.alphalas) Exchange(instrument, {TransportKind::Ftdi, camera.deviceText});
        for (const auto& controller : description.quintor) {
            Exchange(instrument, {TransportKind::UsbHid, controller.name});
        }
    } catch (const vexlo::models::DescriptionError&) {
        // Boards that the Phidgets layer cannot hold are refused here.
    }
    return 0;
}
