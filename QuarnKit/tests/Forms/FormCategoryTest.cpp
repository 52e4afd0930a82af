/*
 * Pins the mapping from section headings and raw names to form categories, and the colour
 * arithmetic behind category chips. Expected contrasts come partly from fixed numbers and partly
 * from the local luminance helpers, which do not go through SRGBColor, so an error in the
 * library's own contrast cannot confirm itself. The last test covers hex parsing, channel clamping
 * and rounding, on which the colour values rest.
 */
#include <gtest/gtest.h>

#include "QuarnKit/Forms/FormCategory.h"

#include <cmath>

using namespace quarn;
namespace FC = FormCategories;

namespace {

// WCAG 2 luminance and contrast written out for the checks.
double lin(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// White has luminance 1, so the lighter side of the WCAG ratio is the constant 1 + 0.05.
double contrastWithWhite(double r, double g, double b) {
    const double l = 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    return 1.05 / (l + 0.05);
}

TEST(FormCategory, HeadingsFindTheirCategory) {
    struct Row { const char* heading; std::optional<FormCategory> expected; };
    // Headings match after trimming and without regard to case, but inner blanks count, so "Dept
    // h" fails. "Motion" fails too: that category answers to the heading "Entry & direction", not
    // to its own name.
    const Row rows[] = {
        {"  feeds AND speeds\n", FormCategory::bit},
        {"Depth", FormCategory::depth},
        {"Depth ", FormCategory::depth},
        {"TEXTURE", FormCategory::clearing},
        {"Cut order", FormCategory::order},
        {"Entry & direction", FormCategory::motion},
        {"Laser defaults", FormCategory::laser},
        {"Motion", std::nullopt},
        {"Bit & speeds", std::nullopt},
        {"Picture adjustments", std::nullopt},
        {"Dept h", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(FC::fromSectionHeading(r.heading), r.expected) << r.heading;
    EXPECT_EQ(FC::fromRawValue("wall"), FormCategory::wall);
    // Raw values, unlike headings, are case-sensitive.
    EXPECT_EQ(FC::fromRawValue("Wall"), std::nullopt);
    EXPECT_EQ(FC::symbol(FormCategory::motion), "arrow.triangle.turn.up.right.diamond");
}

TEST(FormCategory, ChipDarkening) {
    struct Row { const char* what; SRGBColor colour; double minimum; double expected; };
    const Row rows[] = {
        {"white needs 43 steps", SRGBColor::white(), 0, 0.43},
        {"mid grey needs none", {0.5, 0.5, 0.5}, 0, 0},
        {"black needs none", SRGBColor::black(), 0, 0},
        {"a minimum above 1 returns 1", {0.5, 0.5, 0.5}, 1.5, 1},
        {"a negative minimum starts at 0", {0.5, 0.5, 0.5}, -1, 0},
        {"a minimum is kept even when less would do", {0.5, 0.5, 0.5}, 0.25, 0.25},
    };
    for (const auto& r : rows) EXPECT_NEAR(FC::chipDarkening(r.colour, r.minimum), r.expected, 1e-9) << r.what;
    // 0.43 is the first hundredth that suffices for white: channels of 0.57 give a luminance near
    // 0.285, and 1.05 / 0.335 is about 3.14. One step less leaves 0.58 and a ratio near 3.04.
    EXPECT_NEAR(SRGBColor::white().darkened(0.43).contrast(SRGBColor::white()), 3.14, 0.01);
    EXPECT_LT(SRGBColor::white().darkened(0.42).contrast(SRGBColor::white()), 3.1);
    EXPECT_NEAR(SRGBColor(0.5, 0.5, 0.5).contrast(SRGBColor::white()), 3.98, 0.01);
    EXPECT_NEAR(SRGBColor::white().contrast(SRGBColor::black()), 21, 1e-9);
}

TEST(FormCategory, ChipFillsKeepTheGlyphReadable) {
    for (auto a : {Appearance::light, Appearance::dark})
        for (auto c : FC::allCases) {
            const SRGBColor fill = FC::chipFillSRGB(c, a);
            EXPECT_GE(contrastWithWhite(fill.red, fill.green, fill.blue), FC::minimumGlyphContrast)
                << FC::rawValue(c);
        }
    // Wall in light appearance is darkened by at least a quarter.
    const SRGBColor teal = FC::resolvedSRGB(FormCategory::wall, Appearance::light);
    const SRGBColor wall = FC::chipFillSRGB(FormCategory::wall, Appearance::light);
    // The tiny slack absorbs floating-point rounding when the darkening is exactly a quarter.
    EXPECT_LE(wall.green, teal.green * 0.75 + 1e-12);
    EXPECT_EQ(FC::minimumChipDarkening(FormCategory::wall, Appearance::dark), 0);
    // No category at all gets the same fill as the order category.
    EXPECT_EQ(FC::chipFillSRGB(std::nullopt, Appearance::dark), FC::chipFillSRGB(FormCategory::order, Appearance::dark));
}

TEST(SRGBColor, HexAndClamping) {
    for (const char* text : {"FF8000", "#ff8000"}) {
        const auto c = SRGBColor::fromHex(text);
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->red, 1);
        EXPECT_DOUBLE_EQ(c->green, 128 / 255.0);
        EXPECT_EQ(c->blue, 0);
        EXPECT_EQ(c->hex(), "#FF8000");
    }
    // In turn: too short, too long, a non-hex digit, a doubled hash, nothing, and a sign that a
    // general number parser would let through.
    for (const char* bad : {"FF800", "#FF80001", "FF80G0", "##FF8000", "", "+F8000"})
        EXPECT_FALSE(SRGBColor::fromHex(bad)) << bad;
    const SRGBColor c(1.2, -0.1, 0.5);
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 0.5);
    EXPECT_EQ(SRGBColor(0.5, 0.5, 0.5).darkened(2), SRGBColor::black());
    // Channels round to the nearest byte: 0.5 × 255 = 127.5 becomes 80 hex, and 0.002 × 255 = 0.51
    // becomes 01.
    EXPECT_EQ(SRGBColor(0.5, 0.002, 1).hex(), "#8001FF");
}

} // namespace
