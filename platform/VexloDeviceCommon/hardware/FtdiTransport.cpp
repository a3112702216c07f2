#include "platform/VexloDeviceCommon/hardware/FtdiTransport.h"

#include <ftdi.h>

#include <array>
#include <chrono>

#include "platform/VexloDeviceCommon/ReadTimeout.h"

namespace vexlo::platform {
namespace {

constexpr unsigned char kLatencyMs = 2;
// libftdi's "device unavailable" and libusb's "no device".
constexpr int kFtdiUnavailable = -666;
constexpr int kLibusbNoDevice = -4;

int Status(int ftdiResult) {
    if (ftdiResult >= 0) return kOk;
    return ftdiResult == kFtdiUnavailable || ftdiResult == kLibusbNoDevice ? kNoDevice : kIoError;
}

class FtdiTransport : public Transport {
public:
    explicit FtdiTransport(ftdi_context* context) : context_(context) {}

    ~FtdiTransport() override {
        ftdi_usb_close(context_);
        ftdi_free(context_);
    }

    FtdiTransport(const FtdiTransport&) = delete;
    FtdiTransport& operator=(const FtdiTransport&) = delete;

    int Write(int, const void* data, std::size_t length) override {
        ApplyTimeout();
        const int written =
            ftdi_write_data(context_, static_cast<const unsigned char*>(data), static_cast<int>(length));
        if (written < 0) return Status(written);
        return static_cast<std::size_t>(written) == length ? kOk : kIoError;
    }

    int Read(int, void* data, std::size_t length) override {
        ApplyTimeout();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadTimeoutMs(TransportKind::Ftdi));
        auto* target = static_cast<unsigned char*>(data);
        std::size_t got = 0;
        while (got < length) {
            const int read = ftdi_read_data(context_, target + got, static_cast<int>(length - got));
            if (read < 0) return Status(read);
            got += static_cast<std::size_t>(read);
            if (got < length && std::chrono::steady_clock::now() >= deadline) return kTimedOut;
        }
        return kOk;
    }

    int Reset() override { return Status(ftdi_usb_reset(context_)); }

private:
    void ApplyTimeout() {
        const int timeout = ReadTimeoutMs(TransportKind::Ftdi);
        context_->usb_read_timeout = timeout;
        context_->usb_write_timeout = timeout;
    }

    ftdi_context* context_;
};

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

bool OpenBySerial(ftdi_context* context, const std::string& serial) {
    for (const int product : kFtdiProducts) {
        if (ftdi_usb_open_desc(context, kFtdiVendor, product, nullptr, serial.c_str()) == 0) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<Transport> OpenFtdiTransport(const std::string& deviceText) {
    if (deviceText.size() < 2) return nullptr;
    const char letter = deviceText.back();
    if (letter < 'A' || letter > 'D') return nullptr;
    ftdi_context* context = ftdi_new();
    if (context == nullptr) return nullptr;
    if (ftdi_set_interface(context, Channel(letter)) != 0 ||
        !OpenBySerial(context, deviceText.substr(0, deviceText.size() - 1))) {
        ftdi_free(context);
        return nullptr;
    }
    auto transport = std::make_shared<FtdiTransport>(context);
    if (ftdi_set_latency_timer(context, kLatencyMs) != 0 || ftdi_tcioflush(context) != 0) return nullptr;
    return transport;
}

}  // namespace vexlo::platform
