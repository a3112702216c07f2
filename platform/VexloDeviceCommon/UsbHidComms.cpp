#include "common/UsbHidComms.h"

#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"
#include "platform/VexloDeviceCommon/transports/TransportCalls.h"

using namespace vexlo::platform;

UsbHidComms::UsbHidComms() = default;

UsbHidComms::~UsbHidComms() { DestroyConnection(*this, transport_); }

// The mutex is recursive, so a thread that holds this lock can still call the methods below, while
// other threads wait until it lets go.
std::unique_lock<std::recursive_mutex> UsbHidComms::LockExchange() { return std::unique_lock(exchange_); }

int UsbHidComms::IsOpen() {
    const auto exchange = LockExchange();
    return GenericComms::IsOpen();
}

int UsbHidComms::OpenConnection(std::string address) {
    const auto exchange = LockExchange();
    return AttachTransport(*this, transport_, {TransportKind::UsbHid, std::move(address), 0});
}

int UsbHidComms::CloseConnection() {
    const auto exchange = LockExchange();
    return DetachTransport(*this, transport_);
}

// One lock spans the write and the read, so no other thread's exchange can come between them and
// take the reply.
int UsbHidComms::QueryDevice(void* out, int outLen, void* in, int inLen) {
    const auto exchange = LockExchange();
    return QueryThrough(*this, transport_, 0, out, outLen, 0, in, inLen);
}

int UsbHidComms::WriteDevice(void* data, int len) {
    const auto exchange = LockExchange();
    return WriteTo(*this, transport_, 0, data, len);
}

int UsbHidComms::ReadDevice(void* data, int len) {
    const auto exchange = LockExchange();
    return ReadFrom(*this, transport_, 0, data, len);
}

int UsbHidComms::QueryDevice(void* out, int outLen, void* in, int inLen,
                             std::chrono::steady_clock::time_point deadline) {
    // Must be a named object, so that it lasts until the inner call has returned. Time spent
    // waiting for the lock counts too, since the deadline is a fixed point in time.
    const ReadDeadline bounded(deadline);
    return QueryDevice(out, outLen, in, inLen);
}

int UsbHidComms::ReadDevice(void* data, int len, std::chrono::steady_clock::time_point deadline) {
    const ReadDeadline bounded(deadline);
    return ReadDevice(data, len);
}
