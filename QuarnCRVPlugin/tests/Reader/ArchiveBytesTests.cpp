/*
 * Pins how single values are read from archive bytes: length-prefixed UTF-16 strings, 32-bit
 * integers and doubles, all little-endian. Reads that do not fit give an empty optional, 0 or NaN
 * instead of throwing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

using namespace quarn::crv;

namespace {

struct WideCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
    bool present;
    std::string text;
    std::size_t end;
};

class ArchiveWideString : public ::testing::TestWithParam<WideCase> {};

// The end is the offset just past the string. For "abc" that is 3 marker bytes + 1 count byte + 3
// × 2 = 10; a count byte of 0xFF means a 16-bit count follows, so "long" takes 3 + 1 + 2 + 4 = 10.
TEST_P(ArchiveWideString, Reads) {
    const auto& c = GetParam();
    const auto got = mfcString(c.bytes, 0);
    ASSERT_EQ(got.has_value(), c.present) << c.label;
    if (got) {
        EXPECT_EQ(got->text, c.text);
        EXPECT_EQ(got->end, c.end);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArchiveWideString,
    ::testing::Values(
        WideCase{"abc", {0xFF, 0xFE, 0xFF, 3, 'A', 0, 'B', 0, 'C', 0}, true, "ABC", 10},
        WideCase{"empty", {0xFF, 0xFE, 0xFF, 0}, true, "", 4},
        WideCase{"long", {0xFF, 0xFE, 0xFF, 0xFF, 2, 0, 'h', 0, 'i', 0}, true, "hi", 10},
        WideCase{"short", {0xFF, 0xFE, 0xFF, 5, 'a', 0, 'b', 0}, false, "", 0},
        WideCase{"narrow", {3, 'A', 'B', 'C'}, false, "", 0},
        WideCase{"longCut", {0xFF, 0xFE, 0xFF, 0xFF, 2}, false, "", 0},
        WideCase{"quotes", {0xFF, 0xFE, 0xFF, 2, 0x1C, 0x20, 0x1D, 0x20}, true, "\u201C\u201D", 8},
        WideCase{"badSurrogate", {0xFF, 0xFE, 0xFF, 1, 0x00, 0xDC}, true, "", 6}),
    [](const auto& info) { return info.param.label; });

TEST(ArchiveNumbers, OutOfRangeReadsAnswerFixedValues) {
    const std::vector<std::uint8_t> b{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes: a 4-byte read at 6 would need byte 9 and gives 0, while one at 5 just fits.
    EXPECT_EQ(u32(b, b.size() - 3), 0u);
    EXPECT_EQ(u32(b, b.size() - 4), 0x09080706u);
    EXPECT_EQ(u32(b, 100), 0u);
    EXPECT_TRUE(std::isnan(f64(b, 2)));
    std::vector<std::uint8_t> one{0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(f64(one, 0), 1.0);
}

TEST(ArchiveWideString, ReadsAtAnOffset) {
    const std::vector<std::uint8_t> b{9, 9, 0xFF, 0xFE, 0xFF, 1, 'x', 0, 7};
    const auto got = mfcString(b, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "x");
    // The end counts from the start of the buffer, not from the offset given: 2 + 3 + 1 + 2 = 8.
    EXPECT_EQ(got->end, 8u);
    EXPECT_FALSE(mfcString(b, 9));
}

} // namespace
