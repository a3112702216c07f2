// The udev rules as udev reads them: which devices they give to the group
// plugdev and to the user at the seat. The rules use a small part of udev's
// language (match with ==, patterns with * and |, assign with = and +=),
// which is what this reads; anything else in them fails the test.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/VexloDeviceCommon/hardware/FtdiTransport.h"
#include "protocols/MightexProtocol.h"

namespace {

using Device = std::map<std::string, std::string>;  // SUBSYSTEM, ENV{DEVTYPE}, ATTR{...}

// The clause `TAG+="uaccess"` is kept as key TAG, op += and value uaccess, without the quotes.
struct Clause {
    std::string key, op, value;
};

// Each line that is neither empty nor starts with # becomes one rule, in file order, which Access
// relies on. A file that cannot be opened fails the test and gives no rules. Clauses are split at
// every comma, so a comma inside a quoted value fails the quote check below.
std::vector<std::vector<Clause>> ReadRules(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::vector<std::vector<Clause>> rules;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<Clause> rule;
        std::istringstream clauses(line);
        for (std::string clause; std::getline(clauses >> std::ws, clause, ',');) {
            const auto op = clause.find_first_of("=+");
            const auto quote = clause.find('"');
            // The two position checks come first, so back() is not called on an empty clause.
            EXPECT_TRUE(op != std::string::npos && quote != std::string::npos && clause.back() == '"') << clause;
            // EXPECT_TRUE records a failure but goes on, and substr with npos as its start would
            // throw.
            if (op == std::string::npos || quote == std::string::npos) continue;
            // The operator is all that stands between its first character and the quote, so +=
            // stays whole. In `TAG+="uaccess"` op is 3, quote is 5 and the size is 14, so the
            // value is the 14 - 5 - 2 = 7 characters from position 6.
            rule.push_back({clause.substr(0, op), clause.substr(op, quote - op),
                            clause.substr(quote + 1, clause.size() - quote - 2)});
        }
        rules.push_back(rule);
    }
    return rules;
}

// udev's patterns: shell globs, with | between alternatives.
bool Matches(const std::string& pattern, const std::string& value) {
    std::istringstream alternatives(pattern);
    for (std::string alternative; std::getline(alternatives, alternative, '|');) {
        // The glob must cover the whole value: a pattern such as Quintor* takes "Quintor QX-2" but
        // not "Not a Quintor".
        if (::fnmatch(alternative.c_str(), value.c_str(), 0) == 0) return true;
    }
    return false;
}

// What the rules give the device: "GROUP MODE TAGS", or "" when none matches.
std::string Access(const std::vector<std::vector<Clause>>& rules, const Device& device) {
    // Rules apply in file order: a later match replaces the group and the mode, while tags add up
    // with nothing between them.
    std::string group, mode, tags;
    for (const auto& rule : rules) {
        bool matched = true;
        for (const Clause& clause : rule) {
            if (clause.op != "==") continue;
            const auto value = device.find(clause.key);
            // A key the device does not have fails the rule, just as a wrong value does.
            matched = matched && value != device.end() && Matches(clause.value, value->second);
        }
        if (!matched) continue;
        // Assignments wait for this second pass because a == clause may stand behind them in the
        // rule. The == clauses come by again here and pass the check in the last branch.
        for (const Clause& clause : rule) {
            if (clause.op == "=" && clause.key == "GROUP")
                group = clause.value;
            else if (clause.op == "=" && clause.key == "MODE")
                mode = clause.value;
            else if (clause.op == "+=" && clause.key == "TAG")
                tags += clause.value;
            else
                EXPECT_EQ(clause.op, "==") << "a clause this test does not know: " << clause.key << clause.op;
        }
    }
    return group.empty() && mode.empty() && tags.empty() ? "" : group + " " + mode + " " + tags;
}

// Four lowercase digits with leading zeros, the form of the idVendor and idProduct attributes:
// 0xC0DE gives "c0de". The case matters, since fnmatch without flags tells upper from lower.
std::string Hex(int id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

Device UsbDevice(int vendor, int product, const std::string& name, const std::string& type = "usb_device") {
    return {{"SUBSYSTEM", "usb"},
            {"ENV{DEVTYPE}", type},
            {"ATTR{idVendor}", Hex(vendor)},
            {"ATTR{idProduct}", Hex(product)},
            {"ATTR{product}", name}};
}

TEST(UdevRulesTest, TheInstrumentsDevicesAndNoOthersGoToPlugdevAndTheSeat) {
    const auto rules = ReadRules(VEXLO_UDEV_RULES);
    // The comparison is exact, so a device that two rules both tag would show "uaccessuaccess" and
    // fail.
    const std::string granted = "plugdev 0660 uaccess";
    struct Case {
        std::string what;
        Device device;
        std::string access;
    };
    std::vector<Case> cases{
        {"Mightex camera", UsbDevice(MightexProtocol::kVendor, MightexProtocol::kProduct, "LSC-3648M"), granted},
        {"Quintor controller", UsbDevice(0x1209, 0xC0DE, "Quintor"), granted},
        {"Quintor controller with a model name", UsbDevice(0x1209, 0xC0DE, "Quintor QX-2"), granted},
        {"another product of Mightex's vendor",
         UsbDevice(MightexProtocol::kVendor, MightexProtocol::kProduct + 1, "Hub"), ""},
        {"an FTDI chip no camera sits behind", UsbDevice(vexlo::platform::kFtdiVendor, 0x6002, "FT-X"), ""},
        {"a product name with Quintor inside", UsbDevice(0x1209, 0xC0DE, "Not a Quintor"), ""},
        {"the Mightex camera's interface, not its device node",
         UsbDevice(MightexProtocol::kVendor, MightexProtocol::kProduct, "LSC-3648M", "usb_interface"), ""},
    };
    // Only the chips with a second channel can hold a camera.
    for (const int product : vexlo::platform::kFtdiProducts) {
        const auto& withB = vexlo::platform::kFtdiProductsWithChannelB;
        // The expectation follows the transport's own product lists, so a chip added there is
        // tested here without a new case.
        const bool hasB = std::find(withB.begin(), withB.end(), product) != withB.end();
        cases.push_back(
            {"FTDI chip " + Hex(product), UsbDevice(vexlo::platform::kFtdiVendor, product, "FT"), hasB ? granted : ""});
    }
    for (const Case& c : cases) EXPECT_EQ(Access(rules, c.device), c.access) << c.what;
}

}  // namespace
