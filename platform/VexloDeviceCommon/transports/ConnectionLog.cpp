/*
 * Keeps a process-wide table from a connection object's address to the number of its latest open,
 * and writes debug log lines from it. An open has to be noted first, since the notes for a lost
 * device or a closed call return silently for an object not in the table. The functions that log
 * copy the entry under the mutex and log after unlocking, so a slow log does not hold up other
 * connections.
 */
#include "platform/VexloDeviceCommon/transports/ConnectionLog.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/VexloDeviceCommon/DeviceLog.h"

namespace vexlo::platform {
namespace {

struct Connection {
    int number;
    // Points at a string literal from TransportName, so it stays valid without a copy.
    const char* transport;
    std::string device;
    // Chooses the wording in NoteCallWhileClosed; a new open replaces the entry and so clears it.
    bool gone = false;
};

// By connection object; a number stays with its object until the object
// opens again or is destroyed.
struct Connections {
    std::mutex mutex;
    std::map<const GenericComms*, Connection> byObject;
    int opened = 0;
};

Connections& All() {
    static auto* connections = new Connections;  // outlives the objects destroyed at exit
    return *connections;
}

std::string Name(const Connection& connection) { return "connection " + std::to_string(connection.number); }

}  // namespace

void NoteConnectionOpened(const GenericComms& comms, const TransportRequest& request) {
    Connections& all = All();
    std::unique_lock lock(all.mutex);
    // Replaces any earlier entry: if objects A and B open as 1 and 2, reopening A makes it 3.
    Connection& connection =
        all.byObject.insert_or_assign(&comms, Connection{++all.opened, TransportName(request.kind), request.address})
            .first->second;
    const Connection noted = connection;
    lock.unlock();
    LogEvent(LogLevel::Debug, noted.transport, noted.device, Name(noted) + " opened");
}

void NoteDeviceGone(const GenericComms& comms) {
    Connections& all = All();
    std::unique_lock lock(all.mutex);
    const auto found = all.byObject.find(&comms);
    if (found == all.byObject.end()) return;
    found->second.gone = true;
    // A copy, because another thread may replace or erase the entry once the lock is released.
    const Connection noted = found->second;
    lock.unlock();
    LogEvent(LogLevel::Debug, noted.transport, noted.device,
             Name(noted) + " closed: the device is gone; calls on it fail at once");
}

void NoteCallWhileClosed(const GenericComms& comms) {
    Connections& all = All();
    std::unique_lock lock(all.mutex);
    const auto found = all.byObject.find(&comms);
    if (found == all.byObject.end()) return;
    const Connection noted = found->second;
    lock.unlock();
    LogEvent(LogLevel::Debug, noted.transport, noted.device,
             noted.gone ? Name(noted) +
                              " is closed since its device went: nothing sent; a facade keeps the connections its "
                              "first Start opened, so make a new facade once the device is back"
                        : Name(noted) + " is closed: nothing sent");
}

void ForgetConnection(const GenericComms& comms) {
    Connections& all = All();
    std::lock_guard lock(all.mutex);
    // Otherwise a new object at the same address could be logged under the old number.
    all.byObject.erase(&comms);
}

}  // namespace vexlo::platform
