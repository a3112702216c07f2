#include "platform/VexloDeviceCommon/Transport.h"

#include <mutex>
#include <utility>

#include "platform/DeviceModels/Simulation.h"
#include "platform/VexloDeviceCommon/hardware/HardwareTransport.h"

namespace vexlo::platform {
namespace {

std::mutex providerMutex;

TransportProvider& Provider() {
    static TransportProvider provider;
    return provider;
}

}  // namespace

// The default ignores the allowance and reads as usual.
int Transport::ReadAllowing(int endpoint, void* data, std::size_t length, std::chrono::milliseconds) {
    return Read(endpoint, data, length);
}

TransportProvider SetTransportProvider(TransportProvider provider) {
    std::lock_guard lock(providerMutex);
    // Hands back the previous provider, so a caller can restore it later.
    return std::exchange(Provider(), std::move(provider));
}

std::shared_ptr<Transport> OpenTransport(const TransportRequest& request) {
    TransportProvider provider;
    {
        std::lock_guard lock(providerMutex);
        provider = Provider();
    }
    if (provider) return provider(request);
    if (models::SimulationActive()) return models::OpenSimulatedTransport(request);
    return OpenHardwareTransport(request);
}

}  // namespace vexlo::platform
