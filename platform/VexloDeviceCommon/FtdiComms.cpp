/*
 * Carries the FTDI connection calls over to shared transport helpers. Each method passes this
 * object and its transport_ along and returns the helper's result unchanged, so the state between
 * open, transfers and close lives in transport_ and the base object.
 */
#include "common/FtdiComms.h"

#include "platform/VexloDeviceCommon/transports/TransportCalls.h"

using namespace vexlo::platform;

FtdiComms::FtdiComms() = default;

// Hands over transport_ while it still exists, since members are destroyed only after this body.
FtdiComms::~FtdiComms() { DestroyConnection(*this, transport_); }

int FtdiComms::OpenConnection(std::string address) {
    return AttachTransport(*this, transport_, {TransportKind::Ftdi, std::move(address), 0});
}

int FtdiComms::CloseConnection() { return DetachTransport(*this, transport_); }

int FtdiComms::ResetDevice() { return ResetTransport(*this, transport_); }

int FtdiComms::QueryDevice(void* out, unsigned outLen, void* in, unsigned inLen) {
    return QueryThrough(*this, transport_, 0, out, outLen, 0, in, inLen);
}

int FtdiComms::WriteDevice(void* data, unsigned len) { return WriteTo(*this, transport_, 0, data, len); }

int FtdiComms::ReadDevice(void* data, unsigned len) { return ReadFrom(*this, transport_, 0, data, len); }

int FtdiComms::ReadDeviceAllowing(void* data, unsigned len, std::chrono::milliseconds allowance) {
    return ReadAllowingFrom(*this, transport_, data, len, allowance);
}

int FtdiComms::CheckReplyEnded() { return ReplyEndedOn(*this, transport_); }
