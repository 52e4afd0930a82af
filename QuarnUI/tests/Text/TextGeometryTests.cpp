#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QRawFont>

#include "QuarnCore/Import/ImportedText.h"

#include "QuarnUI/tests/Text/TextTestSupport.h"

namespace quarn {
namespace {

using testing::boundsOf;
using testing::guiTestApp;

struct TextGeometryTest : ::testing::Test {
    TextGeometryTest() { guiTestApp(); }
};

TEST_F(TextGeometryTest, HelveticaResolvesToThePinnedNimbusSansWithCapitalsAtTheAskedHeight) {
    const TextGeometry::Font f = TextGeometry::font("Helvetica", false, false, 25.4);
    EXPECT_EQ(QRawFont::fromFont(f.font).familyName().toStdString(), "Nimbus Sans");
    // The font's own capital height is scaled to the asked one; its H is drawn
    // to that metric within the font's rounding of a few units in a thousand.
    const double asked = 25.4;
    const Rect2 h = boundsOf(TextGeometry::outlines("H", "Helvetica", false, false, asked, TextAlignment::left, {0, 0}));
    EXPECT_NEAR(h.minY, 0, 1e-6);
    EXPECT_NEAR(h.maxY / asked, 1, 0.002);
    // Twice the size, twice the letter.
    const Rect2 h2 = boundsOf(TextGeometry::outlines("H", "Helvetica", false, false, 2 * asked, TextAlignment::left, {0, 0}));
    EXPECT_NEAR(h2.maxY, 2 * h.maxY, 1e-9);
}

TEST_F(TextGeometryTest, EveryContourBecomesAClosedPathOfTheGroup) {
    const Uuid group = Uuid::random();
    // T, x and t have one contour each, e has its outer contour and its hole.
    const auto paths = TextGeometry::letterPaths(
        TextGeometry::outlines("Text", "Helvetica", false, false, 10, TextAlignment::left, {0, 0}), group);
    ASSERT_EQ(paths.size(), 5u);
    for (const VectorPath& p : paths) {
        EXPECT_TRUE(p.closed());
        EXPECT_EQ(p.groupID, group);
        EXPECT_GE(p.points().size(), 3u);
    }
}

TEST_F(TextGeometryTest, NothingToDrawGivesNoCurves) {
    for (const char* text : {"", "   ", "\n\n"})
        EXPECT_TRUE(TextGeometry::outlines(text, "Helvetica", false, false, 10, TextAlignment::left, {0, 0}).empty())
            << '"' << text << '"';
}

TEST_F(TextGeometryTest, LinesKeepTheirPlaceAndAlignOnTheWidestLine) {
    const TextGeometry::Font f = TextGeometry::font("Helvetica", false, false, 10);
    const double lineHeight = f.lineHeight();
    // The empty middle line still takes its height.
    const Rect2 all = boundsOf(TextGeometry::outlines("H\n\nH", "Helvetica", false, false, 10, TextAlignment::left, {0, 0}));
    EXPECT_NEAR(all.minY, -2 * lineHeight, 1e-6);

    const double wide = TextGeometry::glyphs("HHHH", f).width;
    const double narrow = TextGeometry::glyphs("H", f).width;
    const Rect2 lone = boundsOf(TextGeometry::outlines("H", "Helvetica", false, false, 10, TextAlignment::left, {0, 0}));
    const double capital = lone.maxY;
    struct Case {
        TextAlignment alignment;
        double shift; // of the narrow second line
    } cases[] = {{TextAlignment::left, 0}, {TextAlignment::center, (wide - narrow) / 2}, {TextAlignment::right, wide - narrow}};
    for (const Case& c : cases) {
        const auto curves = TextGeometry::outlines("HHHH\nH", "Helvetica", false, false, 10, c.alignment, {5, 0});
        std::vector<PathCurve> second;
        for (const PathCurve& k : curves)
            if (k.start.y < -1) second.push_back(k);
        const Rect2 b = boundsOf(second);
        EXPECT_NEAR(b.minX, 5 + c.shift + lone.minX, 1e-6) << textAlignment::rawValue(c.alignment);
        EXPECT_NEAR(b.maxY, -lineHeight + capital, 1e-6);
    }
}

TEST_F(TextGeometryTest, OutlinesBecomeClosedLineAndCubicContours) {
    QPainterPath path;
    path.moveTo(0, 0);
    path.quadTo(3, 6, 6, 0); // stored by Qt as a cubic with the 2/3 control points
    path.lineTo(3, -3);      // ends away from the start: a closing line follows
    path.moveTo(10, 0);
    path.lineTo(12, 0);
    path.lineTo(10, 1e-12); // ends within 1e-9 of its start: no closing line
    const auto curves = TextGeometry::curves(path, {1, 1});
    ASSERT_EQ(curves.size(), 2u);
    ASSERT_EQ(curves[0].segments.size(), 3u);
    EXPECT_EQ(curves[0].start, Vec2(1, 1));
    ASSERT_TRUE(curves[0].segments[0].isCubic());
    EXPECT_NEAR(curves[0].segments[0].c1.x, 3, 1e-12);
    EXPECT_NEAR(curves[0].segments[0].c1.y, 5, 1e-12);
    EXPECT_NEAR(curves[0].segments[0].c2.x, 5, 1e-12);
    EXPECT_NEAR(curves[0].segments[0].c2.y, 5, 1e-12);
    EXPECT_TRUE(curves[0].segments[2].isLine());
    EXPECT_EQ(curves[0].segments[2].to, Vec2(1, 1));
    EXPECT_EQ(curves[1].segments.size(), 2u);
}

TEST_F(TextGeometryTest, DegenerateContoursDropOutOfTheLetterPaths) {
    const std::vector<PathCurve> curves{PathCurve({0, 0}, {PathSegment::line({1, 0}), PathSegment::line({0, 0})}),
                                        PathCurve({0, 0}, {PathSegment::line({4, 0}), PathSegment::line({4, 4}),
                                                           PathSegment::line({0, 0})})};
    const auto paths = TextGeometry::letterPaths(curves, std::nullopt);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].bounds().maxY, 4);
}

TEST_F(TextGeometryTest, OrientationReadsLeftToRightUnlessReversed) {
    const PathSampler rightward({{0, 0}, {100, 0}}, false);
    const PathSampler leftward({{100, 0}, {0, 0}}, false);
    const PathSampler upward({{0, 0}, {0, 100}}, false);
    const PathSampler ringLeft({{100, 0}, {0, 0}, {0, -10}, {100, -10}}, true); // length 220
    struct Case {
        const char* what;
        const PathSampler& curve;
        double anchor;
        bool reverse;
        bool flipped;
        double expectedAnchor;
    } cases[] = {
        {"left to right stays", rightward, 30, false, false, 30},
        {"right to left flips", leftward, 30, false, true, 70},
        {"reverse keeps right to left", leftward, 30, true, false, 30},
        {"reverse flips left to right", rightward, 30, true, true, 70},
        {"vertical counts as left to right", upward, 30, false, false, 30},
        {"vertical flips only when reversed", upward, 30, true, true, 70},
        {"closed curve wraps the anchor first", ringLeft, 250, false, true, 190},
    };
    for (const Case& c : cases) {
        const TextGeometry::Oriented o = TextGeometry::orient(c.curve, c.anchor, c.reverse);
        EXPECT_NEAR(o.anchorArc, c.expectedAnchor, 1e-9) << c.what;
        EXPECT_EQ(o.curve == c.curve, !c.flipped) << c.what;
    }
}

TEST_F(TextGeometryTest, ImportedTextSitsOnItsInsertionPointAsItsVerticalSays) {
    const double cap = 10;
    const TextGeometry::Font f = TextGeometry::font("Helvetica", false, false, cap);
    const double lineHeight = f.lineHeight();
    const double capital = boundsOf(TextGeometry::outlines("H", "Helvetica", false, false, cap, TextAlignment::left, {0, 0})).maxY;
    struct Case {
        const char* vertical;
        double firstBaseline; // above the insertion point (0, 0)
    } cases[] = {
        {"top", -cap},
        {"middle", (2 * lineHeight - cap) / 2},
        {"bottom", 2 * lineHeight + f.descent},
        {"baseline", 2 * lineHeight},
    };
    for (const Case& c : cases) {
        ImportedText t;
        t.text = "H\nH\nH";
        t.family = "Swiss721 BT";
        t.capHeight = cap;
        t.vertical = c.vertical;
        const TextGeometry::Imported got = TextGeometry::importedText({t});
        ASSERT_EQ(got.blocks.size(), 1u) << c.vertical;
        EXPECT_EQ(got.blocks[0].family, "Helvetica") << c.vertical;
        EXPECT_NEAR(got.blocks[0].origin.y, c.firstBaseline, 1e-9) << c.vertical;
        EXPECT_NEAR(boundsOf(got.paths).maxY, c.firstBaseline + capital, 1e-6) << c.vertical;
        for (const VectorPath& p : got.paths) EXPECT_EQ(p.groupID, got.blocks[0].id);
    }
    // A quarter turn about the insertion point; the block keeps only the origin.
    ImportedText turned;
    turned.text = "H";
    turned.capHeight = cap;
    turned.placement = Transform2D(0, 1, -1, 0, 50, 50);
    const TextGeometry::Imported got = TextGeometry::importedText({turned});
    ASSERT_EQ(got.blocks.size(), 1u);
    EXPECT_EQ(got.blocks[0].origin, Vec2(50, 50));
    EXPECT_NEAR(boundsOf(got.paths).maxX, 50, 1e-6);
    EXPECT_NEAR(boundsOf(got.paths).minX, 50 - capital, 1e-6);
    // Spaces and impossible heights add nothing.
    ImportedText blank;
    blank.text = "   ";
    blank.capHeight = cap;
    ImportedText flat = turned;
    flat.capHeight = 0;
    EXPECT_TRUE(TextGeometry::importedText({blank, flat}).blocks.empty());
}

// Two letters are the same to the bit: place, points and curve alike.
bool sameLetter(const VectorPath& a, const VectorPath& b) {
    auto bits = [](Vec2 p) { return std::pair{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y)}; };
    if (a.closed() != b.closed() || a.groupID != b.groupID || a.layerID != b.layerID) return false;
    if (a.points().size() != b.points().size() || a.curve().has_value() != b.curve().has_value()) return false;
    for (std::size_t k = 0; k < a.points().size(); ++k)
        if (bits(a.points()[k]) != bits(b.points()[k])) return false;
    if (!a.curve()) return true;
    const PathCurve &ca = *a.curve(), &cb = *b.curve();
    if (bits(ca.start) != bits(cb.start) || ca.segments.size() != cb.segments.size()) return false;
    for (std::size_t k = 0; k < ca.segments.size(); ++k) {
        const PathSegment &sa = ca.segments[k], &sb = cb.segments[k];
        if (sa.kind != sb.kind || bits(sa.to) != bits(sb.to) || bits(sa.c1) != bits(sb.c1) ||
            bits(sa.c2) != bits(sb.c2) || std::bit_cast<std::uint64_t>(sa.bulge) != std::bit_cast<std::uint64_t>(sb.bulge))
            return false;
    }
    return true;
}

// Texts laid out one after another through one cache, as an array's copies
// are, give the letters each text gets alone, and share a letter only where it
// is the same glyph of the same font at the same spot.
TEST_F(TextGeometryTest, LettersFromTheCacheAreTheLettersEachTextGetsAlone) {
    struct Case {
        const char* text;
        bool bold = false;
        double capHeight = 10;
        TextAlignment alignment = TextAlignment::left;
        Vec2 origin{20, 150};
    };
    const std::vector<Case> cases = {
        {"Name 1"},                                         // the letters every row below meets again
        {"Name 7"},                                         // another digit where the 1 stood
        {"Name 17"},                                        // the 7 one place further on
        {"Name 1 a"},                                       // a keystroke after the name
        {"aaa"},                                            // one glyph at three places
        {"AVAW"},                                           // kerned pairs
        {"Name 1", true},                                   // bold: same glyph numbers, other outlines
        {"Name 1", false, 12},                              // another size
        {"Name 1", false, 10, TextAlignment::left, {21, 150}}, // moved by a millimetre
        {"Name 1\nName 22", false, 10, TextAlignment::center}, // each line shifted by its own width
        {"Name 22\nName 1", false, 10, TextAlignment::right},
        {"\u00c5r \u00df \u4e2d"},                           // accents, a fallback face for the last
    };
    TextGeometry::LetterCache shared;
    TextGeometry::LetterCache tiny;
    tiny.limit = 3; // starts again every few letters
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (c.bold ? " bold" : "") + " pass " + std::to_string(pass));
            const Uuid group = Uuid::random();
            const auto alone = TextGeometry::letterPaths(
                TextGeometry::outlines(c.text, "Helvetica", c.bold, false, c.capHeight, c.alignment, c.origin), group);
            ASSERT_FALSE(alone.empty());
            for (TextGeometry::LetterCache* cache : {&shared, &tiny}) {
                const auto cached = TextGeometry::letterPaths(c.text, "Helvetica", c.bold, false, c.capHeight,
                                                              c.alignment, c.origin, group, *cache);
                ASSERT_EQ(cached.size(), alone.size());
                for (std::size_t k = 0; k < cached.size(); ++k) EXPECT_TRUE(sameLetter(cached[k], alone[k])) << k;
                // Every letter is a path of its own.
                std::set<Uuid> ids;
                for (const VectorPath& p : cached) ids.insert(p.id);
                for (const VectorPath& p : alone) ids.insert(p.id);
                EXPECT_EQ(ids.size(), 2 * cached.size());
            }
        }
    // The second pass found every letter laid out already.
    EXPECT_GE(shared.hits, shared.misses);
}

TEST(TextEnumerations, RawValuesAndTheirFallbacks) {
    EXPECT_EQ(textAlignment::read("center"), TextAlignment::center);
    EXPECT_EQ(textAlignment::read("centre"), TextAlignment::left);
    EXPECT_EQ(textAlignment::fromRawValue("justify"), std::nullopt);
    EXPECT_EQ(curvePosition::read(std::string("below")), CurvePosition::below);
    EXPECT_EQ(curvePosition::read(std::nullopt), CurvePosition::above);
    EXPECT_EQ(curvePosition::read(std::string("under")), CurvePosition::above);
}

// Lines break at every line-break character, a carriage return and line feed
// being one break; text of ASCII alone splits as the same text with a letter
// past ASCII in front.
TEST(TextGeometrySplitLines, BreaksAtEachBreakAndTheSameWithOrWithoutLettersPastASCII) {
    using Lines = std::vector<std::string>;
    const std::pair<std::string, Lines> cases[] = {
        {"", {""}},
        {"Ann", {"Ann"}},
        {"Ann\nBob", {"Ann", "Bob"}},
        {"Ann\r\nBob", {"Ann", "Bob"}},
        {"Ann\n\rBob", {"Ann", "", "Bob"}},
        {"Ann\r\rBob\n", {"Ann", "", "Bob", ""}},
        {"\x0b" "A\x0c" "B\r", {"", "A", "B", ""}},
        {"\r\n", {"", ""}},
        {std::string("A\0B", 3), {std::string("A\0B", 3)}},
        {"tab\there", {"tab\there"}},
    };
    for (const auto& [text, lines] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(TextGeometry::splitLines(text), lines);
        Lines past = lines;
        past.front() = "\u00e9" + past.front();
        EXPECT_EQ(TextGeometry::splitLines("\u00e9" + text), past);
    }
    EXPECT_EQ(TextGeometry::splitLines("A\u2028B\u0085C"), (Lines{"A", "B", "C"}));
}

} // namespace
} // namespace quarn
