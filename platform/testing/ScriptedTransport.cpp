/*
 * Passes a test device's writes and reads to the handlers the test has set, and falls back to
 * fixed results without them.
 */
#include "platform/testing/ScriptedTransport.h"

namespace vexlo::platform {

ScriptedTransport::ScriptedTransport() : DeviceModel("scripted") {}

int ScriptedTransport::Receive(int endpoint, std::span<const std::uint8_t> bytes) {
    return onWrite_ ? onWrite_(*this, endpoint, bytes) : kOk;
}

int ScriptedTransport::Answer(int endpoint, std::span<std::uint8_t> buffer) {
    return onRead_ ? onRead_(endpoint, buffer) : kTimedOut;
}

// Installing returns the provider it replaces, so nested scopes must end in reverse order.
ScopedTransportProvider::ScopedTransportProvider(TransportProvider provider)
    : previous_(SetTransportProvider(std::move(provider))) {}

ScopedTransportProvider::~ScopedTransportProvider() { SetTransportProvider(std::move(previous_)); }

}  // namespace vexlo::platform
