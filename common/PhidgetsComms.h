#pragma once

#include <string>

#include "common/GenericComms.h"

// A Phidgets board opened by the serial number in its connection text. The
// derived driver stores the library handle in `connection` before opening;
// `status` follows the board's attach and detach events.
class PhidgetsComms : public GenericComms {
public:
    PhidgetsComms();
    ~PhidgetsComms() override;

    // Opens the board whose serial number the text holds (decimal) and waits,
    // bounded, for it to attach. 0 when the board is attached.
    int OpenConnection(std::string address) override;
    int CloseConnection() override;

    virtual int AttachHandler(void* handle);
    virtual int DetachHandler(void* handle);
    virtual int ErrorHandler(void* handle, int code, const char* description);
    virtual int RefreshDeviceList();
    virtual int GetProperties();

    int serialNumber = -1;  // the board asked for by OpenConnection
};
