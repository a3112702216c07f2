/*
 * Holds the process-wide provider and source list under one mutex and picks from them when a
 * connection opens. OpenTransport calls copies of them with the mutex released, so a provider or
 * source may itself register or open without deadlock. A change made meanwhile counts from the
 * next open.
 */
#include "platform/VexloDeviceCommon/transports/Transport.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/VexloDeviceCommon/hardware/HardwareTransport.h"

namespace vexlo::platform {
namespace {

std::mutex providerMutex;

TransportProvider& Provider() {
    static TransportProvider provider;
    return provider;
}

// Built on first use: sources register from other files' static initialisers.
std::vector<TransportSource>& Sources() {
    static std::vector<TransportSource> sources;
    return sources;
}

}  // namespace

// The default drops the allowance; a transport with read deadlines overrides this.
int Transport::ReadAllowing(int endpoint, void* data, std::size_t length, std::chrono::milliseconds) {
    return Read(endpoint, data, length);
}

int Transport::CheckReplyEnded(int) { return kOk; }

TransportProvider SetTransportProvider(TransportProvider provider) {
    std::lock_guard lock(providerMutex);
    return std::exchange(Provider(), std::move(provider));
}

void RegisterTransportSource(TransportSource source) {
    std::lock_guard lock(providerMutex);
    Sources().push_back(std::move(source));
}

std::shared_ptr<Transport> OpenTransport(const TransportRequest& request) {
    TransportProvider provider;
    std::vector<TransportSource> sources;
    {
        std::lock_guard lock(providerMutex);
        provider = Provider();
        sources = Sources();
    }
    // A provider's null is final too: neither the sources nor the bus are asked.
    if (provider) return provider(request);
    for (const TransportSource& source : sources) {
        // The optional tells a refusal from an answer: nullopt moves on, while a held null pointer
        // ends the search.
        if (std::optional<std::shared_ptr<Transport>> answer = source(request)) return std::move(*answer);
    }
    return OpenHardwareTransport(request);
}

}  // namespace vexlo::platform
