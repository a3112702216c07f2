#include "platform/VexloDeviceCommon/SharedConnectionManager.h"

#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::platform {

int SharedConnectionManager::Acquire(std::string connection, UsbHidComms** out) {
    if (out == nullptr) return kBadArgument;
    const vexlo::ScopedLock lock(mutex_);
    Entry& entry = entries_[connection];
    const bool created = !entry.comms;
    if (created) entry.comms = std::make_unique<UsbHidComms>();
    try {
        OpenIfClosed(*entry.comms, connection);
    } catch (...) {
        // An instrument description that cannot be used: nobody holds a new entry.
        if (created) entries_.erase(connection);
        throw;
    }
    ++entry.holders;
    *out = entry.comms.get();
    return entry.comms->IsOpen() ? kOk : kNoDevice;
}

// A device missing or gone when the connection was last used is looked for
// again, so a controller plugged back in is found at the next start. Holders
// already there may be in an exchange on other threads.
void SharedConnectionManager::OpenIfClosed(UsbHidComms& comms, const std::string& connection) {
    const auto exchange = comms.LockExchange();
    if (!comms.IsOpen()) comms.OpenConnection(connection);
}

int SharedConnectionManager::Release(UsbHidComms** comms) {
    if (comms == nullptr || *comms == nullptr) return kBadArgument;
    const vexlo::ScopedLock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.comms.get() != *comms) continue;
        *comms = nullptr;
        if (--it->second.holders == 0) entries_.erase(it);
        return kOk;
    }
    return kBadArgument;
}

int SharedConnectionManager::GetUseCount(std::string connection) {
    const vexlo::ScopedLock lock(mutex_);
    auto it = entries_.find(connection);
    return it == entries_.end() ? 0 : it->second.holders;
}

int SharedConnectionManager::Reopen(std::string connection) {
    const vexlo::ScopedLock lock(mutex_);
    auto it = entries_.find(connection);
    if (it == entries_.end()) return kBadArgument;
    return it->second.comms->OpenConnection(connection);
}

}  // namespace vexlo::platform

ConnectionManager::~ConnectionManager() = default;

ConnectionManager* GetConnectionManager() {
    static vexlo::platform::SharedConnectionManager manager;
    return &manager;
}
