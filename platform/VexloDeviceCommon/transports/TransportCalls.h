#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "common/GenericComms.h"
#include "platform/VexloDeviceCommon/transports/ConnectionLog.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

namespace vexlo::platform {

// What every connection class does with the transport it holds.

inline int DetachTransport(GenericComms& comms, std::shared_ptr<Transport>& slot) {
    slot.reset();
    comms.status = 0;
    comms.connection = nullptr;
    return kOk;
}

inline int AttachTransport(GenericComms& comms, std::shared_ptr<Transport>& slot, const TransportRequest& request) {
    DetachTransport(comms, slot);
    slot = OpenTransport(request);
    if (!slot) return kNoDevice;
    comms.status = 1;
    comms.connection = slot.get();
    NoteConnectionOpened(comms, request);
    return kOk;
}

// The connection object goes: it is closed, and its number forgotten.
inline void DestroyConnection(GenericComms& comms, std::shared_ptr<Transport>& slot) {
    DetachTransport(comms, slot);
    ForgetConnection(comms);
}

// A call on a closed connection sends nothing.
inline int Closed(const GenericComms& comms) {
    NoteCallWhileClosed(comms);
    return kNotOpen;
}

// A device that is gone closes the connection: later calls fail at once
// with kNotOpen instead of each waiting on the bus, and the connection can
// be opened again once the device is back.
inline int Checked(GenericComms& comms, std::shared_ptr<Transport>& slot, int result) {
    if (result == kNoDevice && slot) {
        NoteDeviceGone(comms);
        DetachTransport(comms, slot);
    }
    return result;
}

inline int ResetTransport(GenericComms& comms, std::shared_ptr<Transport>& slot) {
    return slot ? Checked(comms, slot, slot->Reset()) : Closed(comms);
}

inline int WriteTo(GenericComms& comms, std::shared_ptr<Transport>& slot, int endpoint, const void* data,
                   long long length) {
    if (!slot) return Closed(comms);
    if (length < 0 || (length > 0 && data == nullptr)) return kBadArgument;
    return Checked(comms, slot, slot->Write(endpoint, data, static_cast<std::size_t>(length)));
}

inline int ReadFrom(GenericComms& comms, std::shared_ptr<Transport>& slot, int endpoint, void* data, long long length) {
    if (!slot) return Closed(comms);
    if (length < 0 || (length > 0 && data == nullptr)) return kBadArgument;
    return Checked(comms, slot, slot->Read(endpoint, data, static_cast<std::size_t>(length)));
}

inline int ReadAllowingFrom(GenericComms& comms, std::shared_ptr<Transport>& slot, void* data, long long length,
                            std::chrono::milliseconds allowance) {
    if (!slot) return Closed(comms);
    if (length < 0 || (length > 0 && data == nullptr)) return kBadArgument;
    return Checked(comms, slot, slot->ReadAllowing(0, data, static_cast<std::size_t>(length), allowance));
}

inline int ReplyEndedOn(GenericComms& comms, std::shared_ptr<Transport>& slot) {
    return slot ? Checked(comms, slot, slot->CheckReplyEnded(0)) : Closed(comms);
}

inline int QueryThrough(GenericComms& comms, std::shared_ptr<Transport>& slot, int outEndpoint, const void* out,
                        long long outLen, int inEndpoint, void* in, long long inLen) {
    const int written = WriteTo(comms, slot, outEndpoint, out, outLen);
    return written != kOk ? written : ReadFrom(comms, slot, inEndpoint, in, inLen);
}

}  // namespace vexlo::platform
