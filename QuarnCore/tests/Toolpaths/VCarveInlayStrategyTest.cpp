/*
 * Tests V-carve inlays from the reading of stored parameters, through the scaling and mirroring of
 * loops, to the moves and warnings of whole runs. Most cases share one setup: a 60° bit, an inlay
 * depth of 5 and a glue gap of 1, which give walls that widen by tan 30° per millimetre, a plug
 * start depth of 4 and a total plug depth of 9. Finished moves are checked against the walls, and
 * those of the plug also one by one against a plain V-carve of the same loops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "CarveCheck.h"
#include "VCarveFixture.h"
#include "ToolpathsTestSupport.h"

using namespace quarn;
using namespace quarn::testing;
using Part = VCarveInlayStrategy::Part;

namespace {

// The stepdown of 2.5 makes the plug's total depth of 9 take four passes, which the replay test
// relies on.
ToolpathSpec inlay(const std::string& part, double depth = 5, double gap = 1) {
    return inlaySpec(part, vBit(60, 25.4, 2.5), depth, gap);
}

// A bold letter-like shape: an L 30 wide and 30 tall with 10 mm strokes.
const Outline ell{{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}}};

} // namespace

TEST(VCarveInlay, PartsLoopsAndNames) {
    // The part: only the text "plug" makes a plug.
    auto s = inlay("plug");
    EXPECT_EQ(VCarveInlayStrategy::partOf(s), Part::plug);
    // The match is exact: a capital letter, a number or a missing value all fall back to the
    // pocket.
    s.parameters.set("inlayPart", "Plug");
    EXPECT_EQ(VCarveInlayStrategy::partOf(s), Part::pocket);
    s.parameters.set("inlayPart", 3.0);
    EXPECT_EQ(VCarveInlayStrategy::partOf(s), Part::pocket);
    s.parameters.set("inlayPart", std::nullopt);
    EXPECT_EQ(VCarveInlayStrategy::partOf(s), Part::pocket);

    // Start depth, never negative, with stored values held to their ranges.
    EXPECT_EQ(VCarveInlayStrategy::startDepth(inlay("plug", 5, 1)), 4);
    // 2 − 3 would give −1, so the result stops at 0. In the last case the depth of 99 is held to
    // 30 before the gap of 0 is taken off.
    EXPECT_EQ(VCarveInlayStrategy::startDepth(inlay("plug", 2, 3)), 0);
    EXPECT_EQ(VCarveInlayStrategy::startDepth(inlay("plug", 5, -4)), 5) << "a negative gap counts as 0";
    EXPECT_EQ(VCarveInlayStrategy::startDepth(inlay("plug", 99, 0)), 30);

    // Plug margin: tan 30° · (5 + 4) + 6.
    const auto plug = VCarveInlayStrategy::plugLoops(inlay("plug"), {box(10, 20, 40, 30)});
    // Loop 0 is the frame, the design's box grown by the margin on each side, and loop 1 is the
    // mirrored design. With M about 11.196 the frame runs in x from −1.196 to 51.196; two opposite
    // corners are enough to pin all four sides.
    ASSERT_EQ(plug.size(), 2u);
    const double M = tan30 * 9 + 6;
    EXPECT_NEAR(M, 11.196, 1e-3);
    EXPECT_NEAR(plug[0][0].x, 10 - M, 1e-12);
    EXPECT_NEAR(plug[0][0].y, 20 - M, 1e-12);
    EXPECT_NEAR(plug[0][2].x, 40 + M, 1e-12);
    EXPECT_NEAR(plug[0][2].y, 30 + M, 1e-12);
    // Mirrored across the box and reversed, so still counter-clockwise.
    const auto mirrored = VCarveInlayStrategy::plugLoops(inlay("plug"), ell);
    // The box is 30 wide, so x becomes 30 − x. The last corner of the L, (0, 30), turns into (30,
    // 30) and comes first because the order is reversed.
    const std::vector<Vec2> expected{{30, 30}, {20, 30}, {20, 10}, {0, 10}, {0, 0}, {30, 0}};
    EXPECT_EQ(mirrored[1], expected);

    // Test size: 50 of a 120-wide design scales about the box centre; a smaller design stays.
    auto test = inlay("pocket");
    test.parameters.set("testSize", 50.0);
    const Outline wide{box(0, 0, 120, 60)};
    const auto shrunk = VCarveInlayStrategy::designLoops(test, wide);
    const Vec2 c{60, 30};
    for (std::size_t i = 0; i < wide[0].size(); ++i) {
        // The corner (0, 0) moves to (35, 17.5), so the 120 by 60 design ends up 50 by 25 around
        // the same centre.
        const Vec2 want = c + (wide[0][i] - c) * (50.0 / 120.0);
        EXPECT_NEAR(shrunk[0][i].x, want.x, 1e-12);
        EXPECT_NEAR(shrunk[0][i].y, want.y, 1e-12);
    }
    // At 40 wide the design is already under 50 and is not scaled up. Without a test size the
    // loops come back as they were.
    EXPECT_EQ(VCarveInlayStrategy::designLoops(test, {box(0, 0, 40, 20)}), (Outline{box(0, 0, 40, 20)}));
    EXPECT_EQ(VCarveInlayStrategy::designLoops(inlay("pocket"), wide), wide);

    const VCarveInlayStrategy strategy;
    // A full-size pocket gets no file name of its own, while a plug or a test cut does.
    EXPECT_EQ(strategy.exportFile(inlay("pocket")), std::nullopt);
    EXPECT_EQ(strategy.exportFile(inlay("plug")), std::optional<std::string>("Inlay plug"));
    EXPECT_EQ(strategy.exportFile(test), std::optional<std::string>("Inlay test pocket"));
    test.parameters.set("inlayPart", "plug");
    EXPECT_EQ(strategy.exportFile(test), std::optional<std::string>("Inlay test plug"));

    EXPECT_EQ(VCarveInlayStrategy::afterCutNotes(),
              (std::vector<std::string>{
                  "Use a sharp V-bit of the same angle for the pocket and the plug; a dull bit leaves gaps in the "
                  "corners.",
                  "Let both woods sit in the same room for a few days first, so a hairline doesn't open as they dry.",
                  "Glue the sloped walls as well as the floor (slow-setting wood glue, or epoxy for more open time).",
                  "Press the plug in by hand first: it should get tighter near the top as the walls meet.",
                  "Clamp with even pressure over a caul; don't re-tighten while the glue sets.",
                  "Remove the plug's backing with a bandsaw, plane or scraper, then sand flush. Surfacing it with the "
                  "router can leave divots."}));
}

TEST(VCarveInlay, ShapeWidthWarnings) {
    // The widest part is what the field measures: twice its largest value.
    struct Case {
        double width;
        Units units;
        int warning;  // 0 none, 1 too thin, 2 too shallow
    };
    // Two limits decide the case. The start depth of 4 removes features narrower than 2 · tan 30°
    // · 4 = 4.619, so a width of 4 loses everything. Reaching the full depth of 5 takes 2 · tan
    // 30° · 5 = 5.774, so a width of 5 gets only about 4.33 deep, and 6 passes without a warning.
    const Case cases[] = {
        {4, Units::millimeters, 1}, {5, Units::millimeters, 2}, {5, Units::inches, 2}, {6, Units::millimeters, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Outline strip{box(0, 0, 60, c.width)};
        std::vector<std::string> warnings;
        double widest = 0;
        GenerationContext::run(contextWith(0), [&] {
            // The messages print the measured width, which may differ a little from the nominal
            // one, so the expected text has to be built from this value and not from c.width.
            widest = 2 * DistanceField(strip, 1.0, 0.05).maxValue();
            VCarveInlayStrategy::checkShapeWidths(strip, inlay("pocket"), c.units, 0.05, warnings);
        });
        EXPECT_NEAR(widest, c.width, 0.05);
        // All widths are in millimetres, even in the inch case; only the printed text follows the
        // job's units.
        auto L = [&](double mm) { return c.units.format(mm) + (c.units == Units::inches ? " in" : " mm"); };
        const double loss = 2 * tan30 * 4;
        EXPECT_NEAR(loss, 4.619, 1e-3);
        std::vector<std::string> expected;
        if (c.warning == 1)
            expected.push_back("These shapes are too thin for an inlay: the widest part is " + L(widest) +
                               ", and the plug's start depth removes every feature narrower than " + L(loss) +
                               ", so the plug loses the whole design. Inlays need solid, filled shapes (a silhouette, "
                               "bold lettering), not line art. A shallower inlay depth or smaller glue gap keeps finer "
                               "detail.");
        if (c.warning == 2)
            expected.push_back("The widest part of these shapes is " + L(widest) + ", so the pocket only reaches " +
                               L(widest / (2 * tan30)) + " deep, not the " + L(5) +
                               " inlay depth, and plug features narrower than " + L(loss) + " are lost.");
        EXPECT_EQ(warnings, expected);
    }
}

TEST(VCarveInlay, ErrorsAndPocketWarnings) {
    auto wrong = inlay("pocket");
    wrong.tool = endMill(6);
    wrong.tool.name = "Flat";
    try {
        // If nothing is thrown, the next line records the failure. An exception of another type
        // passes the catch and fails the test as well.
        runStrategy(VCarveInlayStrategy(), wrong, ell);
        ADD_FAILURE() << "no error";
    } catch (const ToolpathError& e) {
        EXPECT_STREQ(e.what(), "Inlays need a V-bit; \u201cFlat\u201d is a End Mill.");
    }
    // A design without closed loops is an error, not an empty result.
    EXPECT_THROW(runStrategy(VCarveInlayStrategy(), inlay("pocket"), {}), ToolpathError);

    // A test on a design already smaller than the test size: unchanged, still warned.
    auto test = inlay("pocket");
    test.parameters.set("testSize", 50.0);
    const Carved small = runStrategy(VCarveInlayStrategy(), test, ell);
    EXPECT_EQ(small.warnings, (std::vector<std::string>{"Test cut: the design is shrunk to 50.00 mm. Cut it in offcuts to "
                                                        "check the fit, then set Test cut size to 0 for the real piece."}));
    // Only the moves are compared, since the test-cut note makes the warnings differ.
    EXPECT_EQ(small.moves, runStrategy(VCarveInlayStrategy(), inlay("pocket"), ell).moves) << "the loops are not shrunk";

    // Deeper than the bit's full width reaches.
    auto narrow = inlay("pocket", 8);
    // A 6.35 mm bit at 60° reaches its full width at 3.175 / tan 30° ≈ 5.5 mm, short of the depth
    // of 8.
    narrow.tool = vBit(60, 6.35, 2.5);
    const Carved deep = runStrategy(VCarveInlayStrategy(), narrow, {box(0, 0, 40, 30)});
    EXPECT_NE(std::find(deep.warnings.begin(), deep.warnings.end(),
                        "The inlay depth is deeper than this V-bit can reach with its full width; wide areas get a flat "
                        "floor."),
              deep.warnings.end());
}

TEST(VCarveInlay, PocketAndPlugStayWithinTheirWalls) {
    const auto pocketSpec = inlay("pocket");
    const Carved pocket = runStrategy(VCarveInlayStrategy(), pocketSpec, ell);
    ASSERT_FALSE(pocket.moves.empty());
    auto g = vBitGouges(pocket.moves, ell, tan30, 5);
    EXPECT_EQ(g.failures, 0) << g.first.x << "," << g.first.y << "," << g.first.z << " worst " << g.worst;

    // The plug, carved in a 7 mm board so that the board warning shows.
    const auto plugSpec = inlay("plug");
    const Carved plug = runStrategy(VCarveInlayStrategy(), plugSpec, ell, {}, {}, millimetreJob(7));
    // The start depth is 5 − 1 = 4, and the plug is cut to that plus the inlay depth, 4 + 5 = 9.
    const double s = 4, total = 9;
    const auto loops = VCarveInlayStrategy::plugLoops(plugSpec, ell);
    // The plug is measured against its framed, mirrored loops, since those are what it cuts, and s
    // is passed because its carve sits 4 mm lower than a plain one.
    g = vBitGouges(plug.moves, loops, tan30, total, s);
    EXPECT_EQ(g.failures, 0) << g.first.x << "," << g.first.y << "," << g.first.z << " worst " << g.worst;
    EXPECT_EQ(plug.warnings, std::vector<std::string>{"The plug needs a board at least 9.00 mm thick."})
        << "no cut-depth warning of the single pass";

    // The plug replays one single-pass carve, lowered and flattened per pass.
    auto single = specOf("vcarve", plugSpec.tool, 5);
    // A carve of depth 5 lowered by 4 ends at the plug's total of 9. The huge stepdown keeps it to
    // a single pass, so each of its moves can be replayed once per plug pass.
    single.id = plugSpec.id;
    single.tool.stepdown = 1e6;
    single.parameters.set("finalPassFeed", 0.6);
    const Carved once = runStrategy(VCarveStrategy(), single, loops);
    std::vector<Move> expected;
    Vec3 at{0, 0, 10};
    const auto passes = ToolpathGenerator::passDepths(0, total, 2.5);
    ASSERT_EQ(passes.size(), 4u);
    for (std::size_t p = 0; p < passes.size(); ++p)
        for (const Move& m : once.moves) {
            Move q = m;
            if (m.kind != MoveKind::rapid) {
                // A point at −5 is lowered to −9, then raised to the floor of the current pass if
                // that is shallower; a pass 5 deep would hold it at −5. Rapids keep their height,
                // so the travel between cuts stays above the work.
                q.to.z = std::max(m.to.z - s, -passes[p]);
                // Only the last pass cuts the finished walls, so the earlier ones drop the
                // finishing feed.
                if (p + 1 < passes.size()) q.feedScale.reset();
            }
            // Flattening can make neighbouring points coincide, and such moves of no length are
            // left out. The position stays at the last kept move, so a run of tiny steps is
            // measured from there.
            if (q.to.distance(at) < 1e-7) continue;
            expected.push_back(q);
            at = q.to;
        }
    // The sizes must agree first, or the loop below could read past the end of the plug's moves.
    ASSERT_EQ(plug.moves.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(plug.moves[i], expected[i]) << i;
    int scaled = 0;
    for (const Move& m : plug.moves)
        if (m.feedScale) ++scaled;
    // The comparison above would also hold if neither list had a scaled feed, so this shows that
    // there is one.
    EXPECT_GT(scaled, 0) << "the last pass keeps its finishing feed";
}

TEST(VCarveInlay, StoredValuesOutsideTheirRangesAreHeld) {
    // A last-pass feed of 0 would stop the machine; it is read as 0.1.
    auto spec = inlay("pocket");
    spec.parameters.set("finalFeed", 0.0);
    // The value is set straight on the spec, so the limit has to be applied when the strategy
    // reads it.
    const Carved r = runStrategy(VCarveInlayStrategy(), spec, {box(0, 0, 20, 12)});
    bool sawScale = false;
    for (const Move& m : r.moves)
        if (m.feedScale) {
            sawScale = true;
            ASSERT_FLOAT_EQ(*m.feedScale, 0.1f);
        }
    // Moves without a scale are skipped in the loop, which would pass on a run that had none at
    // all.
    EXPECT_TRUE(sawScale);
}
