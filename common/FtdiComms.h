// Implemented in platform/VexloDeviceCommon/; virtual order fixed: plug-ins built against the library bind to it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/GenericComms.h"

namespace vexlo::platform {
class Transport;
}

// A device behind an FTDI USB serial link, addressed by its device text.
class FtdiComms : public GenericComms {
public:
    FtdiComms();
    ~FtdiComms() override;

    int OpenConnection(std::string address) override;
    int CloseConnection() override;

    virtual int ResetDevice();
    virtual int QueryDevice(void* out, unsigned outLen, void* in, unsigned inLen);
    virtual int WriteDevice(void* data, unsigned len);
    virtual int ReadDevice(void* data, unsigned len);

    // ReadDevice for a reply that comes only after the device's own wait
    // (an exposure): the read may take that much longer than its bytes need
    // on the line, even beyond the FTDI read timeout.
    int ReadDeviceAllowing(void* data, unsigned len, std::chrono::milliseconds allowance);

    // After a reply read whole: 0 when the device sent nothing right behind
    // it; otherwise what followed is dropped and the result is non-zero, for
    // a reply that may as well have begun with stray bytes.
    int CheckReplyEnded();

private:
    std::shared_ptr<vexlo::platform::Transport> transport_;
};
