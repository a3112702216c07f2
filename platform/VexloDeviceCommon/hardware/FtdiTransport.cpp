#include "platform/VexloDeviceCommon/hardware/FtdiTransport.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "common/SerialNumbers.h"
#include "platform/VexloDeviceCommon/DeviceLog.h"
#include "platform/VexloDeviceCommon/transports/FtdiLineSettings.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"

namespace vexlo::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kLatencyMs = 2;
constexpr const char* kTransport = TransportName(TransportKind::Ftdi);
// libftdi's "device unavailable" and libusb's "no device".
constexpr int kFtdiUnavailable = -666;
constexpr int kLibusbNoDevice = -4;
// ftdi_usb_open_dev's "unable to open device" and "unable to claim device".
constexpr int kFtdiOpenFailed = -4;
constexpr int kFtdiClaimFailed = -5;
constexpr unsigned kGoneCheckTimeoutMs = 100;
// One call of ftdi_read_data goes on while bytes come; asking for at most this
// much of the line's time per call keeps a slow line near the deadline.
constexpr std::chrono::milliseconds kReadSlice{50};
// The look behind a reply: a packet's worth, bounded well beyond the latency
// timer within which the chip answers.
constexpr int kLookBytes = 512;
constexpr int kLookTimeoutMs = 50;

// libftdi reports most failed transfers as -1, also on a chip that is gone;
// a standard GET_STATUS request then tells, as libusb knows it.
int Status(ftdi_context* context, int ftdiResult) {
    if (ftdiResult >= 0) return kOk;
    if (ftdiResult == kFtdiUnavailable || ftdiResult == kLibusbNoDevice) return kNoDevice;
    unsigned char deviceStatus[2];
    const int asked = context->usb_dev == nullptr
                          ? LIBUSB_ERROR_NO_DEVICE
                          : libusb_control_transfer(context->usb_dev, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_STATUS, 0,
                                                    0, deviceStatus, sizeof deviceStatus, kGoneCheckTimeoutMs);
    return asked == LIBUSB_ERROR_NO_DEVICE ? kNoDevice : kIoError;
}

// The error string is the context's latest, so call this before any other libftdi call on the same
// context.
std::string Failure(ftdi_context* context, const char* call, int result) {
    return std::string(call) + " failed (" + std::to_string(result) + ": " + ftdi_get_error_string(context) + ")";
}

class FtdiTransport : public Transport {
public:
    FtdiTransport(ftdi_context* context, std::string deviceText, int baud)
        : context_(context), deviceText_(std::move(deviceText)), baud_(baud) {}

    ~FtdiTransport() override {
        ftdi_usb_close(context_);
        ftdi_free(context_);
    }

    FtdiTransport(const FtdiTransport&) = delete;
    FtdiTransport& operator=(const FtdiTransport&) = delete;

    int Write(int, const void* data, std::size_t length) override {
        Purge();
        context_->usb_write_timeout = ReadTimeoutMs(TransportKind::Ftdi);
        const int written =
            ftdi_write_data(context_, static_cast<const unsigned char*>(data), static_cast<int>(length));
        if (written < 0) {
            LogEvent(LogLevel::Debug, kTransport, deviceText_, Failure(context_, "write", written));
            return Status(context_, written);
        }
        return static_cast<std::size_t>(written) == length ? kOk : kIoError;
    }

    int Read(int endpoint, void* data, std::size_t length) override {
        return ReadAllowing(endpoint, data, length, std::chrono::milliseconds(0));
    }

    int ReadAllowing(int, void* data, std::size_t length, std::chrono::milliseconds allowance) override {
        const auto start = Clock::now();
        const std::chrono::milliseconds timeout(ReadTimeoutMs(TransportKind::Ftdi));
        const auto deadline =
            start + (allowance.count() > 0 ? std::max(timeout, WireTime(length, baud_) + allowance) : timeout);
        const std::size_t slice = std::max<std::size_t>(
            64, static_cast<std::size_t>(baud_) / 10 * static_cast<std::size_t>(kReadSlice.count()) / 1000);
        auto* target = static_cast<unsigned char*>(data);
        std::size_t got = 0;
        while (got < length) {
            // Rounded up, so that the read ends at its deadline and not before.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                LogEvent(LogLevel::Debug, kTransport, deviceText_,
                         "read timed out with " + std::to_string(got) + " of " + std::to_string(length) + " bytes");
                stale_ = true;
                return kTimedOut;
            }
            context_->usb_read_timeout = static_cast<int>(std::max<long long>(1, left.count()));
            const int read = ftdi_read_data(context_, target + got, static_cast<int>(std::min(length - got, slice)));
            if (read < 0) {
                LogEvent(LogLevel::Debug, kTransport, deviceText_, Failure(context_, "read", read));
                stale_ = true;
                return Status(context_, read);
            }
            got += static_cast<std::size_t>(read);
        }
        lastRead_ = length;
        return kOk;
    }

    int Reset() override { return Status(context_, ftdi_usb_reset(context_)); }

    // A byte that came right behind the reply is on the line by now once two
    // bytes' time has passed; the chip hands over what it has within its
    // latency timer, so one look finds it.
    int CheckReplyEnded(int) override {
        constexpr long long kBitsOfTwoBytes = 20;
        std::this_thread::sleep_for(std::chrono::microseconds(kBitsOfTwoBytes * 1000000 / baud_ + 1));
        context_->usb_read_timeout = kLookTimeoutMs;
        std::array<unsigned char, kLookBytes> behind;
        const int read = ftdi_read_data(context_, behind.data(), static_cast<int>(behind.size()));
        if (read == 0) return kOk;
        if (read < 0) {
            LogEvent(LogLevel::Debug, kTransport, deviceText_, Failure(context_, "read", read));
            stale_ = true;
            return Status(context_, read);
        }
        LogEvent(LogLevel::Debug, kTransport, deviceText_,
                 std::to_string(read) + (read == kLookBytes ? " or more" : "") + " stray bytes behind a reply of " +
                     std::to_string(lastRead_) + " bytes: the reply is not trusted");
        Purge();
        return kIoError;
    }

private:
    // Each request starts from a clean line: what the chip and libftdi still
    // hold answers no request of this one, so a stray byte cannot shift the
    // replies after it.
    void Purge() {
        const unsigned held = context_->readbuffer_remaining;
        const int result = ftdi_tciflush(context_);
        if (result != 0) {
            LogEvent(LogLevel::Debug, kTransport, deviceText_, Failure(context_, "purge", result));
        } else if (stale_ || held > 0) {
            LogEvent(LogLevel::Debug, kTransport, deviceText_,
                     stale_ ? "receive buffer purged after a failed read"
                            : "receive buffer purged: " + std::to_string(held) + " stale bytes dropped");
        }
        stale_ = false;
    }

    ftdi_context* context_;
    std::string deviceText_;
    int baud_;
    bool stale_ = false;
    std::size_t lastRead_ = 0;
};

// The default serves 'A' alone, since OpenFtdiTransport turns away letters outside A to D.
ftdi_interface Channel(char letter) {
    switch (letter) {
        case 'B':
            return INTERFACE_B;
        case 'C':
            return INTERFACE_C;
        case 'D':
            return INTERFACE_D;
        default:
            return INTERFACE_A;
    }
}

// Bus 1, device 7 gives "001/007", as in the paths under /dev/bus/usb. Both numbers have 8 bits,
// so the text fits.
std::string BusAddress(libusb_device* device) {
    char text[16];
    std::snprintf(text, sizeof text, "%03u/%03u", libusb_get_bus_number(device), libusb_get_device_address(device));
    return text;
}

// What to do about a chip that has the serial number but did not open.
std::string Advice(int result, libusb_device* device) {
    if (result == kFtdiOpenFailed)
        return "cannot open " + BusAddress(device) +
               " (permission denied?): install the udev rules and log in again as a member of plugdev";
    if (result == kFtdiClaimFailed)
        return "the channel on " + BusAddress(device) +
               " is claimed by another program or connection (or the kernel's serial driver): close it";
    return "check the cable and plug the chip in again";
}

// Opens the chip with this serial number, any case; false when none opened.
bool OpenBySerial(ftdi_context* context, const std::string& serial, const std::string& deviceText) {
    bool seen = false;
    std::string others;  // the serial numbers of the other chips
    for (const int product : kFtdiProducts) {
        ftdi_device_list* devices = nullptr;
        if (ftdi_usb_find_all(context, &devices, kFtdiVendor, product) < 0) continue;
        for (ftdi_device_list* entry = devices; entry != nullptr; entry = entry->next) {
            char reported[128] = {};
            const int strings =
                ftdi_usb_get_strings(context, entry->dev, nullptr, 0, nullptr, 0, reported, sizeof reported);
            if (strings < 0) {
                LogEvent(LogLevel::Info, kTransport, deviceText,
                         "cannot read the serial number of the chip on " + BusAddress(entry->dev) + ": " +
                             Failure(context, "ftdi_usb_get_strings", strings) +
                             ": install the udev rules and log in again as a member of plugdev");
                continue;
            }
            if (!SameSerialNumber(reported, serial)) {
                others += (others.empty() ? "" : ", ") + std::string(reported);
                continue;
            }
            seen = true;
            const int opened = ftdi_usb_open_dev(context, entry->dev);
            if (opened == 0) {
                LogEvent(LogLevel::Debug, kTransport, deviceText, "opened on " + BusAddress(entry->dev));
                ftdi_list_free(&devices);
                return true;
            }
            LogEvent(LogLevel::Info, kTransport, deviceText,
                     Failure(context, "open", opened) + ": " + Advice(opened, entry->dev));
        }
        ftdi_list_free(&devices);
    }
    // The driver says what it wanted; this is what the search saw.
    if (!seen)
        LogEvent(LogLevel::Debug, kTransport, deviceText,
                 "no FTDI chip with serial number \"" + serial + "\" on the bus (" +
                     (others.empty() ? "no other" : "others: " + others) +
                     "): plug the camera in or check the Connection");
    return false;
}

// The line as the camera expects it, every setting explicit.
int SetLine(ftdi_context* context, int baud, std::string& failed) {
    int result = 0;
    // Keeps the first failure only. The libftdi call is an argument of step, so it runs even when
    // an earlier one has failed, and its error text is taken before the next call can replace it.
    const auto step = [&](const char* call, int value) {
        if (result == 0 && value < 0) {
            result = value;
            failed = Failure(context, call, value);
        }
    };
    step("ftdi_set_bitmode", ftdi_set_bitmode(context, 0, BITMODE_RESET));
    step("ftdi_set_baudrate", ftdi_set_baudrate(context, baud));
    step("ftdi_set_line_property", ftdi_set_line_property(context, BITS_8, STOP_BIT_1, NONE));
    step("ftdi_setflowctrl", ftdi_setflowctrl(context, SIO_DISABLE_FLOW_CTRL));
    step("ftdi_set_latency_timer", ftdi_set_latency_timer(context, kLatencyMs));
    // Comes last, so that bytes received under the former settings are dropped as well.
    step("ftdi_tcioflush", ftdi_tcioflush(context));
    return result;
}

}  // namespace

std::shared_ptr<Transport> OpenFtdiTransport(const std::string& deviceText) {
    // At least one character of serial number and the channel letter: "QX0012B" splits into
    // "QX0012" and 'B'. Unlike the serial number, the letter must be upper case.
    if (deviceText.size() < 2) return nullptr;
    const char letter = deviceText.back();
    if (letter < 'A' || letter > 'D') return nullptr;
    ftdi_context* context = ftdi_new();
    if (context == nullptr) return nullptr;
    // The interface must be selected before the open, which claims it. No transport owns the
    // context yet, so it is freed here.
    if (ftdi_set_interface(context, Channel(letter)) != 0 ||
        !OpenBySerial(context, deviceText.substr(0, deviceText.size() - 1), deviceText)) {
        ftdi_free(context);
        return nullptr;
    }
    const int baud = FtdiBaudRate();
    // The transport owns the context from here on. When SetLine fails, dropping the transport
    // closes and frees it; a call of ftdi_free there would free it twice.
    auto transport = std::make_shared<FtdiTransport>(context, deviceText, baud);
    std::string failed;
    if (SetLine(context, baud, failed) != 0) {
        LogEvent(LogLevel::Info, kTransport, deviceText, failed + ": check the cable and plug the chip in again");
        return nullptr;
    }
    LogEvent(LogLevel::Debug, kTransport, deviceText,
             "line set to " + std::to_string(baud) + " Bd, " + kFtdiLineFraming);
    return transport;
}

}  // namespace vexlo::platform
