#include "common/UsbNativeComms.h"

#include "platform/VexloDeviceCommon/transports/TransportCalls.h"

using namespace vexlo::platform;

UsbNativeComms::UsbNativeComms() = default;

UsbNativeComms::~UsbNativeComms() { DestroyConnection(*this, transport_); }

// Instances count from 1, so opening by address alone takes the first matching device.
int UsbNativeComms::OpenConnection(std::string address) { return OpenConnection(std::move(address), 1); }

int UsbNativeComms::OpenConnection(std::string address, int instance) {
    return AttachTransport(*this, transport_, {TransportKind::UsbNative, std::move(address), instance});
}

int UsbNativeComms::CloseConnection() { return DetachTransport(*this, transport_); }

// A reset that reports kNoDevice also closes the connection, which must then be opened again.
int UsbNativeComms::ResetDevice() { return ResetTransport(*this, transport_); }

int UsbNativeComms::QueryDevice(void* out, int outLen, int outEndpoint, void* in, int inLen, int inEndpoint) {
    return QueryThrough(*this, transport_, outEndpoint, out, outLen, inEndpoint, in, inLen);
}

int UsbNativeComms::WriteDevice(void* data, int len, int endpoint) {
    return WriteTo(*this, transport_, endpoint, data, len);
}

int UsbNativeComms::ReadDevice(void* data, int len, int endpoint) {
    return ReadFrom(*this, transport_, endpoint, data, len);
}
