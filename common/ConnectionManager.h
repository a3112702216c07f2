// Implemented in platform/VexloDeviceCommon/ (SharedConnectionManager); virtual order fixed: plug-ins bind to it.
#pragma once

#include <string>

class UsbHidComms;

// Hands out one shared, reference-counted HID connection per connection name.
class ConnectionManager {
public:
    virtual ~ConnectionManager();

    // Stores the shared connection for the name in *out, opening it on first
    // use. *out is always usable; it reports whether the device is open.
    virtual int Acquire(std::string connection, UsbHidComms** out) = 0;
    // Gives back a connection from Acquire and sets *comms to null; the last
    // release closes it.
    virtual int Release(UsbHidComms** comms) = 0;
    // How many holders the named connection has (0 when none).
    virtual int GetUseCount(std::string connection) = 0;
    // Closes and opens the named connection again, for a device that was
    // plugged in after its first Acquire; holders keep their pointer.
    virtual int Reopen(std::string connection) = 0;
};

ConnectionManager* GetConnectionManager();
