#include "platform/VexloDeviceCommon/Transport.h"

#include <mutex>
#include <utility>

#include "platform/DeviceModels/Simulation.h"

namespace vexlo::platform {
namespace {

std::mutex providerMutex;

TransportProvider& Provider() {
    static TransportProvider provider;
    return provider;
}

}  // namespace

TransportProvider SetTransportProvider(TransportProvider provider) {
    std::lock_guard lock(providerMutex);
    return std::exchange(Provider(), std::move(provider));
}

std::shared_ptr<Transport> OpenTransport(const TransportRequest& request) {
    TransportProvider provider;
    {
        std::lock_guard lock(providerMutex);
        provider = Provider();
    }
    return provider ? provider(request) : models::OpenSimulatedTransport(request);
}

}  // namespace vexlo::platform
