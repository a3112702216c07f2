/*
 * Compares the controllers named in the camera and stepper configuration files with the devices
 * found on the USB bus, and writes the outcome as text. The settings come first, then the devices,
 * then each file's entries with the device they match or the reason they match none. Each entry is
 * read into an Entry, turned into a Match by the rules for cameras or steppers, and written as one
 * line. Whether the entries have usable devices decides the closing advice and the return value, 0
 * or 1.
 */
#include "tools/doctor/DoctorReport.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdlib>

#include "common/SerialNumbers.h"
#include "platform/VexloDeviceCommon/transports/FtdiLineSettings.h"
#include "platform/VexloDeviceCommon/transports/HidDeviceText.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"

namespace pt = boost::property_tree;
using vexlo::platform::HidDeviceText;
using vexlo::platform::ReadHidDeviceText;
using vexlo::platform::TransportKind;

namespace {

struct Entry {
    int number;  // from 1, in the file's order
    std::string module;
    std::string connection;
};

// Changes ASCII letters only and does not depend on the locale; other bytes pass through as they
// are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Reads the controllers in file order. A file that is missing, malformed or without
// Config.Controllers raises an exception, which is written to the report, and the list stays
// empty.
std::vector<Entry> Entries(const std::string& path, std::FILE* out) {
    std::vector<Entry> entries;
    pt::ptree document;
    try {
        pt::read_xml(path, document);
        const pt::ptree& controllers = document.get_child("Config.Controllers");
        int number = 0;
        for (const auto& [key, controller] : controllers) {
            // Other children, such as XML comments, are passed over without using up a number, so
            // the numbers count the Controller elements alone. A missing Module or Connection
            // becomes an empty string.
            if (key != "Controller") continue;
            entries.push_back({++number, controller.get("Module", ""), controller.get("Connection", "")});
        }
    } catch (const std::exception& error) {
        std::fprintf(out, "  cannot read it: %s\n", error.what());
    }
    return entries;
}

// The devices an entry names, and why not when it names none it could.
struct Match {
    // Points into the survey passed to the matching function, so that vector must outlive the
    // Match and stay unchanged.
    std::vector<const SurveyedDevice*> devices;
    std::string unmatched;  // empty: the entry names a device on the bus
    // Filled for cameras only; for steppers it stays empty, which switches off the remark about
    // case in WriteEntries.
    std::string wanted;     // the serial number looked for, as the plug-in has it
    bool checked = true;    // false: not a USB device of the device-access library
};

bool SerialMatches(const SurveyedDevice& device, const std::string& serial) {
    return SameSerialNumber(device.serial, serial);
}

// Finds the cameras an entry may mean. Module and Connection are compared in upper case, so
// "Mightex" and "mightex" choose the same branch, and the messages show the serial number in upper
// case. Each matching device is kept, so the report can say how many there are.
Match CameraMatch(const Entry& entry, const std::vector<SurveyedDevice>& bus) {
    Match match;
    const std::string module = Upper(entry.module);
    const std::string connection = Upper(entry.connection);
    if (module == "MIGHTEX") {
        match.wanted = connection;
        for (const auto& device : bus)
            if (device.kind == SurveyedDevice::Kind::Mightex && SerialMatches(device, connection))
                match.devices.push_back(&device);
        if (match.devices.empty())
            match.unmatched = "no Mightex camera with serial number " + connection + " on the bus";
    } else if (module == "ALPHALAS") {
        // substr throws when its start lies beyond the end, so a shorter text has to be answered
        // before the cut below.
        if (connection.size() < 2) {
            match.unmatched = "the Connection is shorter than 2 characters";
            return match;
        }
        // The first two characters are not part of the serial number, and at most 14 are taken
        // after them: "xxser0042", in upper case by now, gives "SER0042".
        const std::string serial = connection.substr(2, 14);
        match.wanted = serial;
        for (const auto& device : bus)
            if (device.kind == SurveyedDevice::Kind::Ftdi && device.channels.find('B') != std::string::npos &&
                SerialMatches(device, serial))
                match.devices.push_back(&device);
        if (match.devices.empty())
            match.unmatched = "no dual- or quad-channel FTDI chip with serial number " + serial + " on the bus";
    } else {
        match.unmatched = "no driver for Module " + entry.module;
    }
    return match;
}

// A Quintor Connection names the device the HID transport would open.
bool NamesHidDevice(const std::string& name, const SurveyedDevice& device) {
    if (name.empty()) return false;
    // The text is sorted into one of three forms, and each compares different properties of the
    // device: where it is plugged in, its vendor and product numbers, or its serial number alone.
    const HidDeviceText text = ReadHidDeviceText(name);
    switch (text.form) {
        case HidDeviceText::Form::Path: {
            std::string ports;
            // Joins the port numbers with dots to compare them with the text's form: 1, 4, 2
            // becomes "1.4.2". The bus and the interface must agree as well.
            for (const int port : device.ports) ports += (ports.empty() ? "" : ".") + std::to_string(port);
            return text.bus == device.bus && text.ports == ports &&
                   std::find(device.interfaces.begin(), device.interfaces.end(), text.interface) !=
                       device.interfaces.end();
        }
        case HidDeviceText::Form::Numbers:
            // The serial number is optional here: without it, the first device with these vendor
            // and product numbers is taken by StepperMatch.
            return text.vendor == device.vendor && text.product == device.product &&
                   (text.serial.empty() || SerialMatches(device, text.serial));
        case HidDeviceText::Form::Serial:
            // Leaves the switch for the comparison of serial numbers below it.
            break;
    }
    return SerialMatches(device, text.serial);
}

// Unlike for cameras, the Module is compared exactly as written, so "quintor" finds no driver. At
// most one device is returned.
Match StepperMatch(const Entry& entry, const std::vector<SurveyedDevice>& bus) {
    Match match;
    if (entry.module == "Quintor") {
        for (const auto& device : bus)
            if (device.kind == SurveyedDevice::Kind::Hid && NamesHidDevice(entry.connection, device)) {
                match.devices.push_back(&device);
                break;  // the first, as hidapi takes it
            }
        if (match.devices.empty()) match.unmatched = "no HID device " + entry.connection + " on the bus";
    } else if (entry.module == "Phidgets") {
        // Keeps an entry that cannot be judged from this survey from counting as a problem in
        // WriteEntries.
        match.checked = false;
        match.unmatched = "a Phidgets board, reached through the Phidgets library: not checked here";
    } else {
        match.unmatched = "no driver for Module " + entry.module;
    }
    return match;
}

const char* KindName(SurveyedDevice::Kind kind) {
    switch (kind) {
        case SurveyedDevice::Kind::Mightex:
            return "Mightex camera";
        case SurveyedDevice::Kind::Ftdi:
            return "FTDI chip";
        case SurveyedDevice::Kind::Hid:
            return "HID device";
    }
    // Reached only by a value outside the enumeration; the cases above cover its named kinds.
    return "";
}

// Writes one line per device. A serial number that is empty is shown as unread, and an empty
// problem text is what makes a device "usable".
void WriteDevice(const SurveyedDevice& device, std::FILE* out) {
    std::string line = "  " + DeviceName(device) + " " + KindName(device.kind);
    if (device.kind == SurveyedDevice::Kind::Ftdi) line += ", channels " + device.channels;
    if (!device.productName.empty()) line += ", product \"" + device.productName + "\"";
    line += device.serial.empty() ? ", serial number unread" : ", serial number " + device.serial;
    line += ": " + (device.problem.empty() ? std::string("usable") : device.problem);
    std::fprintf(out, "%s\n", line.c_str());
}

// Writes the entries of one file; false when one of them has no usable device.
bool WriteEntries(const char* name, const std::string& path, const std::vector<SurveyedDevice>& bus, bool camera,
                  std::FILE* out) {
    // A file that was not found has no entries to fail, so it does not count against the result.
    if (path.empty()) {
        std::fprintf(out, "%s: not found\n", name);
        return true;
    }
    std::fprintf(out, "%s: %s\n", name, path.c_str());
    bool usable = true;
    for (const Entry& entry : Entries(path, out)) {
        const Match match = camera ? CameraMatch(entry, bus) : StepperMatch(entry, bus);
        std::string line =
            "  Controller " + std::to_string(entry.number) + " (" + entry.module + " " + entry.connection + "): ";
        if (match.devices.empty()) {
            line += match.unmatched;
            if (match.checked) {
                line += ": plug the device in, or correct the Connection";
                usable = false;
            }
        } else {
            // The first match in survey order stands for the entry: its problem alone decides
            // whether the entry is usable, and the others are only counted, so three matches read
            // "and 2 more".
            const SurveyedDevice& device = *match.devices.front();
            line += "matches " + DeviceName(device);
            // The match was already accepted, yet the spelling differs from the text looked for. A
            // Connection "ab12" is looked for as "AB12", so a device that reports "ab12" gets this
            // remark.
            if (!match.wanted.empty() && device.serial != match.wanted)
                line += " (its serial number " + device.serial + " differs in case only)";
            if (match.devices.size() > 1) line += " and " + std::to_string(match.devices.size() - 1) + " more";
            if (!device.problem.empty()) {
                line += ", not usable: " + device.problem;
                usable = false;
            }
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    return usable;
}

}  // namespace

// Shows each value in force together with the variable that sets it, so a reader knows what to
// change.
void WriteSettings(std::FILE* out) {
    using vexlo::platform::ReadTimeoutMs;
    using vexlo::platform::ReadTimeoutVariable;
    std::fprintf(out, "read timeouts: native USB %d ms (%s), FTDI %d ms (%s), HID %d ms (%s)\n",
                 ReadTimeoutMs(TransportKind::UsbNative), ReadTimeoutVariable(TransportKind::UsbNative),
                 ReadTimeoutMs(TransportKind::Ftdi), ReadTimeoutVariable(TransportKind::Ftdi),
                 ReadTimeoutMs(TransportKind::UsbHid), ReadTimeoutVariable(TransportKind::UsbHid));
    std::fprintf(out, "FTDI line: %d Bd (%s), %s\n", vexlo::platform::FtdiBaudRate(),
                 vexlo::platform::kFtdiBaudVariable, vexlo::platform::kFtdiLineFraming);
    const char* log = std::getenv("VEXLO_LOG");
    // A null pointer must not reach %s, so an unset variable gets its own text. One set to nothing
    // prints as empty.
    std::fprintf(out, "VEXLO_LOG: %s\n", log != nullptr ? log : "not set (no log)");
}

int WriteDoctorReport(const std::string& cameraConfig, const std::string& stepperConfig,
                      const std::vector<SurveyedDevice>& bus, std::FILE* out) {
    // Fixed text: the variable is not looked at here, so the caller must have made sure that it is
    // unset.
    std::fprintf(out, "VEXLO_SIMULATION: not set, so the plug-ins open the devices on the USB bus\n");
    WriteSettings(out);
    std::fprintf(out, "USB devices the plug-ins could use: %zu\n", bus.size());
    bool problems = false;
    for (const auto& device : bus) {
        WriteDevice(device, out);
        // Remembered for the wording of the advice only. A device with a problem that no entry
        // names does not turn the result into 1.
        problems = problems || !device.problem.empty();
    }
    // Both results are stored before they are combined. Inside the condition, && would skip the
    // stepper entries as soon as a camera entry failed, and the report would lack them.
    const bool cameraUsable = WriteEntries("camera.cfg", cameraConfig, bus, true, out);
    const bool stepperUsable = WriteEntries("stepper.cfg", stepperConfig, bus, false, out);
    if (cameraUsable && stepperUsable) {
        std::fprintf(out,
                     "next: every entry has a usable device; start the host, or run \"vexlo-bench camera info\"\n");
        return 0;
    }
    std::fprintf(out,
                 "next: fix the entries above%s; then run this again, with VEXLO_LOG=info for the plug-ins' view\n",
                 problems ? " and the devices' problems" : "");
    return 1;
}
