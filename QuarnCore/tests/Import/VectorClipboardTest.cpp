/*
 * Covers the two text forms VectorClipboard gives to paths, SVG and an encoded payload, and the
 * copies it makes for pasting. The SVG text is pinned character by character and then read back
 * through SVGImporter, so writer and reader are held to one convention for scale and y direction.
 * The payload must decode to an equal clipboard, ids included. Pasting must leave the clipboard's
 * own paths as they were.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Import/SVG/SVGImporter.h"
#include "QuarnCore/Import/VectorClipboard.h"

using namespace quarn;

namespace {

VectorPath linePath(Vec2 a, Vec2 b) { return VectorPath(Uuid::random(), std::vector<Vec2>{a, b}, false); }

TEST(VectorClipboard, SvgText) {
    const std::string header = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
    const std::string tail = "\" fill=\"none\" stroke=\"black\" stroke-width=\"0.1\"/>\n";
    const VectorPath square(Uuid::random(), PathCurve::polyline({{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true), true);
    const VectorPath circle(Uuid::random(),
                            PathCurve({10, 0}, {PathSegment::arc({-10, 0}, 1), PathSegment::arc({10, 0}, 1)}), true);
    // The first arc has bulge 0 and is thus straight; the second starts and ends at (4, 0), so its
    // chord gives no radius. The cubic's control points at height 1 lift it to 3/4 of that, hence
    // the frame height of 0.75 below and control points written at y = 0.75 − 1 = −0.25.
    const VectorPath degenerate(Uuid::random(),
                                PathCurve({0, 0}, {PathSegment::arc({4, 0}, 0), PathSegment::arc({4, 0}, 1),
                                                   PathSegment::cubic({5, 1}, {6, 1}, {7, 0})}),
                                false);
    struct Case {
        const char* what;
        std::vector<VectorPath> paths;
        std::string expected;
    };
    // The frame is the bounding box, and a point (x, y) is written as (x − minX, maxY − y): the
    // square's (0, 0) becomes 0, 5. An extent of zero is raised to 0.0001, the smallest step that
    // four decimals can show.
    const std::vector<Case> cases{
        {"one horizontal line keeps a height that reads back",
         {linePath({10, 20}, {30, 20})},
         header + "width=\"20.0000mm\" height=\"0.0001mm\" viewBox=\"0 0 20.0000 0.0001\">\n"
                  "  <path d=\"M0.0000 0.0000 L20.0000 0.0000" + tail + "</svg>\n"},
        {"a closed square leaves out its closing line",
         {square},
         header + "width=\"10.0000mm\" height=\"5.0000mm\" viewBox=\"0 0 10.0000 5.0000\">\n"
                  "  <path d=\"M0.0000 5.0000 L10.0000 5.0000 L10.0000 0.0000 L0.0000 0.0000 Z" + tail + "</svg>\n"},
        {"half-circle arcs flip their sweep",
         {circle},
         header + "width=\"20.0000mm\" height=\"20.0000mm\" viewBox=\"0 0 20.0000 20.0000\">\n"
                  "  <path d=\"M20.0000 10.0000 A10.0000 10.0000 0 0 0 0.0000 10.0000 A10.0000 10.0000 0 0 0 20.0000 "
                  "10.0000 Z" + tail + "</svg>\n"},
        {"degenerate arcs become lines; cubics stay",
         {degenerate},
         header + "width=\"7.0000mm\" height=\"0.7500mm\" viewBox=\"0 0 7.0000 0.7500\">\n"
                  "  <path d=\"M0.0000 0.7500 L4.0000 0.7500 L4.0000 0.7500 C5.0000 -0.2500 6.0000 -0.2500 7.0000 "
                  "0.7500" + tail + "</svg>\n"},
        {"a one-point path gives only the frame",
         {VectorPath(Uuid::random(), std::vector<Vec2>{{3, 3}}, false)},
         header + "width=\"0.0001mm\" height=\"0.0001mm\" viewBox=\"0 0 0.0001 0.0001\">\n</svg>\n"},
        {"no paths give nothing", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VectorClipboard::svg(c.paths), c.expected) << c.what;

    // A large clockwise arc: the large flag is set and, after the y flip, the sweep is 1.
    const VectorPath big(Uuid::random(), PathCurve({0, 0}, {PathSegment::arc({0, 10}, -std::tan(3 * M_PI / 8))}), false);
    // The bulge −tan(3π/8) means 270° clockwise, and with a chord of 10 the radius is 10 / (2 sin
    // 135°) = 7.0711. The centre lies 5 to the left of the chord, so the box begins at x =
    // −12.0711 and the start (0, 0) is written with x = 12.0711.
    EXPECT_NE(VectorClipboard::svg({big}).find("d=\"M12.0711 12.0711 A7.0711 7.0711 0 1 1 12.0711 2.0711\""), std::string::npos);
}

TEST(VectorClipboard, PayloadRoundTripsAndRefusesOtherShapes) {
    VectorPath curved(Uuid::random(),
                      PathCurve({0, 0}, {PathSegment::cubic({1, 2}, {3, 2}, {4, 0}), PathSegment::arc({0, 0}, 0.5)}),
                      true, Uuid::random());
    curved.layerID = Uuid::random();
    const VectorClipboard clip({curved, linePath({1, 1}, {2, 3})});
    const std::string payload = clip.encoded();
    EXPECT_EQ(VectorClipboard::decode(payload), clip);
    EXPECT_EQ(payload.find('\n'), std::string::npos);

    std::string seven = payload;
    // 17 is the length of the text replaced. The search relies on a payload without a space after
    // the colon; otherwise find returns npos and replace throws.
    seven.replace(seven.find("\"formatVersion\":1"), 17, "\"formatVersion\":7");
    const VectorClipboard later = VectorClipboard::decode(seven);
    // A higher version number is kept as read and does not stop the decoding.
    EXPECT_EQ(later.formatVersion, 7);
    EXPECT_EQ(later.paths, clip.paths);

    const std::vector<std::string> refused{
        R"({"paths":[]})", R"({"formatVersion":"1","paths":[]})", R"({"formatVersion":1.5,"paths":[]})",
        R"({"formatVersion":1})", R"({"formatVersion":1,"paths":[{"closed":true}]})", "[]", "not json",
    };
    for (const std::string& text : refused) EXPECT_THROW(VectorClipboard::decode(text), DecodingError) << text;

    const VectorClipboard bad({linePath({0, 0}, {NAN, 1})});
    // A clipboard holding NaN can be built; the error comes at encoding, as JSON has no number for
    // it.
    EXPECT_THROW(bad.encoded(), EncodingError);
}

TEST(VectorClipboard, PastedCopiesGetFreshIdsAndGroups) {
    const Uuid g = Uuid::random(), h = Uuid::random(), layer = Uuid::random();
    std::vector<VectorPath> source{linePath({0, 0}, {1, 0}), linePath({0, 1}, {1, 1}), linePath({0, 2}, {1, 2}), linePath({0, 3}, {1, 3})};
    source[0].groupID = g;
    source[1].groupID = g;
    source[2].groupID = h;
    source[2].layerID = layer;
    const VectorClipboard clip(source);
    const auto copies = clip.pastedPaths({5, -5});
    ASSERT_EQ(copies.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(copies[i].id, source[i].id);
        EXPECT_EQ(copies[i].points()[0], source[i].points()[0] + Vec2(5, -5));
    }
    // The two copies from group g must share one new group, while h gets another. The check that
    // copies[2] has a group is needed because an empty groupID would also differ from h.
    EXPECT_EQ(copies[0].groupID, copies[1].groupID);
    EXPECT_NE(copies[0].groupID, g);
    EXPECT_NE(copies[2].groupID, h);
    EXPECT_NE(copies[2].groupID, copies[0].groupID);
    EXPECT_TRUE(copies[2].groupID);
    EXPECT_FALSE(copies[3].groupID);
    EXPECT_EQ(copies[2].layerID, layer);
    EXPECT_EQ(clip.paths, source); // the sources are untouched

    // A second paste must draw new ids and groups again, or the copies of both pastes would end up
    // grouped together.
    const auto again = clip.pastedPaths({0, 0});
    EXPECT_EQ(again[0].points(), source[0].points());
    EXPECT_NE(again[0].id, copies[0].id);
    EXPECT_NE(again[0].groupID, copies[0].groupID);
}

// What the SVG text says comes back through the SVG reader at its size, moved
// so that the bounding box's bottom-left corner lies at the origin.
TEST(VectorClipboard, SvgTextReadsBack) {
    const VectorPath curved(Uuid::random(),
                            PathCurve({10, 10}, {PathSegment::cubic({12, 18}, {20, 18}, {24, 12}),
                                                 PathSegment::arc({30, 5}, 0.4), PathSegment::line({10, 10})}),
                            true);
    const VectorPath circle(Uuid::random(), PathCurve::circle({40, 20}, 6), true);
    const std::vector<std::vector<VectorPath>> drawings{
        {curved, circle, linePath({0, 30}, {15, 2})},
        {linePath({10, 20}, {30, 20})},
        {linePath({5, 5}, {5, 40})},
    };
    for (const auto& paths : drawings) {
        Rect2 box = Rect2::empty;
        for (const VectorPath& p : paths) box = box.unionWith(p.bounds());
        const auto back = SVGImporter::importSVG(VectorClipboard::svg(paths));
        ASSERT_EQ(back.paths.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const Rect2 a = paths[i].bounds(), b = back.paths[i].bounds();
            // Rounding to four decimals shifts a value by up to 5e-5. The horizontal line also
            // comes back at y = 0.0001 and not 0, because its page was given that height and the
            // reader flips about it.
            EXPECT_NEAR(b.minX, a.minX - box.minX, 2e-4);
            EXPECT_NEAR(b.minY, a.minY - box.minY, 2e-4);
            EXPECT_NEAR(b.maxX, a.maxX - box.minX, 2e-4);
            EXPECT_NEAR(b.maxY, a.maxY - box.minY, 2e-4);
            EXPECT_EQ(back.paths[i].closed(), paths[i].closed());
            const auto original = paths[i].points();
            for (Vec2 p : back.paths[i].points()) {
                double nearest = INFINITY;
                // Measures against the original's segments, not its points, since the two
                // flattenings may divide a curve differently. With fewer than two points nearest
                // stays infinite and the check fails.
                for (std::size_t k = 0; k + 1 < original.size(); ++k) {
                    const Vec2 a0 = original[k] - box.minPoint(), a1 = original[k + 1] - box.minPoint();
                    const Vec2 d = a1 - a0;
                    const double len2 = d.x * d.x + d.y * d.y;
                    // Projects p onto the segment and holds the result between its ends; a segment
                    // of zero length uses its start, which avoids a division by zero.
                    const double t = len2 > 0 ? std::clamp(((p - a0).x * d.x + (p - a0).y * d.y) / len2, 0.0, 1.0) : 0;
                    nearest = std::min(nearest, p.distance(a0 + d * t));
                }
                EXPECT_LT(nearest, 0.02);
            }
        }
    }
}

} // namespace
