#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/VexloDeviceCommon/Transport.h"
#include "platform/VirtualInstrument/LineScene.h"
#include "platform/VirtualInstrument/VirtualAlphalasCamera.h"
#include "platform/VirtualInstrument/VirtualMightexCamera.h"
#include "platform/VirtualInstrument/VirtualQuintorController.h"

namespace vexlo::instrument {

// The devices of one instrument, answering in place of the hardware while it
// is installed. Cameras and controllers are found the way the drivers look for
// them: Mightex cameras as native USB device 1204:0808 by number, from 1;
// Alphalas cameras by their FTDI device text; HID controllers by name.
class VirtualInstrument {
public:
    static constexpr const char* kMightexAddress = "1204:0808";

    VirtualInstrument();
    ~VirtualInstrument();
    VirtualInstrument(const VirtualInstrument&) = delete;
    VirtualInstrument& operator=(const VirtualInstrument&) = delete;

    std::shared_ptr<VirtualMightexCamera> AddMightexCamera(std::string deviceName, std::string serialNumber);
    std::shared_ptr<VirtualAlphalasCamera> AddAlphalasCamera(std::string deviceText, std::array<std::uint8_t, 8> serial);
    std::shared_ptr<VirtualQuintorController> AddQuintorController(std::string name);

    // From now on connections that open reach these devices; until then, and
    // after the instrument is destroyed, they find the provider that was there.
    void Install();

    const std::shared_ptr<LineScene>& Scene() const { return scene_; }

private:
    std::shared_ptr<platform::Transport> Find(const platform::TransportRequest& request) const;

    std::shared_ptr<LineScene> scene_;
    std::vector<std::shared_ptr<VirtualMightexCamera>> mightex_;
    std::vector<std::shared_ptr<VirtualAlphalasCamera>> alphalas_;
    std::vector<std::pair<std::string, std::shared_ptr<VirtualQuintorController>>> quintor_;
    bool installed_ = false;
    platform::TransportProvider previous_;
};

}  // namespace vexlo::instrument
