/*
 * Checks the settings that device transports take from the environment or from text: read timeouts
 * and their deadlines, the FTDI baud rate and wire time, the log level, and decimal USB ids. The
 * environment cases run in tables, each row setting its variable for one pass of the loop and
 * comparing the result with the value given or the default. The functions under test must
 * therefore follow the environment from call to call within one process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ScopedEnvironment.h"
#include "platform/VexloDeviceCommon/DeviceLog.h"
#include "platform/VexloDeviceCommon/hardware/LibusbTransport.h"
#include "platform/VexloDeviceCommon/transports/FtdiLineSettings.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"

namespace {

using namespace vexlo::platform;
using vexlo::test::ScopedEnvironment;

// Each kind's variable overrides its default with a whole number of
// milliseconds in range; anything else leaves the default.
TEST(ReadTimeoutTest, VariablesOverrideTheDefaultsWithUsableValuesOnly) {
    // A null value leaves the variable unset. The range is 1 to 60000 with both ends allowed, so
    // 60000 is taken and 60001 is not. "100ms" falls back because the whole text has to be a
    // number, and the very long one must not wrap round into the range.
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
        // Lives for one pass only, so no row sees the value of the row before it.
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

// A deadline shortens the reads of its own thread only, the sooner of two
// nested ones holds, and a read past it still gets 1 ms.
TEST(ReadTimeoutTest, ADeadlineLimitsTheReadsOfItsThreadUntilItGoes) {
    using std::chrono::steady_clock;
    ScopedEnvironment hid("VEXLO_HID_TIMEOUT_MS", "60000");
    {
        const ReadDeadline outer(steady_clock::now() + std::chrono::seconds(30));
        const int left = ReadTimeoutMs(TransportKind::UsbHid);
        // The second of slack is for a slow machine; the upper bound is exact, as the time left
        // can only shrink from 30000.
        EXPECT_GT(left, 29000);
        EXPECT_LE(left, 30000);
        int elsewhere = 0;
        // Joined at once, so elsewhere is written before it is checked and outer is still in force
        // while the other thread reads.
        std::thread([&] { elsewhere = ReadTimeoutMs(TransportKind::UsbHid); }).join();
        EXPECT_EQ(elsewhere, 60000);
        {
            const ReadDeadline passed(steady_clock::now() - std::chrono::seconds(1));
            EXPECT_EQ(ReadTimeoutMs(TransportKind::UsbHid), 1);
            // Made last and therefore ended first: nested deadlines come off in the reverse order
            // of their making.
            const ReadDeadline later(steady_clock::now() + std::chrono::hours(1));
            EXPECT_EQ(ReadTimeoutMs(TransportKind::UsbHid), 1) << "the sooner deadline holds";
        }
        // With the inner block left, the limit is again what remains of outer's thirty seconds,
        // not the 1 ms of the passed deadline.
        EXPECT_GT(ReadTimeoutMs(TransportKind::UsbHid), 1000);
        EXPECT_EQ(ReadTimeoutMs(TransportKind::UsbNative), kDefaultUsbTimeoutMs) << "shorter than what is left";
    }
    EXPECT_EQ(ReadTimeoutMs(TransportKind::UsbHid), 60000);
}

TEST(FtdiLineTest, BaudRateVariableOverridesTheDefaultWithUsableValuesOnly) {
    // Both limits are part of the range: 300 and 12000000 are taken, 299 and 12000001 give the
    // default, as does a number with a unit behind it.
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {nullptr, kDefaultFtdiBaud},  {"115200", 115200},        {"300", 300},
        {"12000000", 12000000},       {"299", kDefaultFtdiBaud}, {"12000001", kDefaultFtdiBaud},
        {"9600Bd", kDefaultFtdiBaud}, {"", kDefaultFtdiBaud},    {"-9600", kDefaultFtdiBaud},
    };
    for (const auto& c : cases) {
        ScopedEnvironment variable(kFtdiBaudVariable, c.value);
        EXPECT_EQ(FtdiBaudRate(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}

// Ten bits a byte, rounded up to whole milliseconds: a frame at the default
// rate fits well within the read timeout, at 9600 Bd it cannot.
TEST(FtdiLineTest, WireTimeCountsTenBitsAByte) {
    EXPECT_EQ(WireTime(7388, kDefaultFtdiBaud), std::chrono::milliseconds(81));
    // 7388 bytes are 73880 bits, which take 7695.8 ms at 9600 Bd and so round up to 7696.
    EXPECT_EQ(WireTime(7388, 9600), std::chrono::milliseconds(7696));
    EXPECT_EQ(WireTime(0, 9600), std::chrono::milliseconds(0));
    // Ten bits take less than a microsecond here; rounding up keeps the wait for a single byte
    // from becoming zero.
    EXPECT_EQ(WireTime(1, 12000000), std::chrono::milliseconds(1));
}

// Off unless asked for, exactly; debug lines only at debug.
TEST(DeviceLogTest, LinesGoToStandardErrorAtTheLevelAskedFor) {
    // The level names are matched with their case, so "INFO" logs nothing. "debug" includes the
    // info lines, and each line reads level, kind, address, message.
    const struct {
        const char* value;
        const char* logged;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"INFO", ""},
        {"info", "vexlo info: FTDI -LA3648B: open failed\n"},
        {"debug", "vexlo info: FTDI -LA3648B: open failed\nvexlo debug: FTDI -LA3648B: purged\n"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment level(kLogVariable, c.value);
        EXPECT_EQ(vexlo::test::LoggedBy([] {
                      LogEvent(LogLevel::Info, "FTDI", "-LA3648B", "open failed");
                      LogEvent(LogLevel::Debug, "FTDI", "-LA3648B", "purged");
                  }),
                  c.logged)
            << (c.value != nullptr ? c.value : "(unset)");
    }
}

// The Mightex driver's address holds decimal digits.
TEST(UsbAddressTest, VendorAndProductAreDecimal) {
    // Decimal 1204 is 0x04B4 and decimal 808 is 0x0328; the leading zero of "0808" must not make
    // it octal, where 8 is no digit.
    const auto id = ParseDecimalUsbId("1204:0808");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->vendor, 0x04B4);
    EXPECT_EQ(id->product, 0x0328);
    // Refused are a missing half, a third part, hexadecimal letters, a sign, and 70000, which is
    // beyond the 65535 that a 16-bit id can hold.
    for (const char* bad : {"", "1204", "1204:", ":0808", "12a4:0808", "1204:0808:1", "70000:1", "-1:2", "04b4:0328"})
        EXPECT_FALSE(ParseDecimalUsbId(bad).has_value()) << bad;
}

}  // namespace
