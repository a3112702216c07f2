/*
 * Serves device reads from the same FuzzInput that the host calls draw on, so their interleaving
 * decides which byte goes where.
 */
#include "fuzz/FuzzedTransport.h"

#include <memory>

namespace platform = vexlo::platform;

int FuzzedTransport::Write(int, const void*, std::size_t) { return platform::kOk; }

int FuzzedTransport::Read(int, void* data, std::size_t length) {
    if (input_.Empty()) return platform::kTimedOut;
    const std::uint8_t fate = input_.Byte();
    if (fate == kTimeOut) return platform::kTimedOut;
    if (fate == kFail) return platform::kIoError;
    // A read longer than the remaining input still succeeds, with its tail zeroed.
    input_.Fill(std::span(static_cast<std::uint8_t*>(data), length));
    return platform::kOk;
}

int FuzzedTransport::Reset() { return platform::kOk; }

platform::TransportProvider FuzzedDevices(FuzzInput& input) {
    // The provider and its transports keep a reference, so input must outlive them.
    return [&input](const platform::TransportRequest&) { return std::make_shared<FuzzedTransport>(input); };
}
