#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/Mutex.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/InstrumentDescription.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/DeviceModels/TrafficTrace.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::models {

// The devices of a description, answering in place of the hardware: Mightex
// cameras as native USB device 1204:0808 by bus number from 1, Alphalas
// cameras by their FTDI device text, HID controllers by name, and Phidgets
// boards in our Phidgets layer by serial number. Nothing is recorded but the
// traffic trace, so a long-running host does not grow.
class SimulatedInstrument {
public:
    // trace may be null. Throws DescriptionError for a description that
    // these devices cannot be built from.
    SimulatedInstrument(const InstrumentDescription& description, const std::shared_ptr<TrafficTrace>& trace);
    ~SimulatedInstrument();
    SimulatedInstrument(const SimulatedInstrument&) = delete;
    SimulatedInstrument& operator=(const SimulatedInstrument&) = delete;

    // Null when the instrument has no such device, or it is unplugged.
    std::shared_ptr<platform::Transport> Open(const platform::TransportRequest& request);

private:
    // Opens come from the host's threads; the models are built before any.
    vexlo::Mutex mutex_;
    std::shared_ptr<LineScene> scene_;
    std::vector<std::unique_ptr<MightexModel>> mightex_ VEXLO_GUARDED_BY(mutex_);
    // Each with the line rate its description gives, if it gives one.
    std::vector<std::pair<std::unique_ptr<AlphalasModel>, std::optional<int>>> alphalas_ VEXLO_GUARDED_BY(mutex_);
    std::vector<std::unique_ptr<QuintorModel>> quintor_ VEXLO_GUARDED_BY(mutex_);
    // The boards in our Phidgets layer, held without naming their type, so
    // that this class looks the same whichever Phidgets library is built.
    std::vector<std::shared_ptr<void>> boards_;
};

}  // namespace vexlo::models
