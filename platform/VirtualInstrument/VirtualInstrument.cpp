/*
 * Puts simulated devices in the place where connections are opened. Install swaps in a transport
 * provider that searches the device lists through Find, and the destructor puts the earlier
 * provider back. The cameras share one scene, so a change made through Scene shows in the next
 * frame of each. Instruments can be stacked, but must then be destroyed in the reverse order of
 * their installation.
 */
#include "platform/VirtualInstrument/VirtualInstrument.h"

namespace vexlo::instrument {

using namespace platform;

VirtualInstrument::VirtualInstrument() : scene_(std::make_shared<LineScene>()) {}

VirtualInstrument::~VirtualInstrument() {
    // Without Install, previous_ is empty, and restoring it would wipe out the provider in use.
    if (installed_) SetTransportProvider(std::move(previous_));
}

std::shared_ptr<VirtualMightexCamera> VirtualInstrument::AddMightexCamera(std::string deviceName,
                                                                          std::string serialNumber) {
    mightex_.push_back(std::make_shared<VirtualMightexCamera>(std::move(deviceName), std::move(serialNumber), scene_));
    return mightex_.back();
}

std::shared_ptr<VirtualAlphalasCamera> VirtualInstrument::AddAlphalasCamera(std::string deviceText,
                                                                            std::array<std::uint8_t, 8> serial) {
    alphalas_.push_back(std::make_shared<VirtualAlphalasCamera>(std::move(deviceText), serial, scene_));
    return alphalas_.back();
}

std::shared_ptr<VirtualQuintorController> VirtualInstrument::AddQuintorController(std::string name) {
    quintor_.emplace_back(std::move(name), std::make_shared<VirtualQuintorController>());
    return quintor_.back().second;
}

void VirtualInstrument::Install() {
    // A second pass would store this instrument's own provider in previous_, and an unmatched
    // request would then make Find call itself without end.
    if (installed_) return;
    previous_ = SetTransportProvider([this](const TransportRequest& request) { return Find(request); });
    installed_ = true;
}

std::shared_ptr<Transport> VirtualInstrument::Find(const TransportRequest& request) const {
    switch (request.kind) {
        case TransportKind::UsbNative:
            // Instance 2 is mightex_[1]; instance 0 or one past the list goes on to the earlier
            // provider.
            if (request.address == kMightexAddress && request.instance >= 1 &&
                static_cast<std::size_t>(request.instance) <= mightex_.size()) {
                return mightex_[static_cast<std::size_t>(request.instance - 1)];
            }
            break;
        case TransportKind::Ftdi:
            for (const auto& camera : alphalas_) {
                if (camera->DeviceText() == request.address) return camera;
            }
            break;
        case TransportKind::UsbHid:
            for (const auto& [name, controller] : quintor_) {
                if (name == request.address) return controller;
            }
            break;
    }
    return previous_ ? previous_(request) : nullptr;
}

}  // namespace vexlo::instrument
