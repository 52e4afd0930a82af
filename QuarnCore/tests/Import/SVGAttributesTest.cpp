/*
 * Checks how the SVG importer reads attribute text: number lists, lengths, the root transform,
 * transform lists, paint and the names taken from ids. The functions are called directly with
 * strings or small attribute maps, so no SVG document is parsed. Transforms are judged by where
 * they send sample points, not by their matrix entries. Many rows hold malformed text, because its
 * result is fixed too: no value, the part read so far, or an ignored item.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Import/SVG/SVGImporter.h"

using namespace quarn;

namespace {

// Rotations and unit factors are not exact in floating point, so points are compared with a small
// tolerance.
void expectNear(Vec2 a, Vec2 b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(SVGAttributes, NumbersAndLengths) {
    EXPECT_EQ(SVGImporter::numbers("10,20 30"), (std::vector<double>{10, 20, 30}));
    // Reading stops at the first item that is no number. The 20 is not picked up, since it would
    // move into the wrong position.
    EXPECT_EQ(SVGImporter::numbers("10 abc 20"), (std::vector<double>{10}));
    EXPECT_EQ(SVGImporter::numbers("1e999 2"), (std::vector<double>{})); // an overflow is unreadable

    struct Case {
        const char* text;
        // Selects the result unit: 0 gives user units, so 25.4mm becomes 96, and 1 gives
        // millimetres, so 96px becomes 25.4. In the rows with an unknown unit the number stays as
        // it is; units are case-sensitive, so 5MM gives 5.
        double reference;
        std::optional<double> expected;
    };
    const std::vector<Case> cases{
        // Shapes read with reference 0: absolute units become user units (CSS pixels).
        {"25.4mm", 0, 96},     {"96px", 0, 96},       {"10mm", 1, 10},        {"96px", 1, 25.4},
        {"1in", 0, 96},        {"2.54cm", 0, 96},     {"72pt", 1, 25.4},      {"6pc", 0, 96},
        {"72pt", 0, 96},       {"1in", 1, 25.4},
        {"12em", 1, 12},       {"abc", 1, std::nullopt}, {"50%", 0, std::nullopt}, {"96", 1, 25.4},
        {"96", 0, 96},         {" \t4.5 mm\t", 0, 4.5 * 96 / 25.4}, {"-3e1px", 0, -30},   {"mm", 0, std::nullopt},
        {"4.5.5mm", 0, std::nullopt}, {",5mm", 0, std::nullopt}, {"5MM", 0, 5}, {"1e400mm", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = SVGImporter::length(c.text, c.reference);
        // Fatal, so a mismatch ends the test here and the remaining rows do not run. After it, a
        // value in v means there is one in expected.
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.text;
        if (v) { EXPECT_NEAR(*v, *c.expected, 1e-12) << c.text; }
    }
}

TEST(SVGAttributes, RootTransforms) {
    using A = SVGImporter::Attributes;
    struct Case {
        A attrs;
        std::vector<std::pair<Vec2, Vec2>> maps; // user point -> mm
    };
    const double px = 25.4 / 96;
    // SVG counts y downwards and the result upwards, so with a height the bottom edge lands on 0.
    // For 200 by 100 mm and a 100 by 100 viewBox the smaller scale, 1, is used without centring. A
    // viewBox of zero width or with five numbers is ignored and pixels apply; without any height,
    // y is only negated, so 96 becomes -25.4.
    const std::vector<Case> cases{
        {{{"width", "100mm"}, {"height", "50mm"}, {"viewBox", "0 0 100 50"}}, {{{0, 0}, {0, 50}}, {{100, 50}, {100, 0}}}},
        {{{"width", "96"}, {"height", "96"}}, {{{96, 0}, {25.4, 25.4}}, {{0, 96}, {0, 0}}}},
        {{{"width", "100%"}, {"viewBox", "0 0 10 10"}}, {{{10, 0}, {10 * px, 10 * px}}}},
        {{{"width", "200mm"}, {"height", "100mm"}, {"viewBox", "0 0 100 100"}}, {{{0, 100}, {0, 0}}, {{100, 0}, {100, 100}}}},
        {{{"width", "50mm"}, {"viewBox", "10 20 100 100"}}, {{{10, 120}, {0, 0}}, {{110, 20}, {50, 50}}}},
        {{{"height", "20mm"}, {"viewBox", "0,0,40,10"}}, {{{40, 0}, {80, 20}}}},
        {{{"width", "10mm"}, {"height", "10mm"}, {"viewBox", "0 0 0 10"}}, {{{0, 0}, {0, 10}}, {{96, 0}, {25.4, 10}}}},
        {{{"viewBox", "0 0 10 10 5"}}, {{{96, 96}, {25.4, -25.4}}}},
        {{}, {{{96, 96}, {25.4, -25.4}}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Transform2D t = SVGImporter::rootTransform(cases[i].attrs);
        for (const auto& [user, mm] : cases[i].maps) expectNear(t.apply(user), mm);
    }
}

TEST(SVGAttributes, TransformLists) {
    struct Case {
        const char* text;
        Vec2 from, to;
    };
    // The rightmost item acts on the point first: 1,1 is scaled to 2,2 and then moved to 12,2. An
    // item with a wrong name, count or number is skipped and the others still apply.
    const std::vector<Case> cases{
        {"translate(10) scale(2)", {1, 1}, {12, 2}},
        {"rotate(90 10 10)", {20, 10}, {10, 20}},
        {"rotate(90)", {1, 0}, {0, 1}},
        {"rotate(90 10)", {1, 0}, {0, 1}},
        {"matrix(1 0 0 1 5)", {1, 1}, {1, 1}},
        {"matrix(2,0,0,3,5,6)", {1, 1}, {7, 9}},
        {"Scale(2)", {1, 1}, {1, 1}},
        {"scale ( 2, 3 )", {1, 1}, {2, 3}},
        {"scale()", {1, 1}, {1, 1}},
        {"skewX(45)", {0, 1}, {1, 1}},
        {"skewY(45)", {1, 0}, {1, 1}},
        {"translate(5,5", {1, 1}, {1, 1}},
        {"scale(2)translate(1 1)", {0, 0}, {2, 2}},
        {"foo(3) translate(1e400) translate(0 2)", {0, 0}, {0, 2}},
        {"", {3, 4}, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectNear(SVGImporter::parseTransform(c.text).apply(c.from), c.to);
    }
}

TEST(SVGAttributes, PaintColoursAndIllustratorNames) {
    const SVGImporter::Attributes attrs{{"fill", "red"}, {"style", "fill: blue; fill: green"}, {"stroke", "none"}};
    EXPECT_EQ(SVGImporter::paint("fill", attrs), "#008000");
    EXPECT_EQ(SVGImporter::paint("stroke", attrs), std::nullopt);
    // The wrongly cased property and the empty last value are both passed over, so the first
    // declaration stays in force. #00f is written out with doubled digits.
    EXPECT_EQ(SVGImporter::paint("stroke", {{"style", "stroke:#00f;;Stroke:red;stroke:"}}), "#0000FF");
    EXPECT_EQ(SVGImporter::paint("fill", {{"fill", "#123456"}, {"style", "fill-opacity:0.5"}}), "#123456");
    EXPECT_EQ(SVGImporter::paint("fill", {}), std::nullopt);

    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Channels are limited to 0 to 255 and rounded: 50% is 127.5, which becomes 128, or 80 in hex.
    // Empty and unreadable entries are skipped, so rgb(1,,2,x,3) still has its three channels.
    const std::vector<Case> colors{
        {"#abc", "#AABBCC"},          {" RGB(255, 0, 0) ", "#FF0000"}, {"rgb(100%,50%,0)", "#FF8000"},
        {"rgb(1,2)", std::nullopt},   {"none", std::nullopt},          {"currentColor", std::nullopt},
        {"url(#g)", std::nullopt},    {"rgba(1,2,3,1)", std::nullopt}, {"Fuchsia", "#FF00FF"},
        {"grey", "#808080"},          {"#12345", std::nullopt},        {"rgb(-5, 300, 127.5)", "#00FF80"},
        {"rgb(1,,2,x,3)", "#010203"}, {"hsl(0,0%,0%)", std::nullopt},  {"#a1B2c3", "#A1B2C3"},
    };
    for (const Case& c : colors) EXPECT_EQ(SVGImporter::color(c.text), c.expected) << c.text;

    // _x5F_ is the code of an underscore and stays one, while plain underscores become spaces. A
    // number enclosed in underscores at the end is dropped, so _2_ goes but the 1 of Layer_1
    // stays. ZZ is not hexadecimal and is kept as text.
    const std::vector<std::pair<const char*, const char*>> names{
        {"Cut_x5F_Lines_2_", "Cut_Lines"}, {"Outer_Profile", "Outer Profile"}, {"_3_", ""},
        {"Layer_1", "Layer 1"},            {"A_x26_B", "A&B"},                 {"A_xZZ_B", "A xZZ B"},
        {"Edge_x", "Edge x"},              {"_x41_", "A"},                     {"v_12", "v 12"},
        {"Caf_xE9_", "Café"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(SVGImporter::illustratorName(id), name) << id;
}

} // namespace
