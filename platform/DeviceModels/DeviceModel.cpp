/*
 * Carries the exchanges between a host and a simulated device: Write and Read look at forced
 * failures, queued replies and link faults first, hand what remains to the derived model's Receive
 * or Answer, and pass the outcome to Note for the record and the trace. Pass keeps the counts that
 * numbered faults and unplugging go by. A read without an answer takes its wait from ReadWaitMs,
 * which AwaitAnswer also uses to judge whether a late answer comes in time.
 */
#include "platform/DeviceModels/DeviceModel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace vexlo::models {

using namespace platform;

DeviceModel::DeviceModel(std::string label, ModelClock clock) : label_(std::move(label)), clock_(std::move(clock)) {}

DeviceModel::~DeviceModel() = default;

// Copies of the returned pointer raise the use count of holders_ above the model's own 1, which is
// what Connected() looks at; destroying them brings it down again.
std::shared_ptr<Transport> DeviceModel::Connect() {
    // Shares the holder count, not the model: the model's owner keeps it.
    return std::shared_ptr<Transport>(holders_, this);
}

void DeviceModel::QueueRead(int endpoint, std::vector<std::uint8_t> bytes) {
    queued_[endpoint].push_back({kOk, std::move(bytes)});
}

void DeviceModel::QueueReadFailure(int endpoint, int status) { queued_[endpoint].push_back({status, {}}); }

void DeviceModel::FailWrites(int count, int status) {
    failingWrites_ = count;
    writeFailure_ = status;
}

int DeviceModel::ReadCount(int endpoint) const {
    return endpoint >= 0 && endpoint < static_cast<int>(readCounts_.size())
               ? readCounts_[static_cast<std::size_t>(endpoint)]
               : 0;
}

// The counts go up before the checks, so numbering starts at 1 and exchanges that fail here count
// too. With unplugAfter at 2 the third exchange fails, and unplugged_ then keeps the device gone
// even if the faults are changed later.
bool DeviceModel::Pass(bool write, int& result) {
    const long long number = write ? ++writes_ : ++reads_;
    ++exchangeCount_;
    if (unplugged_ || (faults_.unplugAfter >= 0 && exchangeCount_ > faults_.unplugAfter)) {
        unplugged_ = true;
        result = kNoDevice;
        return false;
    }
    const auto& failing = write ? faults_.failingWrites : faults_.failingReads;
    if (std::find(failing.begin(), failing.end(), number) != failing.end()) {
        result = kIoError;
        return false;
    }
    return true;
}

int DeviceModel::Write(int endpoint, const void* data, std::size_t length) {
    const std::span bytes(static_cast<const std::uint8_t*>(data), length);
    int result = kOk;
    // A failure forced by FailWrites skips Pass, so it does not advance the counts that LinkFaults
    // goes by.
    if (failingWrites_ > 0) {
        --failingWrites_;
        result = writeFailure_;
    } else if (Pass(true, result)) {
        result = Receive(endpoint, bytes);
    }
    Note(true, endpoint, bytes, result);
    return result;
}

int DeviceModel::Read(int endpoint, void* data, std::size_t length) {
    if (endpoint < 0 || endpoint >= static_cast<int>(readCounts_.size())) return kBadArgument;
    ++readCounts_[static_cast<std::size_t>(endpoint)];
    const std::span buffer(static_cast<std::uint8_t*>(data), length);
    int result = kOk;
    // A queued reply skips Pass as well: it reaches the host even from an unplugged device and
    // leaves the fault counts alone.
    if (const auto queue = queued_.find(endpoint); queue != queued_.end() && !queue->second.empty()) {
        Reply reply = std::move(queue->second.front());
        queue->second.pop_front();
        // The smaller size bounds the copy. A reply of 10 bytes read into a buffer of 4 loses its
        // last 6, as the reply has already left the queue.
        if (!reply.bytes.empty()) std::memcpy(data, reply.bytes.data(), std::min(length, reply.bytes.size()));
        result = reply.status;
    } else if (Pass(false, result)) {
        result = Answer(endpoint, buffer);
        const int wait = result == kTimedOut ? ReadWaitMs() : 0;
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    Note(false, endpoint, buffer, result);
    return result;
}

int DeviceModel::ReadAllowing(int endpoint, void* data, std::size_t length, std::chrono::milliseconds allowance) {
    // Kept in a member because Answer has no parameter for it, yet AwaitAnswer needs it; cleared
    // afterwards so that a plain Read does not inherit it.
    allowance_ = std::max(allowance, std::chrono::milliseconds(0));
    const int result = Read(endpoint, data, length);
    allowance_ = std::chrono::milliseconds(0);
    return result;
}

int DeviceModel::ReadWaitMs() const {
    if (readWaitMs_ <= 0) return 0;
    const long long wait = std::max<long long>(readWaitMs_, allowance_.count());
    return ReadDeadline::Limit(static_cast<int>(std::min<long long>(wait, std::numeric_limits<int>::max())));
}

bool DeviceModel::AwaitAnswer(double when) const {
    double left = when - Now();
    if (left <= 0.0) return true;
    // With 30 ms left and a wait of 20 ms this gives up without sleeping; Read sleeps out the wait
    // once Answer reports kTimedOut.
    if (left * 1000.0 > ReadWaitMs()) return false;
    // Twice at most: a sleep may end a rounding short; a clock that real
    // time does not move stays short.
    for (int sleep = 0; sleep < 2 && left > 0.0; ++sleep) {
        std::this_thread::sleep_for(std::chrono::duration<double>(left) + std::chrono::microseconds(1));
        left = when - Now();
    }
    return left <= 0.0;
}

int DeviceModel::Reset() {
    ++resets_;
    if (unplugged_) return kNoDevice;
    Restart();
    return kOk;
}

std::vector<DeviceModel::Packet> DeviceModel::Written() const {
    std::vector<Packet> written;
    for (const Exchange& exchange : exchanges_) {
        if (exchange.out) written.push_back({exchange.endpoint, exchange.bytes});
    }
    return written;
}

// A write is noted as sent, whatever its result; a failed read brought nothing.
void DeviceModel::Note(bool out, int endpoint, std::span<const std::uint8_t> bytes, int result) {
    if (recording_) {
        const bool brought = out || result == kOk;
        exchanges_.push_back(
            {out, endpoint,
             brought ? std::vector<std::uint8_t>(bytes.begin(), bytes.end()) : std::vector<std::uint8_t>{}, result});
    }
    if (trace_) trace_->Write(label_, out, endpoint, bytes, result);
}

}  // namespace vexlo::models
