/*
 * Table-driven checks of how the text of USB attributes becomes numbers: hex identifiers that may
 * be absent, and a bus and device number packed as bus * 1000 + device.
 */
#include <optional>

#include <gtest/gtest.h>

#include "QuarnPlatform/Usb/UsbAttributes.h"

using namespace quarn;

namespace {

TEST(UsbAttributes, IdentifiersAreFourHexDigitsAtMost) {
    struct Case {
        const char* text;
        std::optional<int> id;
    };
    const Case cases[] = {{"1a86\n", 0x1a86}, {"7523", 0x7523}, {"ffff", 0xffff}, {"10000", std::nullopt},
                          {"1a86 x", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt}, {"-1", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(usbattributes::hexNumber(c.text), c.id) << (c.text ? c.text : "null");
}

// Numbers past any bus would overflow the location they are packed into.
TEST(UsbAttributes, BusAndDeviceNumbersStayInsideTheLocation) {
    struct Case {
        const char* bus;
        const char* device;
        int location;
    };
    // 1 and 4 give 1 * 1000 + 4 = 1004. A part that isn't plain digits, or is too large, counts as
    // 0 while the other is kept: 12a with 5 gives 5.
    const Case cases[] = {{"1\n", "4\n", 1004},       {"3", "127", 3127},   {"2147483", "1", 1},
                          {"99999999999", "2", 2},    {"12a", "5", 5},      {"", "", 0},
                          {nullptr, nullptr, 0},      {"+3", " 4", 0},      {"99999", "999", 99'999'999}};
    for (const auto& c : cases)
        EXPECT_EQ(usbattributes::location(c.bus, c.device), c.location)
            << (c.bus ? c.bus : "null") << " / " << (c.device ? c.device : "null");
}

} // namespace
