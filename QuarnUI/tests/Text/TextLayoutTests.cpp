#include <gtest/gtest.h>

#include <numbers>

#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::boundsOf;
using testing::guiTestApp;
using testing::straightBlock;

struct TextLayoutTest : ::testing::Test {
    TextLayoutTest() { guiTestApp(); }
};

// A counter-clockwise polygon whose top side is level, its middle straight above the centre.
VectorPath circle(Vec2 c, double r) {
    std::vector<Vec2> pts;
    for (int i = 0; i < 720; ++i) {
        const double a = 2 * std::numbers::pi * (i + 0.5) / 720;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return VectorPath(Uuid::random(), pts, true);
}

TEST_F(TextLayoutTest, TextOnAClosedCircleSitsAsItsPositionSays) {
    const Vec2 c{100, 100};
    const double r = 80, cap = 10;
    const VectorPath ring = circle(c, r);
    const double top = c.y + r * std::cos(std::numbers::pi / 720);
    // At the top the circle runs right to left, so it is followed the other way
    // round: the letter is the straight one moved there, standing outwards.
    const Rect2 straight = boundsOf(TextGeometry::outlines("H", "Helvetica", false, false, cap, TextAlignment::left, {0, 0}));
    const double advance = TextGeometry::glyphs("H", TextGeometry::font("Helvetica", false, false, cap)).width;
    struct Case {
        const char* position;
        double offset; // of the baseline above the path
    } cases[] = {{"above", 0}, {"on", -cap / 2}, {"below", -cap}, {"sideways", 0}};
    for (const Case& k : cases) {
        TextBlock b = straightBlock("H", {100, 200}, cap);
        b.curveID = ring.id;
        b.curvePosition = k.position;
        const auto laid = Texts::layout(b, &ring);
        ASSERT_TRUE(laid && !laid->empty()) << k.position;
        const Rect2 got = boundsOf(*laid);
        EXPECT_NEAR(got.minX, c.x - advance / 2 + straight.minX, 1e-6) << k.position;
        EXPECT_NEAR(got.minY, top + k.offset + straight.minY, 1e-6) << k.position;
        EXPECT_NEAR(got.maxY, top + k.offset + straight.maxY, 1e-6) << k.position;
    }
}

TEST_F(TextLayoutTest, ACurveWithoutLengthLaysOutNothing) {
    const VectorPath dot(Uuid::random(), std::vector<Vec2>{{5, 5}, {5, 5}}, false);
    TextBlock b = straightBlock("Sign", {5, 5}, 10);
    b.curveID = dot.id;
    EXPECT_FALSE(Texts::layout(b, &dot).has_value());

    // The relayout of such a block changes nothing.
    Project p;
    p.paths.push_back(dot);
    for (VectorPath v : testing::lettersOf(straightBlock("Sign", {5, 5}, 10))) {
        v.groupID = b.id;
        p.paths.push_back(v);
    }
    p.textBlocks.mutate().push_back(b);
    const Project before = p;
    TextBlock edited = b;
    edited.text = "Other";
    EXPECT_EQ(Texts::relayoutText(p, edited), std::nullopt);
    EXPECT_EQ(p, before);
}

TEST_F(TextLayoutTest, LetterSpacingBelowHalfAnAdvanceActsAsHalf) {
    const VectorPath line(Uuid::random(), std::vector<Vec2>{{0, 0}, {400, 0}}, false);
    auto laidWith = [&](double spacing) {
        TextBlock b = straightBlock("HELLO", {0, 0}, 10, "left");
        b.curveID = line.id;
        b.letterSpacing = spacing;
        return boundsOf(*Texts::layout(b, &line));
    };
    const Rect2 half = laidWith(-0.5), below = laidWith(-0.9), none = laidWith(0);
    EXPECT_EQ(below.maxX, half.maxX);
    EXPECT_LT(half.maxX, none.maxX - 10);
}

TEST_F(TextLayoutTest, TextOnAnOpenPathIsKeptOnItWhenItFits) {
    const VectorPath line(Uuid::random(), std::vector<Vec2>{{0, 0}, {100, 0}}, false);
    const Rect2 straight = boundsOf(TextGeometry::outlines("HH", "Helvetica", false, false, 10, TextAlignment::left, {0, 0}));
    const double width = TextGeometry::glyphs("HH", TextGeometry::font("Helvetica", false, false, 10)).width;
    struct Case {
        const char* what;
        const char* alignment;
        double anchorX;
        double start;
    } cases[] = {
        {"centred near the start is clamped to 0", "center", 2, 0},
        {"left near the end is pulled back", "left", 95, 100 - width},
        {"right at 60 ends there", "right", 60, 60 - width},
    };
    for (const Case& k : cases) {
        TextBlock b = straightBlock("HH", {k.anchorX, 3}, 10, k.alignment);
        b.curveID = line.id;
        const Rect2 laid = boundsOf(*Texts::layout(b, &line));
        EXPECT_NEAR(laid.minX, k.start + straight.minX, 1e-6) << k.what;
        EXPECT_NEAR(laid.minY, straight.minY, 1e-6) << k.what;
    }
    // Longer than the path: laid from the computed start, past the end.
    TextBlock longer = straightBlock("HHHHHHHHHHHHHHHHHHHH", {50, 0}, 10, "center");
    longer.curveID = line.id;
    EXPECT_LT(boundsOf(*Texts::layout(longer, &line)).minX, -1);
}

TEST_F(TextLayoutTest, WhichPathTheTextFollows) {
    TextBlock onPoints = straightBlock("H", {50, 0}, 10, "center");
    onPoints.curvePoints = std::vector<Vec2>{{50, -100}, {50, 100}}; // upwards: letters turn a quarter
    const Rect2 up = boundsOf(*Texts::layout(onPoints, nullptr));
    const double capital = boundsOf(TextGeometry::outlines("H", "Helvetica", false, false, 10, TextAlignment::left, {0, 0})).maxY;
    EXPECT_NEAR(up.maxX - up.minX, capital, 1e-6); // the capital's height lies across the path
    EXPECT_NEAR(up.maxX, 50, 1e-6);           // standing on the path, to its left

    // The curve is gone and no points were kept: straight text at the origin.
    TextBlock orphan = straightBlock("H", {20, 30}, 10, "left");
    orphan.curveID = Uuid::random();
    Project p;
    const Rect2 straight = boundsOf(*Texts::layoutIn(orphan, p));
    EXPECT_NEAR(straight.minY, 30, 1e-6);
    EXPECT_NEAR(straight.maxY, 30 + capital, 1e-6);

    // Line breaks on a curve read as spaces: one line.
    const VectorPath line(Uuid::random(), std::vector<Vec2>{{0, 0}, {300, 0}}, false);
    TextBlock twoLines = straightBlock("H\nH", {0, 0}, 10, "left");
    twoLines.curveID = line.id;
    TextBlock spaced = twoLines;
    spaced.text = "H H";
    EXPECT_EQ(boundsOf(*Texts::layout(twoLines, &line)), boundsOf(*Texts::layout(spaced, &line)));
}

} // namespace
} // namespace quarn
