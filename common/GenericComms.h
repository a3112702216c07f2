// Implemented in platform/VexloDeviceCommon/; virtual order fixed: plug-ins built against the library bind to it.
#pragma once

#include <string>

// Base of every device connection of the device-access library. Drivers read
// `status` directly to learn whether their connection is open.
class GenericComms {
public:
    GenericComms() = default;
    GenericComms(const GenericComms&) = delete;
    GenericComms& operator=(const GenericComms&) = delete;

    virtual ~GenericComms();
    virtual int OpenConnection(std::string connection) = 0;
    virtual int CloseConnection() = 0;
    virtual int IsOpen();
    virtual void* GetConnection();

    int status = 0;              // non-zero while the connection is open
    void* connection = nullptr;  // handle of the open connection
};
