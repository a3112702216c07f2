// Implemented in platform/VexloDeviceCommon/; virtual order fixed: plug-ins built against the library bind to it.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "common/GenericComms.h"

namespace vexlo::platform {
class Transport;
}

// A USB HID device that exchanges fixed-size reports, addressed by its
// connection name. Shared connections come from the ConnectionManager; its
// holders may be on different threads.
class UsbHidComms : public GenericComms {
public:
    UsbHidComms();
    ~UsbHidComms() override;

    int OpenConnection(std::string address) override;
    int CloseConnection() override;

    // Writes out, then reads one report into in.
    int QueryDevice(void* out, int outLen, void* in, int inLen);
    int WriteDevice(void* data, int len);
    int ReadDevice(void* data, int len);

    // Holds the connection for one whole exchange (a query's writes and the
    // reads that belong to them), so that holders of a shared connection take
    // turns. Each call above, and IsOpen, takes it for itself as well. It
    // comes after the ConnectionManager's lock, never before (the order is
    // at SharedConnectionManager's mutex).
    std::unique_lock<std::recursive_mutex> LockExchange();
    int IsOpen() override;

    // QueryDevice and ReadDevice with the read ending by deadline whatever
    // the read timeout (it still blocks at least 1 ms), so that an exchange
    // of several reads is bounded as a whole.
    int QueryDevice(void* out, int outLen, void* in, int inLen, std::chrono::steady_clock::time_point deadline);
    int ReadDevice(void* data, int len, std::chrono::steady_clock::time_point deadline);

private:
    std::recursive_mutex exchange_;
    std::shared_ptr<vexlo::platform::Transport> transport_;
};
