#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/ConnectionManager.h"
#include "common/Mutex.h"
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

    // Guards the entries: which connections exist, their holder counts, and
    // so when one is created and destroyed. Lock order: this lock, then a
    // connection's exchange lock (UsbHidComms::LockExchange), which Acquire
    // and Reopen take to open the connection, waiting out a holder's
    // exchange in progress. Nothing that holds an exchange lock calls the manager, so the
    // order is never reversed; an exchange on a connection that is open goes
    // on meanwhile without this lock.
    vexlo::Mutex mutex_;
    std::map<std::string, Entry> entries_ VEXLO_GUARDED_BY(mutex_);
};

}  // namespace vexlo::platform
