#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

namespace vexlo::platform {

// What a HID Connection names, read once for the transport that opens by it
// and the doctor that matches by it: hidapi's libusb path, which names a
// device by its bus, the ports on its way and its configuration and interface
// ("1-3:1.0", "2-1.4:1.0"); vendor and product in hexadecimal with an
// optional serial number ("04d8:f2f7", "04d8:f2f7:SERIAL"); or a serial
// number alone.
struct HidDeviceText {
    enum class Form { Path, Numbers, Serial };
    Form form = Form::Serial;
    int bus = 0;                // Path
    std::string ports;          // Path: "3", "1.4"
    int interface = 0;          // Path
    std::uint16_t vendor = 0;   // Numbers
    std::uint16_t product = 0;  // Numbers
    std::string serial;         // Numbers (empty: any) and Serial
};

inline std::optional<std::uint16_t> HidNumber(const std::string& text) {
    std::uint16_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || text.size() > 4 || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// A bus or interface number too large for an int reads -1, which no device has.
inline int HidPathNumber(const std::string& digits) {
    int value = -1;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

inline HidDeviceText ReadHidDeviceText(const std::string& name) {
    static const std::regex path(R"(([0-9]+)-([0-9]+(?:\.[0-9]+)*):[0-9]+\.([0-9]+))");
    HidDeviceText text;
    std::smatch parts;
    if (std::regex_match(name, parts, path)) {
        text.form = HidDeviceText::Form::Path;
        text.bus = HidPathNumber(parts[1].str());
        text.ports = parts[2].str();
        text.interface = HidPathNumber(parts[3].str());
        return text;
    }
    const auto first = name.find(':');
    if (first != std::string::npos) {
        const auto second = name.find(':', first + 1);
        const auto vendor = HidNumber(name.substr(0, first));
        const auto product =
            HidNumber(name.substr(first + 1, second == std::string::npos ? second : second - first - 1));
        if (vendor && product) {
            text.form = HidDeviceText::Form::Numbers;
            text.vendor = *vendor;
            text.product = *product;
            if (second != std::string::npos) text.serial = name.substr(second + 1);
            return text;
        }
    }
    text.serial = name;
    return text;
}

}  // namespace vexlo::platform
