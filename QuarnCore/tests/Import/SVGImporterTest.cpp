/*
 * Feeds small SVG documents, mostly written inline, to SVGImporter::importSVG and checks the
 * paths, layers and warnings that come back. The helper doc wraps shape markup in a page whose
 * user unit is one millimetre, and read imports it, so expected coordinates can be worked out by
 * hand; tests about units or page size pass complete text instead. Results are checked by index
 * and therefore rely on document order. An unreadable document ends in an ImportError, while a
 * single unusable shape is merely left out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Import/ImportError.h"
#include "QuarnCore/Import/SVG/SVGImporter.h"
#include "QuarnCore/Import/SVG/SVGVectorImporter.h"

using namespace quarn;

namespace {

// A document of 100 × 100 user units, one unit one millimetre, y flipped.
std::string doc(const std::string& body, const std::string& head = "") {
    // The head goes in front of the root element because an XML declaration must open the
    // document. With 100mm over a viewBox of 100 the scale is 1, and a point (x, y) comes back as
    // (x, 100 − y): y = 10 becomes 90.
    return head + R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="100mm" height="100mm" viewBox="0 0 100 100">)x" +
           body + "</svg>";
}

SVGImporter::Result read(const std::string& body, const std::string& head = "") {
    return SVGImporter::importSVG(doc(body, head));
}

std::vector<std::string> layerNames(const SVGImporter::Result& r) {
    std::vector<std::string> out;
    for (const Layer& l : r.layers) out.push_back(l.name);
    return out;
}

void expectBounds(const VectorPath& p, Rect2 expected, double tol = 1e-9) {
    const Rect2 b = p.bounds();
    EXPECT_NEAR(b.minX, expected.minX, tol);
    EXPECT_NEAR(b.minY, expected.minY, tol);
    EXPECT_NEAR(b.maxX, expected.maxX, tol);
    EXPECT_NEAR(b.maxY, expected.maxY, tol);
}

TEST(SVGImporter, RectanglesAndTheirCorners) {
    const auto r = read(R"x(<rect x="10" y="10" width="30" height="20" rx="5"/>
        <rect x="0" y="0" width="100" height="40" rx="80"/>
        <rect x="1" y="1" width="10" height="10" rx="0"/>
        <rect x="1" y="1" width="10"/>
        <rect x="1" y="1" width="10" height="0"/>
        <rect x="1" y="1" width="10" height="10" ry="abc"/>)x");
    // Six rectangles go in and four come out: the one without a height and the one with height 0
    // are left out. The indices below therefore mean the first, second, third and sixth rectangle.
    ASSERT_EQ(r.paths.size(), 4u);

    const VectorPath& rounded = r.paths[0];
    ASSERT_TRUE(rounded.curve());
    EXPECT_TRUE(rounded.closed());
    int arcs = 0;
    for (const PathSegment& s : rounded.curve()->segments)
        if (s.isArc()) {
            ++arcs;
            // A bulge is the tangent of a quarter of the arc's angle, so a 90° corner has
            // tan(22.5°) = tan(π/8) ≈ 0.4142. Its sign gives the direction, which does not matter
            // here.
            EXPECT_NEAR(std::abs(s.bulge), std::tan(M_PI / 8), 1e-12);
        }
    EXPECT_EQ(arcs, 4); // ry follows rx: circular corners under a similarity
    expectBounds(rounded, {10, 70, 40, 90});

    const VectorPath& capped = r.paths[1]; // radii 50 and 20: elliptic corners become cubics
    ASSERT_TRUE(capped.curve());
    for (const PathSegment& s : capped.curve()->segments) EXPECT_FALSE(s.isArc());
    expectBounds(capped, {0, 60, 100, 100});
    EXPECT_NEAR(capped.curve()->start.x, 50, 1e-9);

    EXPECT_FALSE(r.paths[2].curve());
    EXPECT_EQ(r.paths[2].points(), (std::vector<Vec2>{{1, 99}, {11, 99}, {11, 89}, {1, 89}}));
    EXPECT_TRUE(r.paths[2].closed());
    EXPECT_FALSE(r.paths[3].curve()); // an unreadable ry counts as 0
}

TEST(SVGImporter, CirclesEllipsesLinesAndPolygons) {
    // Without width, height and viewBox a user unit is one CSS pixel, 25.4 / 96 mm, so the
    // diameter of 96 gives 25.4 mm. There is no page height to flip about, so y is only negated
    // and runs from −25.4 to 0. The zero radius and the ellipse without ry give no path.
    const auto plain = SVGImporter::importSVG(
        R"x(<svg xmlns="http://www.w3.org/2000/svg"><circle cx="48" cy="48" r="48"/><circle r="0"/><ellipse cx="1" rx="3"/></svg>)x");
    ASSERT_EQ(plain.paths.size(), 1u);
    const auto& circle = *plain.paths[0].curve();
    ASSERT_EQ(circle.segments.size(), 2u);
    for (const PathSegment& s : circle.segments) {
        EXPECT_TRUE(s.isArc());
        EXPECT_NEAR(std::abs(s.bulge), 1, 1e-12);
    }
    expectBounds(plain.paths[0], {0, -25.4, 25.4, 0});

    const auto r = read(R"x(<ellipse cx="50" cy="50" rx="20" ry="10"/>
        <line x1="0" y1="0" x2="10" y2="5"/>
        <polyline points="0,0 10,0 10,10 7"/>
        <polygon points="0,0 10,0 10"/>
        <polygon points="5,5"/>
        <svg:path xmlns:svg="http://www.w3.org/2000/svg" d="M0 0 L5 5"/>)x");
    // Six elements give five paths. A last coordinate without a partner is ignored, so the
    // polyline keeps three points and the first polygon two; the polygon of a single point is left
    // out. The path written with a namespace prefix is read like a plain one.
    ASSERT_EQ(r.paths.size(), 5u);
    expectBounds(r.paths[0], {30, 40, 70, 60});
    EXPECT_EQ(r.paths[1].points(), (std::vector<Vec2>{{0, 100}, {10, 95}}));
    EXPECT_FALSE(r.paths[1].closed());
    EXPECT_EQ(r.paths[2].points().size(), 3u);
    EXPECT_FALSE(r.paths[2].closed());
    EXPECT_EQ(r.paths[3].points().size(), 2u); // a two-point polygon survives
    EXPECT_EQ(r.paths[4].points(), (std::vector<Vec2>{{0, 100}, {5, 95}}));
}

TEST(SVGImporter, UnitsOnShapeLengthsBecomeUserUnits) {
    // A px-based page (no viewBox) and one whose viewBox halves the user unit:
    // an absolute unit on a shape is that many CSS pixels of user space.
    const auto page = SVGImporter::importSVG(
        R"x(<svg xmlns="http://www.w3.org/2000/svg" width="96px" height="48px" viewBox="0 0 192 96">)x"
        R"x(<rect x="1in" y="0" width="1in" height="10mm"/><circle cx="0" cy="0" r="0.5cm"/>)x"
        R"x(<line x1="0" y1="0" x2="72pt" y2="6pc"/></svg>)x");
    ASSERT_EQ(page.paths.size(), 3u);
    // Here 96 px span 192 user units, so an absolute length comes out at half its size. The x of
    // 1in is 96 units, or 12.7 mm. The height of 10mm becomes 5 mm, measured down from the page's
    // top at 12.7, hence y from 7.7 to 12.7.
    expectBounds(page.paths[0], {12.7, 7.7, 25.4, 12.7});
    expectBounds(page.paths[1], {-2.5, 10.2, 2.5, 15.2});
    // Both 72pt and 6pc are one inch, so the line ends at x = 12.7 and y = 12.7 − 12.7 = 0.
    expectBounds(page.paths[2], {0, 0, 12.7, 12.7});

    const auto plain = SVGImporter::importSVG(
        R"x(<svg xmlns="http://www.w3.org/2000/svg"><rect width="1in" height="10mm"/></svg>)x");
    ASSERT_EQ(plain.paths.size(), 1u);
    expectBounds(plain.paths[0], {0, -10, 25.4, 0});
}

TEST(SVGImporter, ShapesPastTheRangeOfDoublesAreLeftOut) {
    // The fuzz corpus holds the first document: its radius overflows on the way
    // to the circle's centre.
    const std::pair<const char*, std::size_t> cases[] = {
        {R"x(<svg xmlns="http://www.w3.org/2000/svg"><circle r="1e308"/></svg>)x", 0},
        {R"x(<svg xmlns="http://www.w3.org/2000/svg"><ellipse cx="-1e308" rx="1e308" ry="1"/></svg>)x", 0},
        {R"x(<svg xmlns="http://www.w3.org/2000/svg"><circle r="1e308"/><circle r="1"/></svg>)x", 1},
    };
    // Only the third case keeps a path, the circle of radius 1 that follows the overflowing one:
    // losing one shape must not lose the next. Its radius is one pixel, 25.4 / 96 ≈ 0.2646 mm.
    for (const auto& [doc, kept] : cases) {
        SCOPED_TRACE(doc);
        const auto r = SVGImporter::importSVG(doc);
        ASSERT_EQ(r.paths.size(), kept);
        for (const VectorPath& p : r.paths) expectBounds(p, {-25.4 / 96, -25.4 / 96, 25.4 / 96, 25.4 / 96});
    }
}

TEST(SVGImporter, TransformsDefinitionsAndHiddenElements) {
    const auto r = read(R"x(<g transform="translate(10 0)"><g transform="scale(2)"><path d="M0 0 L1 0"/></g></g>
        <defs><path d="M0 0 L50 50"/><text>x</text></defs>
        <clipPath><rect width="5" height="5"/></clipPath>
        <path style="display : none" d="M0 0 L1 1"/>
        <path display="none" d="M0 0 L1 1"/>
        <g style="display:none"><path d="M3 3 L4 4"/></g>
        <path d="M0 0 L1e300 0" transform="scale(1e10)"/>
        <path d="M0 0 L10 0 Z"/>)x");
    // The inner transform applies first: x = 1 is scaled to 2, then moved to 12. A display of none
    // drops the path that carries it, while the path inside the hidden group is expected as the
    // second result. The path reaching 1e300 × 1e10 overflows and is dropped.
    ASSERT_EQ(r.paths.size(), 3u);
    EXPECT_EQ(r.paths[0].points(), (std::vector<Vec2>{{10, 100}, {12, 100}}));
    EXPECT_EQ(r.paths[1].points(), (std::vector<Vec2>{{3, 97}, {4, 96}}));
    EXPECT_TRUE(r.warnings.empty()); // text inside defs warns about nothing
}

TEST(SVGImporter, InkscapeLayersAndColours) {
    const auto r = read(R"x(
        <g inkscape:groupmode="layer" inkscape:label="  "><path d="M0 0 L1 1" stroke="#00f"/></g>
        <g inkscape:groupmode="layer" inkscape:label=" Cuts "><g fill="red"><path fill="none" d="M0 0 L1 1"/></g></g>
        <g inkscape:groupmode="layer" id="idName"><defs><path d="M0 0 L1 1"/></defs></g>
        <g inkscape:groupmode="layer"><line x1="1" y1="1" x2="1" y2="1"/><path d="M0 0 L1 1"/></g>
        <g inkscape:groupmode="layer" inkscape:label="Dropped"><line x1="1" y1="1" x2="1" y2="1" stroke="red"/></g>
        <g id="plain"><path d="M0 0 L2 2"/></g>)x");
    // A blank label counts as none and gives a numbered name, while " Cuts " keeps its spaces. The
    // number follows the layer's place in the document: the third group, which holds only
    // definitions, is removed, yet the next one is still "Layer 4".
    EXPECT_EQ(layerNames(r), (std::vector<std::string>{"Layer 1", " Cuts ", "Layer 4", "Dropped"}));
    ASSERT_EQ(r.layers.size(), 4u);
    EXPECT_EQ(r.layers[0].color, "#0000FF");
    EXPECT_EQ(r.layers[1].color, "#FF0000"); // fill none inherits the group's red
    EXPECT_EQ(r.layers[2].color, "#FF0000"); // palette index 2: the third remaining layer
    EXPECT_EQ(r.layers[3].color, "#FF0000"); // coloured by its only path, which the clean-up drops
    ASSERT_EQ(r.paths.size(), 4u);
    EXPECT_EQ(r.paths[0].layerID, r.layers[0].id);
    EXPECT_EQ(r.paths[1].layerID, r.layers[1].id);
    EXPECT_EQ(r.paths[2].layerID, r.layers[2].id);
    EXPECT_FALSE(r.paths[3].layerID);
    for (const Layer& l : r.layers) {
        EXPECT_TRUE(l.visible);
        EXPECT_FALSE(l.locked);
        EXPECT_TRUE(l.output);
    }

    // Layers whose paths name no colour show the palette by index: black, blue, red. This fixes
    // the entry that the index 2 case above relies on.
    const auto plain = read(R"x(<g inkscape:groupmode="layer"><path d="M0 0 L1 1"/></g>
        <g inkscape:groupmode="layer"><path d="M0 0 L1 1"/></g><g inkscape:groupmode="layer"><path d="M0 0 L1 1"/></g>)x");
    ASSERT_EQ(plain.layers.size(), 3u);
    EXPECT_EQ(plain.layers[0].color, "#000000");
    EXPECT_EQ(plain.layers[1].color, "#0000FF");
    EXPECT_EQ(plain.layers[2].color, "#FF0000");
}

TEST(SVGImporter, IllustratorTopLevelGroupsAreLayers) {
    const std::string body = R"x(<g id="Layer_1"><g id="Inner"><path d="M0 0 L1 1"/></g></g>
        <g data-name="Named" id="x"><path d="M0 0 L1 1"/></g><g><path d="M0 0 L1 1"/></g>)x";
    // The comment naming the generator is what turns top-level groups into layers; the same body
    // without it gives none in the last check. Inner is nested and adds no layer, and the third
    // group, with neither id nor data-name, leaves its path without one.
    const auto ai = read(body, "<?xml version=\"1.0\"?><!-- Generator: Adobe Illustrator 27.0 -->");
    // A data-name wins over the id, and the id Layer_1 appears as "Layer 1".
    EXPECT_EQ(layerNames(ai), (std::vector<std::string>{"Layer 1", "Named"}));
    EXPECT_EQ(ai.paths[0].layerID, ai.layers[0].id);
    EXPECT_FALSE(ai.paths[2].layerID);
    EXPECT_TRUE(read(body).layers.empty());
}

TEST(SVGImporter, WarningsAreDistinctAndSortedAndBecomeNotes) {
    const std::string text = doc(R"x(<text>a</text><image/><text>b</text><use/><path d="M0 0 L1 1"/>)x");
    const auto r = SVGImporter::importSVG(text);
    // Two text elements give one warning, and the order is that of the strings, not of the
    // document: "<" sorts before "t", which puts the use warning ahead of the text one.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Embedded images were skipped.", "SVG <use> references were skipped.",
                                                    "SVG text was skipped — convert text to paths (outlines) before "
                                                    "importing."}));
    const ImportedVectors v = SVGVectorImporter().importVectors(text, "a.svg");
    ASSERT_EQ(v.notes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v.notes[i].kind, ImportNote::Kind::notes);
        EXPECT_EQ(v.notes[i].line(), r.warnings[i]);
    }
    EXPECT_EQ(v.paths.size(), 1u);
    EXPECT_FALSE(v.suggestedJob);
}

TEST(SVGImporter, DenseSamplesAreRefitted) {
    std::string pts;
    for (int i = 0; i < 180; ++i) { // edges of 0.35 mm: a dense sampling
        const double a = i * 2 * M_PI / 180;
        pts += std::to_string(50 + 10 * std::cos(a)) + "," + std::to_string(50 + 10 * std::sin(a)) + " ";
    }
    const auto r = read("<polygon points=\"" + pts + "\"/>");
    ASSERT_EQ(r.paths.size(), 1u);
    ASSERT_TRUE(r.paths[0].curve());
    EXPECT_TRUE(r.paths[0].curve()->hasCurves());
    for (Vec2 p : r.paths[0].points()) EXPECT_NEAR(p.distance({50, 50}), 10, 0.02);
}

TEST(SVGImporter, UnreadableDocumentsFailAtOnce) {
    // Each entity from b to h repeats the one before many times, so a short text would unfold into
    // an enormous one. The parse must stop at its limit instead of building the string.
    const std::string laughs = R"x(<?xml version="1.0"?>
<!DOCTYPE svg [
 <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
 <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
 <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
 <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
]>
<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 L1 1"/><text>&h;</text></svg>)x";
    // The external entity names a local file. The import must fail here even though the path
    // before the reference is well formed.
    const std::string external = R"x(<?xml version="1.0"?>
<!DOCTYPE svg [<!ENTITY ext SYSTEM "file:///etc/hostname">]>
<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 L1 1"/><text>&ext;</text></svg>)x";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<svg><path d='M0 0 L1 1'></svg>", "Could not read SVG: mismatched tag"},
        {"", "Could not read SVG: no element found"},
        {"<svg></svg><svg/>", "Could not read SVG: junk after document element"},
        {laughs, "Could not read SVG: limit on input amplification factor (from DTD and entities) breached"},
        {external, "Could not read SVG: error in processing external entity reference"},
    };
    for (const auto& [text, message] : cases) {
        try {
            SVGImporter::importSVG(text);
            // A call that returns normally would otherwise pass in silence, since the checks stand
            // only in the catch block. An exception of another type is not caught here, and
            // GoogleTest reports it as a failure.
            ADD_FAILURE() << "no error for " << text.substr(0, 40);
        } catch (const ImportError& e) {
            EXPECT_EQ(e.domain(), "Quarn.SVG");
            EXPECT_EQ(e.code(), 1);
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(SVGImporter, LegacyEncodingsAreRead) {
    // Layer names in each encoding's own bytes (encoded by Python's codecs).
    const std::pair<const char*, std::string> readable[] = {
        {"windows-1252", "Caf\xE9 \x80"}, {"Windows-1251", "\xD1\xEB\xEE\xE9"}, {"ISO-8859-1", "Caf\xE9"},
        {"Shift_JIS", "\x83\x8C\x83\x43\x83\x84\x81\x5B\x31"}, {"EUC-JP", "\xA5\xEC\xA5\xA4\xA5\xE4"},
        {"GBK", "\xCD\xBC\xB2\xE3"},
    };
    // Paired with readable by index, so both lists must keep the same order and length. The nine
    // Shift_JIS bytes, for example, must become five characters: four pairs and one single byte.
    const std::string expected[] = {"Café €", "Слой", "Café", "レイヤー1", "レイヤ", "图层"};
    for (std::size_t i = 0; i < std::size(readable); ++i) {
        const auto& [encoding, label] = readable[i];
        SCOPED_TRACE(encoding);
        const auto r = read(R"x(<g inkscape:groupmode="layer" inkscape:label=")x" + label +
                                R"x("><path d="M0 0 L1 1"/></g>)x",
                            std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>");
        EXPECT_EQ(layerNames(r), std::vector<std::string>{expected[i]});
        EXPECT_EQ(r.paths.size(), 1u);
    }

    // Unknown to ICU, not ASCII-based (EBCDIC), and a Shift_JIS lead byte without its trail byte.
    const std::pair<std::string, std::string> refused[] = {
        {"<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?>", "unknown encoding"},
        {"<?xml version=\"1.0\" encoding=\"ibm-037\"?>", "unknown encoding"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><!-- \x83 -->", "not well-formed (invalid token)"},
    };
    for (const auto& [head, message] : refused) {
        SCOPED_TRACE(head);
        try {
            read(R"x(<path d="M0 0 L1 1"/>)x", head);
            ADD_FAILURE() << "no error";
        } catch (const ImportError& e) {
            EXPECT_EQ(std::string(e.what()), "Could not read SVG: " + message);
        }
    }
}

TEST(SVGImporter, StandardDoctypeIsSkippedAndInternalEntitiesExpand) {
    const auto r = SVGImporter::importSVG(R"x(<?xml version="1.0"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [
  <!ENTITY ns_svg "http://www.w3.org/2000/svg">
  <!ENTITY st0 "fill:none;stroke:#FF0000;">
]>
<svg xmlns="&ns_svg;" width="10mm" height="10mm" viewBox="0 0 10 10"><g id="L" inkscape:groupmode="layer"><path style="&st0;" d="M0 0 L10 10"/></g></svg>)x");
    ASSERT_EQ(r.paths.size(), 1u);
    // The inkscape prefix is not declared in this document, and the group must count as a layer
    // all the same.
    ASSERT_EQ(r.layers.size(), 1u);
    EXPECT_EQ(r.layers[0].color, "#FF0000");
}

TEST(SVGImporter, CurvesPastThePointBudgetAreLeftOut) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
                            "viewBox=\"0 0 100 100\"><circle cx=\"50\" cy=\"50\" r=\"40\"/>"
                            "<circle cx=\"50\" cy=\"50\" r=\"30\"/><path d=\"M0 0 L 5 5\"/></svg>";
    const auto whole = SVGImporter::importSVG(svg);
    ASSERT_EQ(whole.paths.size(), 3u);
    EXPECT_TRUE(whole.warnings.empty());
    const std::size_t first = whole.paths[0].points().size();
    // Room for the first circle only: the second is left out, straight lines are not counted.
    const auto part = SVGImporter::importSVG(svg, first + 10);
    ASSERT_EQ(part.paths.size(), 2u);
    // The budget leaves out whole shapes and does not thin the others: the first circle keeps the
    // bounds it had without the tight limit.
    EXPECT_EQ(part.paths[0].bounds(), whole.paths[0].bounds());
    EXPECT_EQ(part.paths[1].points().size(), 2u);
    EXPECT_EQ(part.warnings, std::vector<std::string>{std::string(SVGImporter::pointBudgetWarning)});
}

// A short file of huge curves flattened to the whole budget: 533 MB from a
// few hundred kilobytes. Small files get a budget in proportion.
TEST(SVGImporter, ASmallFileGetsAPointBudgetInProportion) {
    std::string d = "M0 0";
    for (int i = 0; i < 6000; ++i) d += " C 1e7 0 1e7 1e7 0 1e7";
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
                            "viewBox=\"0 0 100 100\"><path d=\"" + d + "\"/></svg>";
    // Each piece adds 22 characters, so 6000 of them make about 132 kB, well under this bound. The
    // file must stay small for pointsFloor to be the limit that applies to the sum below.
    ASSERT_LT(svg.size(), 1'000'000u);
    const auto r = SVGImporter::importSVG(svg);
    EXPECT_EQ(r.warnings, std::vector<std::string>{std::string(SVGImporter::pointBudgetWarning)});
    std::size_t points = 0;
    for (const auto& p : r.paths) points += p.points().size();
    EXPECT_LE(points, SVGImporter::pointsFloor);
}

} // namespace
