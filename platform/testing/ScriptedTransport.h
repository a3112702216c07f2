#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "platform/VexloDeviceCommon/Transport.h"

namespace vexlo::platform {

// A device played by a test: it records every write and answers reads from a
// queue per endpoint, filled up front or by a write handler as a device would
// after a command. A read with nothing to answer fails at once with
// kTimedOut, standing for a read that ran into its timeout.
class ScriptedTransport : public Transport {
public:
    struct Packet {
        int endpoint;
        std::vector<std::uint8_t> bytes;
    };

    // Called for every write after it is recorded; its result is the write's.
    using WriteHandler = std::function<int(ScriptedTransport&, int endpoint, std::span<const std::uint8_t>)>;
    // Called for a read when the endpoint's queue is empty; fills the buffer
    // and returns the read's result.
    using ReadHandler = std::function<int(int endpoint, std::span<std::uint8_t>)>;

    void OnWrite(WriteHandler handler) { onWrite_ = std::move(handler); }
    void OnRead(ReadHandler handler) { onRead_ = std::move(handler); }

    // The next read on the endpoint gets these bytes (the rest of the
    // caller's buffer is left alone when fewer are queued).
    void QueueRead(int endpoint, std::vector<std::uint8_t> bytes);
    // The next read on the endpoint fails with status.
    void QueueReadFailure(int endpoint, int status);
    // The next count writes fail with status (after being recorded).
    void FailWrites(int count, int status);
    // Benchmarks turn recording off to measure the driver, not the script.
    void SetRecording(bool on) { recording_ = on; }

    const std::vector<Packet>& Written() const { return written_; }
    void ClearWritten() { written_.clear(); }
    int ReadCount(int endpoint) const;
    int ResetCount() const { return resets_; }

    int Write(int endpoint, const void* data, std::size_t length) override;
    int Read(int endpoint, void* data, std::size_t length) override;
    int Reset() override;

private:
    struct Reply {
        int status;
        std::vector<std::uint8_t> bytes;
    };

    WriteHandler onWrite_;
    ReadHandler onRead_;
    std::map<int, std::deque<Reply>> replies_;
    std::array<int, 256> reads_{};  // by endpoint address
    std::vector<Packet> written_;
    int failingWrites_ = 0;
    int writeFailure_ = kIoError;
    int resets_ = 0;
    bool recording_ = true;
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
