/*
 * Tests profile cuts along closed shapes and open paths, from the settings to the finished moves.
 * One helper builds a default spec for a given bit and depth, another runs the generator in a
 * fresh project and returns moves and warnings. Samplers then walk the moves and measure them
 * against the drawn outline, checking that the bit keeps its radius from the part and that each
 * edge is cut. Further tests read depths, tabs, pass order and warnings from the same results.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "ToolpathsTestSupport.h"

using namespace quarn;
using Loop = std::vector<Vec2>;

namespace {

using quarn::testing::rectRing;

// The material is as thick as the cut is deep, so by default the profile goes right through and
// has tabs. The default tab is 3.175 thick, which puts its top at -(6 - 3.175) = -2.825 for a 6 mm
// cut.
ToolpathSpec profileSpec(double diameter = 6, double stepdown = 2, double cutDepth = 6) {
    JobSetup job = Project::defaultJob();
    job.units = Units::millimeters;
    job.thickness = cutDepth;
    Tool tool;
    tool.diameter = diameter;
    tool.stepdown = stepdown;
    return ProfileStrategy().defaultSpec("P", tool, {}, job);
}

struct Run {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
};

// The thickness is separate from the spec, so a test can leave material under the cut. The curves,
// when given, describe the same shapes exactly, next to their flattened points.
Run run(const ToolpathSpec& spec, std::vector<Loop> closed, std::vector<Loop> open = {}, double thickness = 6,
        std::optional<std::vector<PathCurve>> curves = std::nullopt) {
    JobSetup job = Project::defaultJob();
    job.units = Units::millimeters;
    job.thickness = thickness;
    const ToolpathInput input(spec, Project(job), std::move(closed), std::move(open), 0.05, std::move(curves));
    MoveBuilder builder(10, 2);
    Run r;
    ProfileStrategy().generate(input, builder, r.warnings);
    builder.finish();
    r.moves = builder.moves;
    return r;
}

double distanceToOutline(Vec2 p, const std::vector<Loop>& loops) {
    double best = INFINITY;
    for (const auto& l : loops)
        for (std::size_t i = 0; i < l.size(); ++i) best = std::min(best, std::sqrt(distanceSquared(p, l[i], l[(i + 1) % l.size()])));
    return best;
}

// No cutting move below the top comes nearer the kept side than the bit radius
// (less 0.01), and every part of the outline has a cut within `coverage`; an
// inside cut cannot reach sharp corners, so outline points within `cornerSkip`
// of a vertex are not asked for.
void expectNoGouge(const std::vector<Move>& moves, const std::vector<Loop>& outline, double radius, bool outside,
                   double coverage, double cornerSkip = 0) {
    // Starts above the surface, so the first move down is never sampled as a cut.
    Vec3 at{0, 0, 10};
    std::vector<Vec2> cutPoints;
    for (const Move& m : moves) {
        // Plunges count as well as feeds as long as both ends are below the surface; this brings
        // in ramps and the drops beside tabs.
        if (m.kind != MoveKind::rapid && m.to.z < 0 && at.z < 0) {
            const Vec2 a{at.x, at.y}, b{m.to.x, m.to.y};
            const int n = std::max(1, static_cast<int>(a.distance(b) / 0.25));
            for (int k = 0; k <= n; ++k) {
                const Vec2 p = a.lerp(b, static_cast<double>(k) / n);
                cutPoints.push_back(p);
                bool inside = false;
                // Being in any one loop counts as inside. That suits separate shapes but would
                // misjudge a hole within a shape.
                for (const auto& l : outline) inside = inside || points::contains(l, p);
                // One comparison serves both sides: an outside cut must never be inside a loop,
                // and an inside cut must always be.
                ASSERT_EQ(inside, !outside) << p.x << "," << p.y;
                ASSERT_GE(distanceToOutline(p, outline), radius - 0.01) << p.x << "," << p.y;
            }
        }
        at = m.to;
    }
    for (const auto& l : outline)
        for (std::size_t i = 0; i < l.size(); ++i)
            for (int k = 0; k < 10; ++k) {
                // Ten points per side, with the far corner left out because the next side begins
                // with it.
                const Vec2 p = l[i].lerp(l[(i + 1) % l.size()], k / 10.0);
                // In a square corner the centre of a 6 mm bit stops at (3, 3), about 4.24 mm from
                // the corner, so the corner itself can never count as reached by an inside cut.
                if (p.distance(l[i]) < cornerSkip || p.distance(l[(i + 1) % l.size()]) < cornerSkip) continue;
                double best = INFINITY;
                for (const Vec2 c : cutPoints) best = std::min(best, c.distance(p));
                EXPECT_LE(best, radius + coverage) << "uncut near " << p.x << "," << p.y;
            }
}

// Every cutting move below the top, sampled along its length.
std::vector<Vec2> cutSamples(const std::vector<Move>& moves) {
    Vec3 at{0, 0, 10};
    std::vector<Vec2> out;
    for (const Move& m : moves) {
        if (m.kind != MoveKind::rapid && m.to.z < 0 && at.z < 0) {
            const Vec2 a{at.x, at.y}, b{m.to.x, m.to.y};
            // Much finer than the gouge check, since a straight piece comes nearest to the
            // circle's centre somewhere between its ends and must be measured there.
            const int n = std::max(1, static_cast<int>(a.distance(b) / 0.05));
            for (int k = 0; k <= n; ++k) out.push_back(a.lerp(b, static_cast<double>(k) / n));
        }
        at = m.to;
    }
    return out;
}

} // namespace

// A drawn circle is measured against the true circle: a bit that runs on chords
// of its offset would cut into the part by their sagitta.
TEST(ProfileGeneration, CirclesKeepTheRadiusOnBothSides) {
    for (const double radius : {5.0, 20.0, 75.0, 150.0})
        for (const ProfileSide side : {ProfileSide::outside, ProfileSide::inside}) {
            SCOPED_TRACE(::testing::Message() << radius << (side == ProfileSide::outside ? " outside" : " inside"));
            auto spec = profileSpec();
            spec.side = side;
            // Without tabs the bit stays down on every lap, so the whole path below the surface is
            // measured.
            spec.tabs.enabled = false;
            const PathCurve circle = PathCurve::circle({0, 0}, radius);
            // The flattened points stand in for the drawn loop, and the exact circle goes along as
            // its curve.
            const auto r = run(spec, {circle.flattened(true, 0.001)}, {}, 6, std::vector<PathCurve>{circle});
            const auto samples = cutSamples(r.moves);
            ASSERT_FALSE(samples.empty());
            double nearest = INFINITY, farthest = 0;
            for (const Vec2 p : samples) {
                const double fromCentre = p.length();
                // Checks the side separately, because the distances below are absolute and would
                // also accept a path on the wrong side.
                EXPECT_EQ(fromCentre > radius, side == ProfileSide::outside);
                nearest = std::min(nearest, std::abs(fromCentre - radius));
                farthest = std::max(farthest, std::abs(fromCentre - radius));
            }
            // The error may go one way only: the path may stray from the part by the flattening
            // tolerance, but may not come closer than the 3 mm radius.
            EXPECT_GE(nearest, 3 - 1e-6);
            EXPECT_LE(farthest, 3 + ToolpathInput::flattenTolerance + 1e-6);
        }
}

// Tabs must stand through every pass: no cutting point inside a tab's span may
// lie below the tab top. The spans are read from the deepest pass, where the
// bit rides over each tab, and must be as long as the tab plus the bit.
TEST(ProfileGeneration, NoMoveCutsIntoATab) {
    const double radius = 18, bit = 6.35, depth = 18.5, tabWidth = 6, tabThickness = 3;
    // With a depth of 18.5 and 3 mm tabs, nothing within a tab may be cut below Z -15.5.
    const double tabTop = -(depth - tabThickness);
    // Runs all 3 * 2 * 2 * 2 * 2 = 48 combinations, since ramps, the thin last pass and the
    // cleanup loop each bring extra moves that could cross a tab.
    for (const double rampAngle : {0.0, 5.0, 15.0})
        for (const bool thinLast : {false, true})
            for (const bool cleanup : {false, true})
                for (const ProfileSide side : {ProfileSide::inside, ProfileSide::outside})
                    for (const CutDirection dir : {CutDirection::climb, CutDirection::conventional}) {
                        SCOPED_TRACE(::testing::Message() << "ramp " << rampAngle << " thin " << thinLast << " cleanup "
                                                        << cleanup << " side " << int(side) << " dir " << int(dir));
                        auto spec = profileSpec(bit, 3, depth);
                        spec.side = side;
                        spec.direction = dir;
                        spec.tabs = TabSettings{true, 3, tabWidth, tabThickness};
                        // An angle of 0 stands for plunging straight down, so the ramp setting is
                        // left untouched.
                        if (rampAngle > 0) {
                            spec.parameters.set("ramp", true);
                            spec.parameters.set("rampAngle", rampAngle);
                        }
                        spec.parameters.set("lastLayer", thinLast);
                        spec.parameters.set("finalCut", cleanup);
                        const PathCurve circle = PathCurve::circle({0, 0}, radius);
                        const auto r = run(spec, {circle.flattened(true, 0.001)}, {}, depth, std::vector<PathCurve>{circle});

                        // Angles at which the deepest cut rides on the tab tops.
                        double deepest = 0;
                        for (const Move& m : r.moves) deepest = std::min(deepest, m.to.z);
                        // If the full depth were never reached, a bin could look like a tab only
                        // because the cut stopped too early.
                        ASSERT_NEAR(deepest, -depth, 1e-9);
                        Vec3 at{0, 0, 10};
                        std::vector<std::pair<Vec2, double>> samples; // point, z
                        for (const Move& m : r.moves) {
                            if (m.kind != MoveKind::rapid) {
                                // A straight plunge has no XY length but still gets one piece, so
                                // both of its ends are sampled.
                                const int n = std::max(1, static_cast<int>(Vec2(at.x, at.y).distance({m.to.x, m.to.y}) / 0.05));
                                for (int k = 0; k <= n; ++k) {
                                    // Z is interpolated along with XY, because a ramp can dip
                                    // below a tab top partway through a move.
                                    const double t = static_cast<double>(k) / n;
                                    samples.push_back({Vec2(at.x + (m.to.x - at.x) * t, at.y + (m.to.y - at.y) * t),
                                                       at.z + (m.to.z - at.z) * t});
                                }
                            }
                            at = m.to;
                        }
                        // The bit's centre runs at 18 + 3.175 = 21.175 outside and at 14.825
                        // inside.
                        const double pathRadius = radius + (side == ProfileSide::outside ? 1 : -1) * bit / 2;
                        // Bins of 0.1 mm of path length: the lowest Z cut in each.
                        const int bins = static_cast<int>(2 * M_PI * pathRadius / 0.1);
                        // A bin that no sample falls into stays at 10 and so reads as uncut.
                        std::vector<double> lowest(bins, 10);
                        const auto binOf = [&](Vec2 p) {
                            const double a = std::atan2(p.y, p.x) + M_PI;
                            // An angle of exactly 2 pi would give an index one past the end, so it
                            // is held to the last bin.
                            return std::min(bins - 1, static_cast<int>(a / (2 * M_PI) * bins));
                        };
                        for (const auto& [p, z] : samples) lowest[binOf(p)] = std::min(lowest[binOf(p)], z);
                        // Tab spans: runs of bins never cut below the tab top.
                        std::vector<int> spanLengths;
                        // Starting inside a tab would split it into two runs, one at each end of
                        // the scan.
                        int start = 0;
                        while (start < bins && lowest[start] >= tabTop - 1e-6) ++start; // begin outside a span
                        // Fails when every bin looks uncut, which would leave no place to begin.
                        ASSERT_LT(start, bins);
                        int runLength = 0;
                        for (int k = 0; k < bins; ++k) {
                            const int b = (start + k) % bins;
                            if (lowest[b] >= tabTop - 1e-6) {
                                ++runLength;
                            } else if (runLength > 0) {
                                spanLengths.push_back(runLength);
                                runLength = 0;
                            }
                        }
                        // A tab that reaches the last bin has no cut bin after it to close its
                        // run, so it is added here.
                        if (runLength > 0) spanLengths.push_back(runLength);
                        // All passes are folded into the lowest Z per bin, so a single stray cut
                        // from any of them shortens a span or breaks it in two.
                        ASSERT_EQ(spanLengths.size(), 3u) << "a tab was cut into: " << ::testing::PrintToString(spanLengths);
                        for (const int len : spanLengths) {
                            // Each tab stands its width plus the bit along the path, less the
                            // bins its edges fall into and the cleanup loop's other radius.
                            EXPECT_GE(len * 0.1, (tabWidth + bit) - 0.5) << "a tab was cut into";
                        }
                    }
}

TEST(ProfileSettings, DefaultSpecAndIdentity) {
    const ProfileStrategy p;
    const auto s = profileSpec();
    EXPECT_EQ(s.kind, ToolpathKind::profile);
    EXPECT_DOUBLE_EQ(s.cutDepth, 6);
    EXPECT_EQ(s.tabs, (TabSettings{true, 4, 6.35, 3.175}));
    // Only the inside-first setting is stored; the other parameters stay out of the spec.
    EXPECT_EQ(s.parameters.storage.size(), 1u);
    EXPECT_TRUE(s.parameters.boolValue(CutOrder::insideFirstProfile()));
    EXPECT_EQ(p.features().rawValue, 123u);
    const auto params = p.parameters();
    // The number and order of the parameters are fixed here, so adding or moving one means
    // changing these checks too.
    ASSERT_EQ(params.size(), 14u);
    EXPECT_EQ(params[0].key, "allowance");
    EXPECT_EQ(params[6].key, "skinThickness");
    EXPECT_EQ(params[13].key, "optimiseTravel");
}

TEST(ProfileSettings, BottomSanitizeAndHiddenKeys) {
    auto s = profileSpec();
    s.parameters.set("lastLayer", true);
    s.parameters.set("leaveSkin", true);
    // The thin last pass and the skin exclude each other. When both are set, the skin wins and the
    // other flag is cleared.
    ProfileStrategy().sanitize(s);
    EXPECT_EQ(ProfileStrategy::bottom(s), ProfileStrategy::Bottom::skin);
    EXPECT_FALSE(s.parameters.boolValue(ProfileStrategy::lastLayer));

    auto on = profileSpec();
    on.side = ProfileSide::on;
    on.parameters.set("finalCut", true);
    // A cut on the line has no side to leave material on, so the cleanup pass counts as off even
    // though its flag is set.
    EXPECT_EQ(ProfileStrategy::finalCutSkin(on), std::nullopt);
    // The two cleanup settings are hidden because of the side; the last layer's thickness is
    // hidden while the last layer itself is not set.
    const auto hidden = ProfileStrategy().hiddenParameters(on);
    EXPECT_TRUE(hidden.contains("finalCut"));
    EXPECT_TRUE(hidden.contains("finalCutAmount"));
    EXPECT_TRUE(hidden.contains("lastLayerThickness"));
    EXPECT_EQ(ProfileStrategy::bottomFromRawValue("thinLastPass"), ProfileStrategy::Bottom::thinLast);
    // Unknown text gives no value rather than falling back to one of the choices.
    EXPECT_EQ(ProfileStrategy::bottomFromRawValue("other"), std::nullopt);
}

TEST(ProfileSettings, PassDepthsWithThinLastPass) {
    auto s = profileSpec();
    s.parameters.set("lastLayer", true);
    s.parameters.set("lastLayerThickness", 0.5);
    const auto depths = ProfileStrategy::passDepths(s);
    ASSERT_FALSE(depths.empty());
    EXPECT_DOUBLE_EQ(depths.back(), 6);
    // The last pass takes just the thin layer, so the one before it ends at 6 - 0.5 = 5.5.
    EXPECT_DOUBLE_EQ(depths[depths.size() - 2], 5.5);
    // Now the thin layer is the whole cut and nothing is left above it, so the depths are the same
    // as without the setting.
    s.cutDepth = 0.5;
    EXPECT_EQ(ProfileStrategy::passDepths(s), ToolpathGenerator::passDepths(0, 0.5, 2));
}

TEST(ProfileSettings, SummaryWithSkinAndCleanup) {
    auto s = profileSpec();
    s.parameters.set("leaveSkin", true);
    s.parameters.set("finalCut", true);
    const auto text = ProfileStrategy::passSummary(s, Units::millimeters);
    // No skin thickness was set, so the 0.50 in the text is the default.
    EXPECT_NE(text.find(", then a full-depth cleanup pass. Stops 0.50 mm short of the 6.00 mm cut depth, to leave a skin"),
              std::string::npos)
        << text;
    // The cut is now shallower than the 0.50 mm skin, which leaves no pass to describe.
    s.cutDepth = 0.4;
    EXPECT_EQ(ProfileStrategy::passSummary(s, Units::millimeters),
              "No passes: the 0.50 mm skin is as thick as the whole cut");
}

TEST(ProfileGeneration, RectangleOutsideClimbWithTabs) {
    const Loop shape = rectRing(0, 0, 100, 50);
    const auto r = run(profileSpec(), {shape});
    // The streamed text is evaluated only when the check fails, that is, when there is a first
    // warning to read.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    ASSERT_FALSE(r.moves.empty());
    EXPECT_DOUBLE_EQ(r.moves.back().to.z, 10) << "ends at safe Z";

    // The cut runs clockwise 3 mm outside, corners rounded at radius 3.
    Loop path;
    // Reads only the pass at Z -2. It lies above the tab tops at -2.825, so its loop is unbroken
    // by tabs.
    for (const Move& m : r.moves)
        if (m.kind == MoveKind::feed && std::abs(m.to.z + 2) < 1e-9) path.push_back({m.to.x, m.to.y});
    ASSERT_GT(path.size(), 8u);
    // A negative signed area means clockwise, the climb direction for an outside cut.
    EXPECT_LT(points::signedArea(path), 0);
    // Corner arcs are flattened outside the arc, never nearer the part.
    for (const Vec2 p : path) {
        EXPECT_GE(distanceToOutline(p, {shape}), 3 - 1e-9);
        EXPECT_LE(distanceToOutline(p, {shape}), 3 + ToolpathInput::flattenTolerance + 1e-9);
    }

    // Passes at -2, -4, -6; only the two deeper passes rise to the tab tops.
    std::vector<double> levels;
    int tabTops = 0;
    for (const Move& m : r.moves) {
        // Keeps only plunges that go deeper than any before. Dropping off a tab returns to a depth
        // already listed, a plunge onto the tab top is excluded by its Z, and the limit of -1
        // leaves out descents through the air.
        if (m.kind == MoveKind::plunge && m.to.z < -1 && (levels.empty() || m.to.z < levels.back() - 1e-9) &&
            std::abs(m.to.z + 2.825) > 1e-9)
            levels.push_back(m.to.z);
        if (m.kind == MoveKind::feed && std::abs(m.to.z + 2.825) < 1e-9) ++tabTops;
    }
    EXPECT_EQ(levels, (std::vector<double>{-2, -4, -6}));
    // Each tab gives two feeds that end at its top, the rise and the crossing, so 16 in all.
    EXPECT_EQ(tabTops, 2 * 4 * 2) << "up onto and across each of 4 tabs on two passes";

    expectNoGouge(r.moves, {shape}, 3, true, 0.05);
}

TEST(ProfileGeneration, SideAndDirectionSetTheLoopOrientation) {
    // The last field is the expected direction of the cut, true for counter-clockwise.
    struct Case { ProfileSide side; CutDirection dir; Loop shape; bool ccw; };
    const Loop ccwSquare = rectRing(0, 0, 40, 40);
    const Loop cwSquare(ccwSquare.rbegin(), ccwSquare.rend());
    // Climb runs clockwise outside and counter-clockwise inside, and conventional turns the
    // outside cut around. On the line, a square drawn clockwise still comes out counter-clockwise
    // with climb, so the setting decides and not the drawing.
    for (const Case& c : {Case{ProfileSide::outside, CutDirection::climb, ccwSquare, false},
                         Case{ProfileSide::inside, CutDirection::climb, ccwSquare, true},
                         Case{ProfileSide::outside, CutDirection::conventional, ccwSquare, true},
                         Case{ProfileSide::on, CutDirection::climb, cwSquare, true},
                         Case{ProfileSide::on, CutDirection::conventional, cwSquare, false}}) {
        SCOPED_TRACE(::testing::Message() << int(c.side) << " " << int(c.dir));
        auto s = profileSpec();
        s.side = c.side;
        s.direction = c.dir;
        s.tabs.enabled = false;
        const auto r = run(s, {c.shape});
        Loop path;
        for (const Move& m : r.moves)
            if (m.kind == MoveKind::feed && std::abs(m.to.z + 2) < 1e-9) path.push_back({m.to.x, m.to.y});
        ASSERT_GT(path.size(), 3u);
        // The signed area is positive for a counter-clockwise loop.
        EXPECT_EQ(points::signedArea(path) > 0, c.ccw);
        if (c.side == ProfileSide::inside) expectNoGouge(r.moves, {c.shape}, 3, false, 0.05, 3);
    }
}

TEST(ProfileGeneration, RefusalsAndIgnoredOpenPaths) {
    auto keyhole = profileSpec();
    keyhole.tool.type = ToolType::keyhole;
    EXPECT_THROW(run(keyhole, {rectRing(0, 0, 10, 10)}), ToolpathError);
    // Caught by hand because the message is checked as well; FAIL() covers the case where nothing
    // is thrown.
    try {
        run(profileSpec(), {}, {{{0, 0}, {10, 0}}});
        FAIL();
    } catch (const ToolpathError& e) {
        EXPECT_STREQ(e.what(), "This toolpath needs closed vectors.");
    }
    // With a closed shape beside it, the open path costs only a warning and the rest is still cut.
    const auto r = run(profileSpec(), {rectRing(0, 0, 50, 50)}, {{{0, 0}, {10, 0}}});
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings[0], "Open vectors can only be cut with an \"On\" profile; they were ignored.");
}

TEST(ProfileGeneration, SkinThinLastPassAndTooLargeWarnings) {
    auto skin = profileSpec();
    skin.cutDepth = 0.4;
    skin.parameters.set("leaveSkin", true);
    const auto s = run(skin, {rectRing(0, 0, 50, 50)});
    EXPECT_TRUE(s.moves.empty());
    EXPECT_EQ(s.warnings, std::vector<std::string>{"The 0.50 mm skin is as thick as the whole cut, so nothing is cut. "
                                                   "Make the skin thinner or the cut deeper."});

    // The last layer of 3 mm is more than the 2 mm the bit takes per pass, which draws a warning
    // but does not refuse the cut.
    auto thin = profileSpec(6, 2, 10);
    thin.parameters.set("lastLayer", true);
    thin.parameters.set("lastLayerThickness", 3.0);
    const auto t = run(thin, {rectRing(0, 0, 50, 50)}, {}, 10);
    EXPECT_EQ(t.warnings, std::vector<std::string>{
                              "The thin last pass (3.00 mm) is thicker than the bit's pass depth (2.00 mm)."});

    // A 12 mm bit needs 6 mm to each wall, and the middle of a 10 mm square has only 5.
    auto inside = profileSpec(12);
    inside.side = ProfileSide::inside;
    const auto small = run(inside, {rectRing(0, 0, 10, 10)});
    ASSERT_FALSE(small.warnings.empty());
    EXPECT_EQ(small.warnings[0], "The tool is too large to fit inside the selected shapes.");
}

TEST(ProfileGeneration, CleanupPassRoughLoopsAndOrphans) {
    auto s = profileSpec();
    s.side = ProfileSide::inside;
    s.tabs.enabled = false;
    s.parameters.set("finalCut", true);
    // Leaves 1 mm for the cleanup, so the rough loops run 3 + 1 = 4 mm from the wall. The small
    // square has only 3.75 mm to its middle, enough for the final loop but not for the rough one.
    s.parameters.set("finalCutAmount", 1.0);
    // A 40 mm square gets rough loops 4 mm in; a 7.5 mm one fits the final loop
    // (3 mm in) but not the rough one, so it is cut without a cleanup pass.
    const auto r = run(s, {rectRing(0, 0, 40, 40), rectRing(100, 0, 107.5, 7.5)});
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Some shapes are too small to leave material for the cleanup "
                                                   "pass; they are cut without one."});
    int roughAtFour = 0, finalAtThree = 0;
    for (const Move& m : r.moves) {
        // Leaves out the second square, which starts at x 100 and is cut at 3 mm on all its
        // passes.
        if (m.kind != MoveKind::feed || m.to.x > 50) continue;
        const double d = distanceToOutline({m.to.x, m.to.y}, {rectRing(0, 0, 40, 40)});
        if (std::abs(d - 4) < 1e-3) ++roughAtFour;
        if (std::abs(d - 3) < 1e-3) {
            ++finalAtThree;
            // A move at 3 mm on a higher level would mean the rough passes had already used up the
            // material kept for the cleanup.
            EXPECT_NEAR(m.to.z, -6, 1e-9) << "the cleanup loop runs once at full depth";
        }
    }
    EXPECT_GT(roughAtFour, 0);
    EXPECT_GT(finalAtThree, 0);
    expectNoGouge(r.moves, {rectRing(0, 0, 40, 40), rectRing(100, 0, 107.5, 7.5)}, 3, false, 0.05, 3);
}

TEST(ProfileGeneration, OpenPathOnTheLineFromItsNearerEnd) {
    auto s = profileSpec(6, 2, 4);
    s.side = ProfileSide::on;
    // The line is drawn from x 100 to 0 but is cut from the origin first, so the drawn direction
    // does not decide the start. The material is 10 mm thick and the cut 4, so it does not go
    // through.
    const auto r = run(s, {}, {{{100, 0}, {0, 0}}}, 10);
    std::vector<Move> cuts;
    for (const Move& m : r.moves)
        if (m.kind != MoveKind::rapid && m.to.z < 0) cuts.push_back(m);
    ASSERT_EQ(cuts.size(), 4u);
    EXPECT_EQ(cuts[0].to, Vec3(0, 0, -2)) << "the end nearer the tool";
    EXPECT_EQ(cuts[1].to, Vec3(100, 0, -2));
    // The second pass runs the line backwards, which saves a trip back to the first end.
    EXPECT_EQ(cuts[2].to, Vec3(100, 0, -4)) << "the next depth starts where the tool stands";
    EXPECT_EQ(cuts[3].to, Vec3(0, 0, -4));
}

TEST(ProfileGeneration, TabFitWarningsOnlyForThroughCuts) {
    // A 1 mm bit around a 0.5 mm square: about 5 mm of loop, less than one tab's footprint;
    // a 6 mm square's loop fits two of the four tabs asked.
    auto s = profileSpec(1, 2, 6);
    // The loop around the small square is 4 * 0.5 plus a full turn at radius 0.5, about 5.14 mm,
    // while a tab needs its 6.35 mm width plus the 1 mm bit.
    const std::vector<Loop> shapes{rectRing(0, 0, 0.5, 0.5), rectRing(20, 0, 26, 6)};
    // Each warning appears once for the whole run, and their order is part of the check.
    EXPECT_EQ(run(s, shapes).warnings,
              (std::vector<std::string>{"Some shapes are too small for 4 tabs, so they get fewer.",
                                        "Some shapes are too small for a tab, so they will come loose. Hold them "
                                        "down with tape or screws."}));
    // With 12 mm of material a 6 mm cut leaves 6 mm underneath, so a shape without tabs cannot
    // come loose.
    EXPECT_TRUE(run(s, shapes, {}, 12).warnings.empty()) << "a cut shallower than the material keeps its hold";
}
