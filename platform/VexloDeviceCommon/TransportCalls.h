#pragma once

#include <cstddef>
#include <memory>

#include "common/GenericComms.h"
#include "platform/VexloDeviceCommon/Transport.h"

namespace vexlo::platform {

// What every connection class does with the transport it holds.

inline int DetachTransport(GenericComms& comms, std::shared_ptr<Transport>& slot) {
    // A closed connection passes through here unchanged, so closing twice is harmless and also
    // returns kOk.
    slot.reset();
    comms.status = 0;
    comms.connection = nullptr;
    return kOk;
}

// The old transport is released before the new one is sought, so an open that fails or throws
// leaves the connection closed, not still tied to the previous device.
inline int AttachTransport(GenericComms& comms, std::shared_ptr<Transport>& slot, TransportRequest request) {
    DetachTransport(comms, slot);
    slot = OpenTransport(request);
    if (!slot) return kNoDevice;
    comms.status = 1;
    // A plain pointer that owns nothing; it is valid only while slot holds the transport.
    comms.connection = slot.get();
    return kOk;
}

inline int ResetTransport(const std::shared_ptr<Transport>& transport) {
    return transport ? transport->Reset() : kNotOpen;
}

inline int WriteTo(const std::shared_ptr<Transport>& transport, int endpoint, const void* data, long long length) {
    if (!transport) return kNotOpen;
    if (length < 0 || (length > 0 && data == nullptr)) return kBadArgument;
    return transport->Write(endpoint, data, static_cast<std::size_t>(length));
}

inline int ReadFrom(const std::shared_ptr<Transport>& transport, int endpoint, void* data, long long length) {
    if (!transport) return kNotOpen;
    if (length < 0 || (length > 0 && data == nullptr)) return kBadArgument;
    return transport->Read(endpoint, data, static_cast<std::size_t>(length));
}

inline int QueryThrough(const std::shared_ptr<Transport>& transport, int outEndpoint, const void* out,
                        long long outLen, int inEndpoint, void* in, long long inLen) {
    const int written = WriteTo(transport, outEndpoint, out, outLen);
    return written != kOk ? written : ReadFrom(transport, inEndpoint, in, inLen);
}

}  // namespace vexlo::platform
