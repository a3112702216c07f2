#pragma once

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

private:
    std::shared_ptr<vexlo::platform::Transport> transport_;
};
