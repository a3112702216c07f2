#include "platform/testing/usb/EmulatedDevices.h"

#include <algorithm>

namespace vexlo::test {
namespace {

constexpr int kPending = EmulatedUsbFunctions::kPending;
constexpr int kFailed = EmulatedUsbFunctions::kFailed;
constexpr std::size_t kFtdiPacketBytes = 512;
constexpr std::uint8_t kModemStatus[] = {0x01, 0x60};

}  // namespace

EmulatedUsbFunctions NativeUsbFunctions(models::DeviceModel& model) {
    EmulatedUsbFunctions functions;
    functions.bulkOut = [&model](int endpoint, std::span<const std::uint8_t> bytes) {
        return model.Write(endpoint, bytes.data(), bytes.size()) == platform::kOk;
    };
    functions.bulkIn = [&model](int endpoint, std::span<std::uint8_t> buffer) {
        const int result = model.Read(endpoint, buffer.data(), buffer.size());
        if (result == platform::kTimedOut) return kPending;
        if (result == platform::kNoDevice) return EmulatedUsbFunctions::kGone;
        return result == platform::kOk ? static_cast<int>(buffer.size()) : kFailed;
    };
    functions.reset = [&model] { model.Reset(); };
    return functions;
}

EmulatedUsbFunctions FtdiChannelFunctions(models::DeviceModel& model, int interface) {
    const int out = interface == 0 ? 0x02 : 0x04;
    const int in = interface == 0 ? 0x81 : 0x83;
    EmulatedUsbFunctions functions;
    functions.bulkOut = [&model, out](int endpoint, std::span<const std::uint8_t> bytes) {
        return endpoint == out && model.Write(0, bytes.data(), bytes.size()) == platform::kOk;
    };
    // The chip answers at once, with its status alone when the line brought nothing.
    functions.bulkIn = [&model, in](int endpoint, std::span<std::uint8_t> buffer) {
        if (endpoint != in || buffer.size() < sizeof kModemStatus) return kFailed;
        std::size_t filled = 0;
        bool more = true;
        while (filled + sizeof kModemStatus <= buffer.size() && (filled == 0 || more)) {
            std::copy(std::begin(kModemStatus), std::end(kModemStatus), buffer.begin() + static_cast<long>(filled));
            const std::size_t packetEnd = std::min(buffer.size(), filled + kFtdiPacketBytes);
            filled += sizeof kModemStatus;
            while (more && filled < packetEnd) {
                if (model.Read(0, &buffer[filled], 1) == platform::kOk) {
                    ++filled;
                } else {
                    more = false;
                }
            }
        }
        return static_cast<int>(filled);
    };
    functions.reset = [&model] { model.Reset(); };
    return functions;
}

EmulatedUsbDescription DualChannelFtdiChip(const std::string& serialNumber, int address) {
    EmulatedUsbDescription chip;
    chip.vendor = 0x0403;
    chip.product = 0x6010;
    chip.release = 0x0700;
    chip.manufacturer = "FTDI";
    chip.productName = "Dual RS232-HS";
    chip.serialNumber = serialNumber;
    chip.interfaces = {{0x81, 0x02}, {0x83, 0x04}};
    chip.address = address;
    return chip;
}

}  // namespace vexlo::test
