#include "common/UsbHidComms.h"

#include "platform/VexloDeviceCommon/TransportCalls.h"

using namespace vexlo::platform;

UsbHidComms::UsbHidComms() = default;

UsbHidComms::~UsbHidComms() { DetachTransport(*this, transport_); }

int UsbHidComms::OpenConnection(std::string address) {
    return AttachTransport(*this, transport_, {TransportKind::UsbHid, std::move(address), 0});
}

int UsbHidComms::CloseConnection() { return DetachTransport(*this, transport_); }

int UsbHidComms::QueryDevice(void* out, int outLen, void* in, int inLen) {
    return QueryThrough(*this, transport_, 0, out, outLen, 0, in, inLen);
}

int UsbHidComms::WriteDevice(void* data, int len) { return WriteTo(*this, transport_, 0, data, len); }

int UsbHidComms::ReadDevice(void* data, int len) { return ReadFrom(*this, transport_, 0, data, len); }
