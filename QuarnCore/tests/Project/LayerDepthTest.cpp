/*
 * Checks how a cutting depth in millimetres is read from free text: from a layer's name, where a
 * number counts only if it is clearly a depth, and from an entry field, where a bare number is
 * enough. The name cases run as a parameterised table, one test per row, and the entry cases run
 * in a loop. Below both, the number and unit helpers are tested by themselves.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/LayerDepth.h"

using namespace quarn;

namespace {

struct DepthCase {
    const char* name;
    Units units;
    std::optional<double> expected; // mm
};

// Lets a failed row show its name and job units. It has to stay in the namespace of DepthCase, or
// argument-dependent lookup would not find it when the test library prints the parameter.
std::ostream& operator<<(std::ostream& os, const DepthCase& c) {
    return os << '"' << c.name << "\" in " << (c.units == Units::inches ? "inches" : "mm");
}

constexpr Units mm = Units::millimeters;
constexpr Units in = Units::inches;
// An empty optional, marking text that must give no depth at all, which is different from a depth
// of 0.
const std::optional<double> none;

class LayerDepthParse : public ::testing::TestWithParam<DepthCase> {};

TEST_P(LayerDepthParse, ReadsTheStatedDepth) {
    const auto& c = GetParam();
    const auto got = LayerDepth::parse(c.name, c.units);
    // Stops the test when only one side has a value, so that the dereferences below never touch an
    // empty optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c << " gave " << got.value_or(-1);
    if (got) {
        EXPECT_NEAR(*got, *c.expected, 1e-9) << c;
    }
}

// Results are in millimetres whatever the job units: "z=-3" in an inch job is 3 x 25.4 = 76.2,
// with the sign dropped, while "z=2mm" stays 2 because a written unit beats the job's. The limit
// applies after conversion, so "z=-5" in inches, 127 mm, is refused. A comma does not join digits
// here: "6,5mm" reads as 5.
INSTANTIATE_TEST_SUITE_P(
    Names, LayerDepthParse,
    ::testing::Values(
        // units and forms of numbers
        DepthCase{"Pocket 6mm", mm, 6}, DepthCase{"Pocket 6 mm deep", mm, 6}, DepthCase{"12.7 mm", mm, 12.7},
        DepthCase{".5in", mm, 12.7}, DepthCase{"1/4in", mm, 6.35}, DepthCase{"0.25″", mm, 6.35},
        DepthCase{"1cm", mm, 10}, DepthCase{"Outline 1/4in deep", mm, 6.35},
        // decimal marks between digits
        DepthCase{"3p5mm", mm, 3.5}, DepthCase{"6_35mm", mm, 6.35}, DepthCase{"DEPTH_1.5MM", mm, 1.5},
        // the z form counts bare numbers in job units
        DepthCase{"z=-3", mm, 3}, DepthCase{"Z: 3", mm, 3}, DepthCase{"z=-3", in, 76.2}, DepthCase{"Z: 3", in, 76.2},
        DepthCase{"z=-5", in, none}, DepthCase{"z 1/8", in, 3.175}, DepthCase{"z=2mm", in, 2},
        // several depths must agree
        DepthCase{"3mm z=3", mm, 3}, DepthCase{"Pocket 3mm 4mm", mm, none},
        // a spaced "in" may be the word
        DepthCase{"2 in", mm, 50.8}, DepthCase{"2 in deep", mm, 50.8}, DepthCase{"2 in - oak", mm, 50.8},
        DepthCase{"2 in oak", mm, none}, DepthCase{"2in oak", mm, 50.8},
        // names about something else
        DepthCase{"6mm bit", mm, none}, DepthCase{"Stock 18mm", mm, none}, DepthCase{"Font 12pt", mm, none},
        DepthCase{"T3 6mm", mm, none}, DepthCase{"100x50 pocket 3mm", mm, none}, DepthCase{"Ø6 3mm", mm, none},
        DepthCase{"90° 3mm", mm, none}, DepthCase{"10 × 2.5 3mm", mm, none},
        // no unit, out of range, commas
        DepthCase{"Layer 1", mm, none}, DepthCase{"Cut 1/4", mm, none}, DepthCase{"12", mm, none},
        DepthCase{"0mm", mm, none}, DepthCase{"150mm", mm, none}, DepthCase{"6,5mm", mm, 5}, DepthCase{"", mm, none},
        DepthCase{"1/0mm", mm, none}));

TEST(LayerDepth, ParseEntry) {
    struct Case {
        const char* text;
        Units units;
        std::optional<double> expected;
    };
    // Unlike in a name, a bare number is accepted and counts in job units: "3" is 3 mm or 76.2 mm.
    // A comma is a decimal mark, so "-2,5" gives 2.5. Zero, 150 and the non-finite words that
    // number parsers often accept are refused.
    for (const Case& c : {Case{"3", mm, 3}, Case{"3", in, 76.2}, Case{"-2,5", mm, 2.5}, Case{"1/8", in, 3.175},
                          Case{"6mm", in, 6}, Case{"", mm, none}, Case{"   ", mm, none}, Case{"150", mm, none},
                          Case{"0", mm, none}, Case{" z=4 ", mm, 4}, Case{"nan", mm, none}, Case{"inf", mm, none}}) {
        const auto got = LayerDepth::parseEntry(c.text, c.units);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9) << '"' << c.text << '"';
        }
    }
}

TEST(LayerDepth, NumberTokens) {
    EXPECT_EQ(LayerDepth::value(".5"), 0.5);
    EXPECT_EQ(LayerDepth::value("3/4"), 0.75);
    // The whole token must be one number or one fraction with a non-zero divisor; blanks, units
    // and a second slash are left for the caller to remove.
    EXPECT_FALSE(LayerDepth::value("3/0"));
    EXPECT_FALSE(LayerDepth::value(" 3"));
    EXPECT_FALSE(LayerDepth::value("3mm"));
    EXPECT_FALSE(LayerDepth::value("1/2/3"));
    // The qualified name is the conversion function, not the constant mm declared above. An
    // unknown unit gives no value instead of being taken as millimetres.
    EXPECT_EQ(LayerDepth::mm(2, "”"), 50.8);
    EXPECT_FALSE(LayerDepth::mm(2, "ft"));
}

} // namespace
