#include "common/PhidgetsComms.h"

#include <phidget21.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <utility>

#include "platform/VexloDeviceCommon/DeviceLog.h"
#include "platform/VexloDeviceCommon/transports/BoardSources.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

using namespace vexlo::platform;

namespace {

// Drivers read status on their own thread while the library's thread writes it.
void StoreStatus(int& status, int value) { std::atomic_ref(status).store(value); }
int LoadStatus(int& status) { return std::atomic_ref(status).load(); }

// The whole text must be a decimal number that fits an int: "123a" and an empty text are refused.
bool ParseSerialNumber(const std::string& text, int& serialNumber) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, serialNumber);
    return error == std::errc() && stop == end;
}

constexpr const char* kBoards = "Phidgets";

CPhidgetHandle AsHandle(void* connection) { return static_cast<CPhidgetHandle>(connection); }

int OnAttach(CPhidgetHandle handle, void* comms) { return static_cast<PhidgetsComms*>(comms)->AttachHandler(handle); }

int OnDetach(CPhidgetHandle handle, void* comms) { return static_cast<PhidgetsComms*>(comms)->DetachHandler(handle); }

int OnError(CPhidgetHandle handle, void* comms, int code, const char* description) {
    return static_cast<PhidgetsComms*>(comms)->ErrorHandler(handle, code, description);
}

}  // namespace

PhidgetsComms::PhidgetsComms() = default;

PhidgetsComms::~PhidgetsComms() {
    // The handle is closed before it is deleted, so no callback reaches an object that is being
    // destroyed.
    if (opened_) PhidgetsComms::CloseConnection();
    if (connection != nullptr) CPhidget_delete(AsHandle(connection));
    connection = nullptr;
}

int PhidgetsComms::OpenConnection(std::string address) {
    const int asked = BeginOpen(std::move(address));
    return asked == kOk ? WaitForAttach() : asked;
}

// The library takes strings by value, as every connection class does.
int PhidgetsComms::BeginOpen(std::string address) {  // NOLINT(performance-unnecessary-value-param)
    // Boards of other sources must be in the layer before it looks for ours.
    PrepareBoardSources();
    if (connection == nullptr) return kBadArgument;
    int serial = 0;
    if (!ParseSerialNumber(address, serial)) return kBadArgument;
    if (opened_) PhidgetsComms::CloseConnection();
    serialNumber = serial;

    CPhidgetHandle handle = AsHandle(connection);
    CPhidget_set_OnAttach_Handler(handle, OnAttach, this);
    CPhidget_set_OnDetach_Handler(handle, OnDetach, this);
    CPhidget_set_OnError_Handler(handle, OnError, this);
    attachDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttachTimeoutMs);
    if (CPhidget_open(handle, serial) != 0) return kNoDevice;
    opened_ = true;
    return kOk;
}

int PhidgetsComms::WaitForAttach() {
    if (!opened_) return kNotOpen;
    std::unique_lock lock(attachMutex_);
    // The condition is tested before sleeping, so a board already attached returns at once. After
    // a timeout opened_ stays true, and a late attach still sets status.
    const bool attached = attachChanged_.wait_until(lock, attachDeadline_, [this] { return LoadStatus(status) != 0; });
    return attached ? kOk : kTimedOut;
}

int PhidgetsComms::CloseConnection() {
    if (!opened_) return kNotOpen;
    // Once closed, the library calls none of our handlers.
    CPhidget_close(AsHandle(connection));
    opened_ = false;
    // Cleared after the close, when no attach callback can set it again.
    StoreStatus(status, 0);
    return kOk;
}

int PhidgetsComms::IsOpen() { return LoadStatus(status); }

int PhidgetsComms::AttachHandler(void*) {
    {
        std::lock_guard lock(attachMutex_);
        StoreStatus(status, 1);
    }
    attachChanged_.notify_all();
    LogEvent(LogLevel::Debug, kBoards, std::to_string(serialNumber), "board attached");
    return 0;
}

int PhidgetsComms::DetachHandler(void*) {
    {
        std::lock_guard lock(attachMutex_);
        StoreStatus(status, 0);
    }
    LogEvent(LogLevel::Debug, kBoards, std::to_string(serialNumber),
             "board detached: its calls are skipped until it attaches again (getters answer 0, IsMoving its last "
             "answer)");
    return 0;
}

// Board errors are absorbed: only attach and detach change whether it is usable.
int PhidgetsComms::ErrorHandler(void*, int, const char*) { return 0; }

// The library tracks the boards itself; all there is to learn is whether ours is attached.
int PhidgetsComms::RefreshDeviceList() { return LoadStatus(status) != 0 ? kOk : kNoDevice; }

int PhidgetsComms::GetProperties() { return LoadStatus(status) != 0 ? kOk : kNotOpen; }
