#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/ConnectionManager.h"
#include "common/UsbHidComms.h"

namespace vexlo::platform {

// The library's ConnectionManager: one UsbHidComms per connection name,
// opened on first Acquire (and on a later one while it is closed, as after
// its device was gone) and closed with its last Release.
class SharedConnectionManager : public ConnectionManager {
public:
    int Acquire(std::string connection, UsbHidComms** out) override;
    int Release(UsbHidComms** comms) override;
    int GetUseCount(std::string connection) override;
    int Reopen(std::string connection) override;

private:
    static void OpenIfClosed(UsbHidComms& comms, const std::string& connection);

    struct Entry {
        std::unique_ptr<UsbHidComms> comms;
        int holders = 0;
    };

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace vexlo::platform
