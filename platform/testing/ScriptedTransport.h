#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/DeviceModels/DeviceModel.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::platform {

// A device played by a test: a device model whose answers are the test's.
// Like every model it records each exchange and answers reads from what is
// queued for the endpoint first; the queue is filled up front or by a write
// handler as a device would after a command. A read with nothing queued goes
// to the read handler, or fails at once with kTimedOut, standing for a read
// that ran into its timeout.
class ScriptedTransport : public models::DeviceModel {
public:
    // Called for every write after it is recorded; its result is the write's.
    using WriteHandler = std::function<int(ScriptedTransport&, int endpoint, std::span<const std::uint8_t>)>;
    // Called for a read when the endpoint's queue is empty; fills the buffer
    // and returns the read's result.
    using ReadHandler = std::function<int(int endpoint, std::span<std::uint8_t>)>;

    ScriptedTransport();

    void OnWrite(WriteHandler handler) { onWrite_ = std::move(handler); }
    void OnRead(ReadHandler handler) { onRead_ = std::move(handler); }

protected:
    int Receive(int endpoint, std::span<const std::uint8_t> bytes) override;
    int Answer(int endpoint, std::span<std::uint8_t> buffer) override;
    void Restart() override {}

private:
    WriteHandler onWrite_;
    ReadHandler onRead_;
};

// Installs a provider for the duration of a scope and restores the previous
// one afterwards.
class ScopedTransportProvider {
public:
    explicit ScopedTransportProvider(TransportProvider provider);
    ~ScopedTransportProvider();
    ScopedTransportProvider(const ScopedTransportProvider&) = delete;
    ScopedTransportProvider& operator=(const ScopedTransportProvider&) = delete;

private:
    TransportProvider previous_;
};

}  // namespace vexlo::platform
