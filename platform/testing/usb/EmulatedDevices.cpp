/*
 * Connects device models to the emulated USB bus: it turns bulk transfers, resets and control
 * requests into reads and writes of a model, and builds the descriptions under which such devices
 * appear. A native device maps each transfer to one model call. An FTDI channel puts a timed
 * serial line in between, whose state the bulk and control functions share. The functions keep a
 * reference to the model, so the model must outlive the device that uses them.
 */
#include "platform/testing/usb/EmulatedDevices.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "protocols/MightexProtocol.h"

namespace vexlo::test {
namespace {

constexpr int kPending = EmulatedUsbFunctions::kPending;
constexpr int kFailed = EmulatedUsbFunctions::kFailed;
constexpr std::size_t kFtdiPacketBytes = 512;
constexpr std::uint8_t kModemStatus[] = {0x01, 0x60};
// FTDI's vendor requests: reset (and purges), and the baud rate.
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kReset = 0;
constexpr std::uint8_t kSetBaudRate = 3;
// The purge of what the chip holds for the host.
constexpr std::uint16_t kPurgeHostInput = 2;
// Limits a purge to 1048576 bytes, so that a model which always has more to send cannot keep the
// loop running.
constexpr int kMostPurged = 1 << 20;

}  // namespace

EmulatedUsbFunctions NativeUsbFunctions(models::DeviceModel& model) {
    EmulatedUsbFunctions functions;
    functions.bulkOut = [&model](int endpoint, std::span<const std::uint8_t> bytes) {
        return model.Write(endpoint, bytes.data(), bytes.size()) == platform::kOk;
    };
    functions.bulkIn = [&model](int endpoint, std::span<std::uint8_t> buffer) {
        // The outcome decides what the host sees: a timeout leaves the transfer waiting, a lost
        // device ends it, and success counts the whole buffer as filled. Other results become
        // kFailed, on which the bus stalls the endpoint.
        const int result = model.Read(endpoint, buffer.data(), buffer.size());
        if (result == platform::kTimedOut) return kPending;
        if (result == platform::kNoDevice) return EmulatedUsbFunctions::kGone;
        return result == platform::kOk ? static_cast<int>(buffer.size()) : kFailed;
    };
    functions.reset = [&model] { model.Reset(); };
    return functions;
}

// Example: value 0xC068 with index 0x0201 gives 0x2C068. Its integer part is 104, its code 3 means
// one eighth and the clock flag selects 12000000, so the rate is 12000000 * 8 / 833 = 115246.
int FtdiBaudRateOf(const EmulatedControlRequest& request) {
    if (request.requestType != kVendorOut || request.request != kSetBaudRate) return 0;
    // The divisor's 14 integer bits, a 3-bit code of eighths (its top bit in
    // the index) and the flag for the 120 MHz clock.
    const unsigned encoded = request.value | static_cast<unsigned>(request.index & 0xFF00) << 8;
    // Indexed by the 3-bit code; the codes do not follow the order of the fractions.
    constexpr int kEighths[] = {0, 4, 2, 1, 3, 5, 6, 7};
    const long long base = (encoded & 0x20000) != 0 ? 12000000 : 3000000;
    const unsigned integer = encoded & 0x3FFF;
    const int eighths = kEighths[(encoded >> 14) & 7];
    // Divisors 0 and 1 are special codes for the full base rate and two thirds of it, for example
    // 3000000 and 2000000. The first also has to be caught here because the formula below would
    // divide by zero.
    if (integer == 0 && eighths == 0) return static_cast<int>(base);
    if (integer == 1 && eighths == 0) return static_cast<int>(base * 2 / 3);
    return static_cast<int>(base * 8 / (integer * 8 + static_cast<unsigned>(eighths)));
}

EmulatedUsbFunctions FtdiChannelFunctions(models::DeviceModel& model, int interface, AnswerDelay delay) {
    using Clock = std::chrono::steady_clock;
    // The line between the device and the chip: the byte the chip is taking
    // in and when it has it whole.
    struct Line {
        // Ten bits a byte at 9600 Bd make 1041666 ns.
        std::chrono::nanoseconds byteTime = std::chrono::nanoseconds(1000000000LL * 10 / 9600);
        // The earliest moment at which the next byte can start. It begins at the clock's epoch, so
        // the first request moves it to the present.
        Clock::time_point freeAt;
        // A byte already taken from the model but not yet given to the host; it is kept across
        // transfers until it is whole.
        std::optional<std::uint8_t> byte;
        Clock::time_point byteDone;
    };
    // Shared, because each of the functions below holds its own copy of the pointer and all must
    // see one line.
    auto line = std::make_shared<Line>();
    const int out = interface == 0 ? 0x02 : 0x04;
    const int in = interface == 0 ? 0x81 : 0x83;
    // Control requests name the channel from 1 in the low byte of the index, while interfaces
    // count from 0.
    const unsigned channel = static_cast<unsigned>(interface) + 1;
    EmulatedUsbFunctions functions;
    // The device answers a request as it takes it in: its reply goes on the
    // line from then on (after its delay), whenever the host asks for it.
    functions.bulkOut = [&model, out, line, delay](int endpoint, std::span<const std::uint8_t> bytes) {
        const auto now = Clock::now();
        // The later of the two times counts, so a request sent while earlier bytes are still on
        // the line does not make them come sooner.
        line->freeAt = std::max(line->freeAt, now + (delay ? delay(bytes) : std::chrono::microseconds(0)));
        return endpoint == out && model.Write(0, bytes.data(), bytes.size()) == platform::kOk;
    };
    // The chip answers at once, with its status alone when the line brought nothing.
    functions.bulkIn = [&model, in, line](int endpoint, std::span<std::uint8_t> buffer) {
        if (endpoint != in || buffer.size() < sizeof kModemStatus) return kFailed;
        const auto now = Clock::now();
        // The next byte whole on the line by now, if the device has one.
        const auto next = [&]() -> bool {
            if (!line->byte) {
                std::uint8_t byte = 0;
                if (model.Read(0, &byte, 1) != platform::kOk) return false;
                line->byte = byte;
                // Bytes are chained from the end of the one before, not from the time of the
                // host's read. A host that looks 10 ms after a reply began at 9600 Bd therefore
                // gets the 9 bytes completed by then.
                line->byteDone = line->freeAt + line->byteTime;
                line->freeAt = line->byteDone;
            }
            return line->byteDone <= now;
        };
        std::size_t filled = 0;
        bool more = true;
        // The first packet is sent even without data; another follows only while bytes keep
        // coming. With 600 bytes ready and a 1024-byte buffer, the packets hold 2 + 510 and 2 + 90
        // bytes, 604 in all.
        while (filled + sizeof kModemStatus <= buffer.size() && (filled == 0 || more)) {
            std::copy(std::begin(kModemStatus), std::end(kModemStatus), buffer.begin() + static_cast<long>(filled));
            const std::size_t packetEnd = std::min(buffer.size(), filled + kFtdiPacketBytes);
            filled += sizeof kModemStatus;
            while (more && filled < packetEnd) {
                if (next()) {
                    buffer[filled++] = *line->byte;
                    line->byte.reset();
                } else {
                    more = false;
                }
            }
        }
        return static_cast<int>(filled);
    };
    functions.control = [&model, line, channel](const EmulatedControlRequest& request) {
        // Both channels of a chip may see each other's requests; only those for this one may
        // change its line.
        if (request.requestType != kVendorOut || (request.index & 0xFF) != channel) return;
        if (const int baud = FtdiBaudRateOf(request); baud > 0)
            line->byteTime = std::chrono::nanoseconds(1000000000LL * 10 / baud);
        if (request.request == kReset && request.value == kPurgeHostInput) {
            // The byte on the line goes as well as what the model holds, and the line is free at
            // once, so the next reply is not delayed by dropped bytes.
            line->byte.reset();
            line->freeAt = Clock::now();
            std::uint8_t byte = 0;
            for (int dropped = 0; dropped < kMostPurged && model.Read(0, &byte, 1) == platform::kOk; ++dropped) {
            }
        }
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
    // In the order of the interfaces; the endpoints must match those that FtdiChannelFunctions
    // accepts.
    chip.interfaces = {{0x81, 0x02}, {0x83, 0x04}};
    chip.address = address;
    return chip;
}

EmulatedUsbDescription MightexCameraDevice(const std::string& serialNumber, int address) {
    EmulatedUsbDescription device;
    device.vendor = MightexProtocol::kVendor;
    device.product = MightexProtocol::kProduct;
    device.manufacturer = "Mightex";
    device.productName = "LSC-3648M";
    device.serialNumber = serialNumber;
    device.interfaces = {
        {MightexProtocol::kCommandEndpoint, MightexProtocol::kReplyEndpoint, MightexProtocol::kFrameEndpoint}};
    device.address = address;
    return device;
}

EmulatedUsbDescription QuintorController(const std::string& serialNumber, int address, std::uint16_t product) {
    EmulatedUsbDescription device;
    device.vendor = kQuintorVendor;
    device.product = product;
    device.manufacturer = "Vexlo";
    device.productName = "Quintor";
    device.serialNumber = serialNumber;
    device.interfaces = {{0x81, 0x01}};
    // Class 3 is HID and transfer type 3 is interrupt. The bus also derives the subclass, protocol
    // and polling interval in the descriptors from these two.
    device.interfaceClass = 3;
    device.transferType = 3;
    device.maxPacket = 64;
    device.address = address;
    return device;
}

}  // namespace vexlo::test
