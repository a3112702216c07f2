// Implemented in platform/VexloDeviceCommon/; virtual order fixed: plug-ins built against the library bind to it.
#pragma once

#include <memory>
#include <string>

#include "common/GenericComms.h"

namespace vexlo::platform {
class Transport;
}

// A device on native USB, addressed by "vendor:product" and the number of the
// matching device (from 1). Endpoints are USB endpoint addresses.
class UsbNativeComms : public GenericComms {
public:
    UsbNativeComms();
    ~UsbNativeComms() override;

    // Opens instance 1 of the device.
    int OpenConnection(std::string address) override;
    int CloseConnection() override;

    virtual int OpenConnection(std::string address, int instance);
    virtual int ResetDevice();
    virtual int QueryDevice(void* out, int outLen, int outEndpoint, void* in, int inLen, int inEndpoint);
    virtual int WriteDevice(void* data, int len, int endpoint);
    virtual int ReadDevice(void* data, int len, int endpoint);

private:
    std::shared_ptr<vexlo::platform::Transport> transport_;
};
