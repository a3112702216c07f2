#pragma once

#include <memory>
#include <string>

#include "common/GenericComms.h"

namespace vexlo::platform {
class Transport;
}

// A USB HID device that exchanges fixed-size reports, addressed by its
// connection name. Shared connections come from the ConnectionManager.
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

private:
    std::shared_ptr<vexlo::platform::Transport> transport_;
};
