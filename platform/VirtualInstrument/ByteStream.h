#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/VexloDeviceCommon/Transport.h"

namespace vexlo::instrument {

// What a serial device has sent and the host has not read yet. A read asks
// for an exact count; fewer waiting bytes time out, as on a serial link.
class ByteStream {
public:
    void Push(const std::vector<std::uint8_t>& bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
    void Clear() { pending_.clear(); }

    int Pop(void* data, std::size_t length) {
        if (length == 0) return platform::kOk;
        if (pending_.size() < length) return platform::kTimedOut;
        std::memcpy(data, pending_.data(), length);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        return platform::kOk;
    }

private:
    std::vector<std::uint8_t> pending_;
};

}  // namespace vexlo::instrument
