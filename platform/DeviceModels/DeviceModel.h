#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/DeviceModels/ModelClock.h"
#include "platform/DeviceModels/TrafficTrace.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::models {

// Faults that any device can have, counted over the device's life.
struct LinkFaults {
    // After this many exchanges (writes and reads together) the device is
    // gone: every further one fails with kNoDevice and it cannot be opened.
    long long unplugAfter = -1;  // -1: never
    // These writes and reads fail with kIoError, each counted from 1.
    std::vector<long long> failingWrites;
    std::vector<long long> failingReads;
};

// What every device model shares: it answers what the host writes as the
// device would, through the transport of a connection. It records every
// exchange, counts reads per endpoint, can put replies or failures ahead of
// its own answers, and writes each exchange to a traffic trace when it has one.
// A read with nothing to answer fails with kTimedOut, standing for a read
// that ran into its timeout: at once, or after the read wait when one is set,
// as the simulated instrument does so that its devices cost what real ones do.
//
// A model is driven from one thread at a time, as a connection is.
class DeviceModel : public platform::Transport {
public:
    struct Packet {
        int endpoint;
        std::vector<std::uint8_t> bytes;
    };
    // One write or read as the host saw it: what went out or came in, and its result.
    struct Exchange {
        bool out;
        int endpoint;
        std::vector<std::uint8_t> bytes;  // a failed read brought none
        int result;
    };

    // label names the device in the traffic trace.
    explicit DeviceModel(std::string label, ModelClock clock = SteadyClock());
    ~DeviceModel() override;
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // The transport a connection holds; Connected() while one does. The
    // model must outlive every connection that holds it.
    std::shared_ptr<platform::Transport> Connect();
    bool Connected() const { return holders_.use_count() > 1; }
    // False once unplugged: the bus no longer offers the device.
    bool Present() const { return !unplugged_; }
    // A USB or FTDI device serves one connection at a time: present and not
    // held. Asking touches nothing the holding connection's thread writes.
    bool Claimable() const { return !Connected() && Present(); }

    void SetTrace(std::shared_ptr<TrafficTrace> trace) { trace_ = std::move(trace); }

    void SetLinkFaults(LinkFaults faults) { faults_ = std::move(faults); }
    // How long a read with nothing to answer blocks before it fails (0: not at all).
    void SetReadWait(int milliseconds) { readWaitMs_ = milliseconds; }
    // The next read on the endpoint gets these bytes (the rest of the
    // caller's buffer is left alone when fewer are queued), or fails with
    // status, ahead of the device's own answer.
    void QueueRead(int endpoint, std::vector<std::uint8_t> bytes);
    void QueueReadFailure(int endpoint, int status);
    // The next count writes fail with status (after being recorded) and do
    // not reach the device.
    void FailWrites(int count, int status);

    // Every exchange in order, while recording is on (it is at the start);
    // long-running hosts and benchmarks turn it off.
    void SetRecording(bool on) { recording_ = on; }
    const std::vector<Exchange>& Exchanges() const { return exchanges_; }
    void ClearExchanges() { exchanges_.clear(); }
    // The writes among them.
    std::vector<Packet> Written() const;
    void ClearWritten() { ClearExchanges(); }
    int ReadCount(int endpoint) const;
    int ResetCount() const { return resets_; }

    int Write(int endpoint, const void* data, std::size_t length) final;
    int Read(int endpoint, void* data, std::size_t length) final;
    // A read that may wait allowance beyond the read wait, as a real
    // transport's does, for a device that answers after an exposure.
    int ReadAllowing(int endpoint, void* data, std::size_t length, std::chrono::milliseconds allowance) final;
    int Reset() final;

protected:
    // The device takes what the host wrote; its result is the write's.
    virtual int Receive(int endpoint, std::span<const std::uint8_t> bytes) = 0;
    // The device answers a read into buffer; its result is the read's.
    virtual int Answer(int endpoint, std::span<std::uint8_t> buffer) = 0;
    // The device drops what it was about to send.
    virtual void Restart() = 0;

    double Now() const { return clock_(); }
    // How long a read with nothing to answer waits: the read timeout, or less
    // when the reading thread's ReadDeadline comes sooner.
    int ReadWaitMs() const;
    // For an answer under way that is complete at when (model time): true
    // once it is, after sleeping for it when the read may wait that long;
    // false when the read would run into its wait first, or the clock is
    // one that real time does not move.
    bool AwaitAnswer(double when) const;

private:
    struct Reply {
        int status;
        std::vector<std::uint8_t> bytes;
    };

    // False, and the exchange fails with result, when a fault stops it.
    bool Pass(bool write, int& result);
    void Note(bool out, int endpoint, std::span<const std::uint8_t> bytes, int result);

    std::string label_;
    ModelClock clock_;
    std::shared_ptr<int> holders_ = std::make_shared<int>(0);
    std::shared_ptr<TrafficTrace> trace_;
    LinkFaults faults_;
    int readWaitMs_ = 0;
    std::chrono::milliseconds allowance_{0};  // of the read under way
    long long exchangeCount_ = 0;
    long long writes_ = 0;
    long long reads_ = 0;
    bool unplugged_ = false;
    std::map<int, std::deque<Reply>> queued_;
    int failingWrites_ = 0;
    int writeFailure_ = platform::kIoError;
    bool recording_ = true;
    std::vector<Exchange> exchanges_;
    std::array<int, 256> readCounts_{};  // by endpoint address
    int resets_ = 0;
};

}  // namespace vexlo::models
