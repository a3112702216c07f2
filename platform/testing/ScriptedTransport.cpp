#include "platform/testing/ScriptedTransport.h"

#include <algorithm>
#include <cstring>

namespace vexlo::platform {

void ScriptedTransport::QueueRead(int endpoint, std::vector<std::uint8_t> bytes) {
    replies_[endpoint].push_back({kOk, std::move(bytes)});
}

void ScriptedTransport::QueueReadFailure(int endpoint, int status) {
    replies_[endpoint].push_back({status, {}});
}

void ScriptedTransport::FailWrites(int count, int status) {
    failingWrites_ = count;
    writeFailure_ = status;
}

int ScriptedTransport::ReadCount(int endpoint) const {
    return endpoint >= 0 && endpoint < static_cast<int>(reads_.size()) ? reads_[static_cast<std::size_t>(endpoint)] : 0;
}

int ScriptedTransport::Write(int endpoint, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (recording_) {
        written_.push_back({endpoint, std::vector<std::uint8_t>(bytes, bytes + length)});
    }
    if (failingWrites_ > 0) {
        --failingWrites_;
        return writeFailure_;
    }
    return onWrite_ ? onWrite_(*this, endpoint, std::span(bytes, length)) : kOk;
}

int ScriptedTransport::Read(int endpoint, void* data, std::size_t length) {
    if (endpoint < 0 || endpoint >= static_cast<int>(reads_.size())) return kBadArgument;
    ++reads_[static_cast<std::size_t>(endpoint)];
    const auto queue = replies_.find(endpoint);
    if (queue == replies_.end() || queue->second.empty()) {
        return onRead_ ? onRead_(endpoint, std::span(static_cast<std::uint8_t*>(data), length)) : kTimedOut;
    }
    Reply reply = std::move(queue->second.front());
    queue->second.pop_front();
    if (!reply.bytes.empty()) {
        std::memcpy(data, reply.bytes.data(), std::min(length, reply.bytes.size()));
    }
    return reply.status;
}

int ScriptedTransport::Reset() {
    ++resets_;
    return kOk;
}

ScopedTransportProvider::ScopedTransportProvider(TransportProvider provider)
    : previous_(SetTransportProvider(std::move(provider))) {}

ScopedTransportProvider::~ScopedTransportProvider() { SetTransportProvider(std::move(previous_)); }

}  // namespace vexlo::platform
