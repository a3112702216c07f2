#include "platform/VexloDeviceCommon/hardware/HidapiTransport.h"

#include <hidapi/hidapi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/SerialNumbers.h"
#include "platform/VexloDeviceCommon/DeviceLog.h"
#include "platform/VexloDeviceCommon/transports/HidDeviceText.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"

namespace vexlo::platform {
namespace {

constexpr unsigned char kNoReportId = 0;
constexpr const char* kTransport = TransportName(TransportKind::UsbHid);
// Input reports queued before a request are discarded, a bounded number of
// them.
constexpr int kDiscardedReports = 64;
constexpr std::size_t kReportBytes = 64;

std::string Narrowed(const wchar_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != L'\0'; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

// hidapi's library state, begun with the first open device and ended with
// the last, so that a bus looked at later is seen afresh.
class HidapiSession {
public:
    static std::shared_ptr<HidapiSession> Join() {
        static std::mutex mutex;
        static std::weak_ptr<HidapiSession> current;
        std::lock_guard lock(mutex);
        std::shared_ptr<HidapiSession> session = current.lock();
        if (!session && hid_init() == 0) {
            session.reset(new HidapiSession);
            current = session;
        }
        return session;
    }
    ~HidapiSession() { hid_exit(); }
    HidapiSession(const HidapiSession&) = delete;
    HidapiSession& operator=(const HidapiSession&) = delete;

private:
    HidapiSession() = default;
};

bool Listed(const std::string& path) {
    bool listed = false;
    hid_device_info* devices = hid_enumerate(0, 0);
    for (const hid_device_info* info = devices; info != nullptr && !listed; info = info->next)
        listed = path == info->path;
    hid_free_enumeration(devices);
    return listed;
}

class HidapiTransport : public Transport {
public:
    HidapiTransport(std::shared_ptr<HidapiSession> session, hid_device* device, std::string path, std::string name)
        : session_(std::move(session)), device_(device), path_(std::move(path)), name_(std::move(name)) {}
    ~HidapiTransport() override { hid_close(device_); }

    HidapiTransport(const HidapiTransport&) = delete;
    HidapiTransport& operator=(const HidapiTransport&) = delete;

    int Write(int, const void* data, std::size_t length) override {
        Discard();
        report_.assign(1, kNoReportId);
        const auto* bytes = static_cast<const unsigned char*>(data);
        report_.insert(report_.end(), bytes, bytes + length);
        const int written = hid_write(device_, report_.data(), report_.size());
        if (written < 0) {
            const int failure = Failure();
            LogEvent(LogLevel::Debug, kTransport, name_,
                     failure == kNoDevice ? "write failed: the device is gone" : "write failed");
            return failure;
        }
        if (static_cast<std::size_t>(written) != report_.size()) {
            LogEvent(LogLevel::Debug, kTransport, name_,
                     "short write: " + std::to_string(written) + " of " + std::to_string(report_.size()) + " bytes");
            return kIoError;
        }
        return kOk;
    }

    int Read(int, void* data, std::size_t length) override {
        if (length == 0) return kOk;
        auto* target = static_cast<unsigned char*>(data);
        const int read = hid_read_timeout(device_, target, length, ReadTimeoutMs(TransportKind::UsbHid));
        if (read <= 0) {
            LogEvent(LogLevel::Debug, kTransport, name_, read == 0 ? "read timed out" : "read failed");
        }
        if (read < 0) return Failure();
        if (read == 0) return kTimedOut;
        // The controller's reports have a fixed size: a shorter one is no
        // reply, and nothing of it may pass for one.
        if (static_cast<std::size_t>(read) < length) {
            LogEvent(LogLevel::Debug, kTransport, name_,
                     "short report: " + std::to_string(read) + " of " + std::to_string(length) + " bytes");
            std::memset(target, 0, length);
            return kIoError;
        }
        return kOk;
    }

    // A HID device has no reset of its own.
    int Reset() override { return kOk; }

private:
    // A report queued before a request cannot be its answer: it came after
    // an earlier read gave up, or unasked. Looking costs no wait.
    void Discard() {
        unsigned char report[kReportBytes];
        int discarded = 0;
        while (discarded < kDiscardedReports && hid_read_timeout(device_, report, sizeof report, 0) > 0) ++discarded;
        if (discarded > 0)
            LogEvent(LogLevel::Debug, kTransport, name_,
                     "discarded " + std::to_string(discarded) + " stale input reports");
    }

    // hidapi tells no reason; a device that is gone is no longer listed.
    int Failure() const { return Listed(path_) ? kIoError : kNoDevice; }

    std::shared_ptr<HidapiSession> session_;
    hid_device* device_;
    std::string path_;
    std::string name_;
    std::vector<unsigned char> report_;
};

// The path of the first HID device with these numbers (0: any) and serial
// number (empty: any); empty when there is none.
std::string Find(std::uint16_t vendor, std::uint16_t product, const std::string& serial) {
    hid_device_info* devices = hid_enumerate(vendor, product);
    std::string path;
    for (const hid_device_info* info = devices; info != nullptr && path.empty(); info = info->next) {
        if (serial.empty() ||
            (info->serial_number != nullptr && SameSerialNumber(Narrowed(info->serial_number), serial)))
            path = info->path;
    }
    hid_free_enumeration(devices);
    return path;
}

std::string PathFor(const std::string& name) {
    if (name.empty()) return {};
    const HidDeviceText text = ReadHidDeviceText(name);
    switch (text.form) {
        case HidDeviceText::Form::Path:
            return name;
        case HidDeviceText::Form::Numbers:
            return Find(text.vendor, text.product, text.serial);
        case HidDeviceText::Form::Serial:
            break;
    }
    return Find(0, 0, text.serial);
}

}  // namespace

std::shared_ptr<Transport> OpenHidapiTransport(const std::string& connectionName) {
    auto session = HidapiSession::Join();
    if (!session) return nullptr;
    std::string path = PathFor(connectionName);
    if (path.empty()) {
        // The controller's driver says what it wanted.
        LogEvent(LogLevel::Debug, kTransport, connectionName,
                 "no HID device with this path, numbers or serial number on the bus: plug the controller in or check "
                 "the Connection");
        return nullptr;
    }
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
        // hidapi's libusb backend tells no reason; a device that is listed and
        // does not open is either not permitted or held.
        LogEvent(LogLevel::Info, kTransport, connectionName,
                 !Listed(path) ? "no HID device " + path + " on the bus: plug the controller in or check the Connection"
                               : "hid_open_path of " + path +
                                     " failed: if permission is denied, install the udev rules and log in again as a "
                                     "member of plugdev; if the device is busy, close the program or connection that "
                                     "holds it");
        return nullptr;
    }
    LogEvent(LogLevel::Debug, kTransport, connectionName, "opened " + path);
    return std::make_shared<HidapiTransport>(std::move(session), device, std::move(path), connectionName);
}

}  // namespace vexlo::platform
