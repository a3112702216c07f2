/*
 * Checks two readers of transport settings: the read timeout of each transport kind, taken from an
 * environment variable, and the vendor and product pair of a USB address. Both are given input
 * they must refuse: a bad timeout falls back to the kind's default, while a bad address yields no
 * value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/testing/ScopedEnvironment.h"
#include "platform/VexloDeviceCommon/ReadTimeout.h"
#include "platform/VexloDeviceCommon/hardware/LibusbTransport.h"

namespace {

using namespace vexlo::platform;
using vexlo::test::ScopedEnvironment;

// Each kind's variable overrides its default with a whole number of
// milliseconds in range; anything else leaves the default.
TEST(ReadTimeoutTest, VariablesOverrideTheDefaultsWithUsableValuesOnly) {
    // Both ends of the range are tried: 1 and 60000 are taken, 0 and 60001 are not. The 14-digit
    // value does not fit a 32-bit int and must not wrap into range.
    const struct {
        TransportKind kind;
        const char* value;
        int expected;
    } cases[] = {
        {TransportKind::UsbNative, nullptr, kDefaultUsbTimeoutMs},
        {TransportKind::Ftdi, nullptr, kDefaultFtdiTimeoutMs},
        {TransportKind::UsbHid, nullptr, kDefaultHidTimeoutMs},
        {TransportKind::UsbHid, "250", 250},
        {TransportKind::UsbNative, "1", 1},
        {TransportKind::Ftdi, "60000", 60000},
        {TransportKind::Ftdi, "60001", kDefaultFtdiTimeoutMs},
        {TransportKind::UsbHid, "0", kDefaultHidTimeoutMs},
        {TransportKind::UsbHid, "-5", kDefaultHidTimeoutMs},
        {TransportKind::UsbHid, "", kDefaultHidTimeoutMs},
        {TransportKind::UsbHid, "100ms", kDefaultHidTimeoutMs},
        {TransportKind::UsbNative, "99999999999999", kDefaultUsbTimeoutMs},
    };
    for (const auto& c : cases) {
        // Scoped to one round, so that no case sees the value of the one before.
        ScopedEnvironment variable(ReadTimeoutVariable(c.kind), c.value);
        EXPECT_EQ(ReadTimeoutMs(c.kind), c.expected)
            << ReadTimeoutVariable(c.kind) << "=" << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST(ReadTimeoutTest, EachKindHasItsOwnVariable) {
    ScopedEnvironment hid("VEXLO_HID_TIMEOUT_MS", "42");
    EXPECT_EQ(ReadTimeoutMs(TransportKind::UsbHid), 42);
    EXPECT_EQ(ReadTimeoutMs(TransportKind::UsbNative), kDefaultUsbTimeoutMs);
    EXPECT_EQ(ReadTimeoutMs(TransportKind::Ftdi), kDefaultFtdiTimeoutMs);
}

// The Mightex driver's address holds decimal digits.
TEST(UsbAddressTest, VendorAndProductAreDecimal) {
    const auto id = ParseDecimalUsbId("1204:0808");
    ASSERT_TRUE(id.has_value());
    // Decimal 1204 is 0x04B4; read as hexadecimal, the same digits would give 0x1204.
    EXPECT_EQ(id->vendor, 0x04B4);
    EXPECT_EQ(id->product, 0x0328);
    // 70000 is beyond 16 bits, and the last text is the right address in hexadecimal, refused for
    // its letter.
    for (const char* bad : {"", "1204", "1204:", ":0808", "12a4:0808", "1204:0808:1", "70000:1", "-1:2", "04b4:0328"})
        EXPECT_FALSE(ParseDecimalUsbId(bad).has_value()) << bad;
}

}  // namespace
