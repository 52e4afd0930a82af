/*
 * Checks how DXF arcs, bulge polylines, splines, fit points and hatch boundaries become path
 * curves, and how repeated hatch boundaries are dropped. Hatch input is written as code and value
 * pairs, turned into text and parsed again, so the edge and loop readers work on the importer's
 * own pair format. Duplicate removal is checked on hand-made outlines, then against a brute-force
 * reference on random ones, and last for the amount of work it does and its behaviour when a work
 * budget runs out.
 */
#include <gtest/gtest.h>

#include <random>

#include <cmath>

#include "QuarnCore/Geometry/BSplineConversion.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"

using namespace quarn;
using D = DXFImporter;

namespace {

// A record made of pairs; the text the pairs view lives as long as the record.
struct HatchRecord {
    // Records are built in place and used there, because the entity's pairs point into this
    // string.
    std::string text;
    D::Entity entity;
    explicit HatchRecord(const std::vector<std::pair<int, std::string>>& pairs) {
        for (const auto& [c, v] : pairs) text += std::to_string(c) + "\n" + v + "\n";
        // Parsed only once the text is complete: appending afterwards could reallocate the string
        // under the views.
        entity = D::Entity{"HATCH", D::pairs(text)};
    }
};

void expectPoint(Vec2 a, Vec2 b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

TEST(DXFCurves, ArcsAndBulgePolylines) {
    // The last two arguments are the start angle and the sweep, in degrees. A bulge is the tangent
    // of a quarter of the sweep, so 180° gives tan 45° = 1.
    const PathCurve half = D::arcCurve({0, 0}, 2, 0, 180);
    ASSERT_EQ(half.segments.size(), 1u);
    EXPECT_NEAR(half.segments[0].bulge, 1, 1e-12);
    expectPoint(half.start, {2, 0});
    expectPoint(half.end(), {-2, 0});
    // Just over a half turn is split, which keeps the bulge of each piece at or below 1.
    EXPECT_EQ(D::arcCurve({0, 0}, 2, 0, 180.0000001).segments.size(), 2u);
    const PathCurve full = D::arcCurve({1, 1}, 3, 0, 360);
    ASSERT_EQ(full.segments.size(), 2u);
    for (const PathSegment& s : full.segments) EXPECT_NEAR(s.bulge, 1, 1e-12);
    expectPoint(full.end(), full.start, 1e-12);
    // A sweep of -30° from -30° ends at -60° and, being clockwise, has a negative bulge.
    const PathCurve cw = D::arcCurve({0, 0}, 1, -30, -30);
    EXPECT_LT(cw.segments[0].bulge, 0);
    expectPoint(cw.end(), {std::cos(-M_PI / 3), std::sin(-M_PI / 3)});

    using V = std::vector<std::pair<Vec2, double>>;
    // The first two vertices coincide and collapse into one; the bulge 0.5 of the later one is
    // what the first segment gets.
    const auto repeated = D::bulgeCurve(V{{{0, 0}, 0}, {{0, 0}, 0.5}, {{1, 0}, 5e-10}, {{1, 1}, 0}}, false);
    ASSERT_TRUE(repeated);
    ASSERT_EQ(repeated->segments.size(), 2u);
    EXPECT_TRUE(repeated->segments[0].isArc()); // the bulge of the vertex it starts from
    EXPECT_TRUE(repeated->segments[1].isLine()); // 5e-10 counts as no bulge
    const auto ring = D::bulgeCurve(V{{{0, 0}, 0}, {{1, 0}, 0}, {{1, 1}, 0}, {{0, 0}, 0}}, true);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->segments.size(), 3u); // no closing segment of zero length
    // The closing segment takes its bulge from the last vertex, here 1.
    const auto closedArc = D::bulgeCurve(V{{{0, 0}, 0}, {{2, 0}, 1}}, true);
    ASSERT_TRUE(closedArc);
    EXPECT_TRUE(closedArc->segments[1].isArc());
    // Fewer than two distinct vertices make no curve, closed or not.
    EXPECT_FALSE(D::bulgeCurve(V{{{0, 0}, 0}}, false));
    EXPECT_FALSE(D::bulgeCurve(V{{{3, 3}, 0}, {{3, 3}, 0}}, true));
}

TEST(DXFCurves, Splines) {
    const std::vector<double> clamped{0, 0, 0, 1, 1, 1};
    const std::vector<Vec2> three{{0, 0}, {1, 2}, {2, 0}};
    // Weights that differ by only 1e-13 count as equal, so the quadratic is converted exactly to
    // one cubic. Its first handle is two thirds of the way from (0,0) to (1,2), which is (2/3,
    // 4/3).
    const auto exact = splineCurve(2, clamped, three, std::vector<double>{1, 1 + 1e-13, 1});
    ASSERT_TRUE(exact);
    ASSERT_EQ(exact->segments.size(), 1u);
    EXPECT_TRUE(exact->segments[0].isCubic());
    expectPoint(exact->segments[0].c1, {2.0 / 3, 4.0 / 3});

    // With truly unequal weights there is no exact cubic form, so the curve is sampled into lines.
    // Segment 23 ends at sample 24 of 48, the middle of the parameter range.
    const auto rational = splineCurve(2, clamped, three, std::vector<double>{1, 2, 1});
    ASSERT_TRUE(rational);
    EXPECT_EQ(rational->segments.size(), 48u); // 16 × 3 + 1 points
    // The middle of a rational quadratic with weights 1, 2, 1: (w1·P1 + ...)/... at u = 0.5.
    expectPoint(rational->segments[23].to, {1, (0.25 * 0 + 0.5 * 2 * 2 + 0.25 * 0) / (0.25 + 1 + 0.25)});

    const std::vector<double> k4{0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    const std::vector<Vec2> five{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    // A quartic cannot be expressed as cubics either: the exact conversion declines and
    // splineCurve falls back to 16 samples for each of the 5 control points.
    EXPECT_FALSE(splineBeziers(4, k4, five));
    const auto quartic = splineCurve(4, k4, five, {});
    ASSERT_TRUE(quartic);
    EXPECT_EQ(quartic->segments.size(), 80u);
    expectPoint(quartic->end(), {4, 0});
    // Three control points of degree 2 need 3 + 2 + 1 = 6 knots, and four are given.
    EXPECT_FALSE(splineCurve(2, std::vector<double>{0, 0, 1, 1}, three, {})); // knot count
    // The knot count fits here, 3 + 3 + 1 = 7, so the degree alone is the reason for refusal.
    EXPECT_FALSE(splineCurve(3, std::vector<double>{0, 0, 0, 0, 1, 1, 1}, three, {})); // degree not below count

    // Degree 26 is refused so that sampling stays bounded.
    std::vector<Vec2> many(27, Vec2{});
    // 27 control points of degree 26 need 54 knots, half 0 and half 1. Dropping one knot at each
    // end leaves the 52 that degree 25 needs with 26 points, so both calls are well formed and
    // differ only in degree.
    std::vector<double> knots(27 + 27, 0);
    std::fill(knots.begin() + 27, knots.end(), 1);
    EXPECT_FALSE(splineCurve(26, knots, many, {}));
    EXPECT_TRUE(splineCurve(25, std::vector<double>(knots.begin() + 1, knots.end() - 1),
                            std::span<const Vec2>(many).first(26), {}));
}

TEST(DXFCurves, HatchEdges) {
    struct Case {
        const char* what;
        std::int64_t type;
        std::vector<std::pair<int, std::string>> codes;
        Vec2 start, end;
        std::size_t segments;
        double firstBulge; // arcs only
    };
    const double c30 = std::cos(M_PI / 6), s30 = 0.5, c60 = 0.5, s60 = std::sin(M_PI / 3);
    // Code 73 set to 0 marks a clockwise arc whose angles are measured the other way: 30 to 60
    // becomes -30 to -60. Without code 73 the arc runs counter-clockwise. A sweep of 30° has bulge
    // tan 7.5°, which is tan(π/24).
    const std::vector<Case> cases{
        {"line", 1, {{10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}}, {1, 2}, {3, 4}, 1, 0},
        {"arc clockwise", 2, {{10, "0"}, {20, "0"}, {40, "1"}, {50, "30"}, {51, "60"}, {73, "0"}},
         {c30, -s30}, {c60, -s60}, 1, -std::tan(M_PI / 24)},
        {"arc counter-clockwise", 2, {{10, "0"}, {20, "0"}, {40, "1"}, {50, "30"}, {51, "60"}},
         {c30, s30}, {c60, s60}, 1, std::tan(M_PI / 24)},
        {"arc from a start equal to its end is a full circle", 2,
         {{10, "0"}, {20, "0"}, {40, "1"}, {50, "45"}, {51, "45"}, {73, "1"}},
         {std::sqrt(0.5), std::sqrt(0.5)}, {std::sqrt(0.5), std::sqrt(0.5)}, 2, 1},
        {"arc far below its end turns once", 2, {{10, "0"}, {20, "0"}, {40, "1"}, {50, "1e12"}, {51, "10"}},
         {std::cos(280 * M_PI / 180), std::sin(280 * M_PI / 180)}, {std::cos(M_PI / 18), std::sin(M_PI / 18)}, 1,
         std::tan(M_PI / 8)}, // 1e12° is 280° and a whole number of turns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HatchRecord r(c.codes);
        D::Codes codes{r.entity.codes, 0};
        const auto edge = D::hatchEdge(c.type, codes);
        ASSERT_TRUE(edge);
        // An edge must consume exactly its own codes, because in a loop the next edge is read from
        // where this one stopped.
        EXPECT_EQ(codes.position, r.entity.codes.size());
        ASSERT_EQ(edge->segments.size(), c.segments);
        expectPoint(edge->start, c.start, 1e-6);
        expectPoint(edge->end(), c.end, 1e-6);
        if (c.firstBulge != 0) {
            EXPECT_NEAR(edge->segments[0].bulge, c.firstBulge, 1e-12);
        }
    }

    // Codes 11 and 21 give the major axis relative to the centre and 40 the ratio of the minor
    // one. With centre (1,1), half axes are 4 and 2, so the first quarter ends at (1, 1 + 2).
    HatchRecord ellipse({{10, "1"}, {20, "1"}, {11, "4"}, {21, "0"}, {40, "0.5"}, {50, "0"}, {51, "360"}});
    D::Codes codes{ellipse.entity.codes, 0};
    const auto e = D::hatchEdge(3, codes);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->segments.size(), 4u);
    // Compared exactly: a full ellipse has to close on its own start, not merely come near it
    // through the cosine of 360°.
    EXPECT_EQ(e->end(), e->start);
    expectPoint(e->segments[0].to, {1, 3});

    // Clockwise, a quarter turn from (2,0) goes down to (0,-1) instead of up to (0,1).
    HatchRecord cwEllipse({{10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {40, "0.5"}, {50, "0"}, {51, "90"}, {73, "0"}});
    D::Codes cwCodes{cwEllipse.entity.codes, 0};
    const auto cw = D::hatchEdge(3, cwCodes);
    ASSERT_TRUE(cw);
    expectPoint(cw->start, {2, 0});
    expectPoint(cw->end(), {0, -1});

    // Without code 21 the line has no complete end point, so no edge is made. An edge type that is
    // not known gives the same result.
    HatchRecord missing({{10, "1"}, {20, "2"}, {11, "3"}});
    D::Codes missingCodes{missing.entity.codes, 0};
    EXPECT_FALSE(D::hatchEdge(1, missingCodes));
    EXPECT_FALSE(D::hatchEdge(7, missingCodes));
}

TEST(DXFCurves, HatchLoops) {
    // A polyline path with a bulge, an edge path of two lines and a spline edge
    // whose trailing 97 belongs to the path, and a text-box path.
    HatchRecord hatch({{8, "0"}, {91, "3"},
                  {92, "2"}, {72, "1"}, {73, "1"}, {93, "3"},
                  {10, "0"}, {20, "0"}, {42, "1"}, {10, "2"}, {20, "0"}, {10, "2"}, {20, "2"}, {42, "x"},
                  {97, "0"},
                  {92, "1"}, {93, "3"},
                  {72, "1"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "0"},
                  {72, "1"}, {10, "5"}, {20, "5"}, {11, "5"}, {21, "0"},
                  {72, "4"}, {94, "1"}, {73, "0"}, {74, "0"}, {95, "4"}, {96, "2"}, {40, "0"}, {40, "0"},
                  {40, "1"}, {40, "1"}, {10, "5"}, {20, "5"}, {10, "0"}, {20, "5"},
                  {97, "1"}, {330, "1F"},
                  {92, "9"}, {93, "1"}, {72, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"},
                  {75, "1"}});
    const auto loops = D::hatchLoops(hatch.entity);
    // The text-box path is skipped even though it holds a valid line edge, which leaves two of the
    // three declared paths.
    ASSERT_EQ(loops.size(), 2u);
    ASSERT_EQ(loops[0].segments.size(), 3u);
    EXPECT_TRUE(loops[0].segments[0].isArc());
    // The closing segment starts at the vertex whose bulge reads "x"; an unreadable bulge counts
    // as none.
    EXPECT_TRUE(loops[0].segments[2].isLine());
    const PathCurve& edges = loops[1];
    // The second line is stored from (5,5) to (5,0), but the loop has reached (5,0), so it is
    // turned round to continue from there. The spline ends at (0,5), short of the start, hence the
    // added closing line.
    ASSERT_EQ(edges.segments.size(), 4u); // line, reversed line, spline line, closing line
    EXPECT_EQ(edges.segments[1].to, Vec2(5, 5));
    EXPECT_EQ(edges.segments[2].to, Vec2(0, 5));
    EXPECT_EQ(edges.segments[3].to, Vec2(0, 0));

    // No path count and no vertices: the result is empty rather than an error.
    HatchRecord none({{8, "0"}, {92, "2"}});
    EXPECT_TRUE(D::hatchLoops(none.entity).empty());
    // The declared count is only an upper limit. Reading stops when the codes run out and returns
    // the one path that is present.
    HatchRecord huge({{91, "999999999"}, {92, "2"}, {93, "2"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}});
    EXPECT_EQ(D::hatchLoops(huge.entity).size(), 1u);
}

TEST(DXFCurves, DuplicateBoundaries) {
    const PathCurve square = PathCurve::polyline({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
    // The same outline drawn the other way round, starting at another corner.
    const PathCurve otherWay = PathCurve::polyline({{4, 4}, {4, 0}, {0, 0}, {0, 4}}, true);
    const PathCurve rounded({0, 0}, {PathSegment::line({4, 0}), PathSegment::arc({4, 4}, 0.4),
                                     PathSegment::line({0, 4}), PathSegment::line({0, 0})});
    // Reversing turns the arc's bulge of 0.4 into -0.4, so a match in the opposite direction has
    // to compare negated bulges.
    const PathCurve roundedBack = rounded.reversed();
    const PathCurve elsewhere = PathCurve::polyline({{10, 0}, {14, 0}, {14, 4}, {10, 4}}, true);
    // The last field marks a hatch boundary. Only those may be dropped, so the plain outline
    // "rounded" stays while its reversed hatch copy goes; the open line stays as well.
    const std::vector<D::Piece> pieces{
        {square, "A", true}, {otherWay, "A", true}, {rounded, "B", false}, {roundedBack, "B", true},
        {elsewhere, "C", true}, {PathCurve::polyline({{0, 0}, {4, 4}}, false), "D", false},
    };
    const auto kept = D::droppingDuplicateBoundaries(pieces, {});
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], pieces[0]);
    EXPECT_EQ(kept[1], pieces[2]);
    EXPECT_EQ(kept[2], pieces[4]);
    // A chain of the same outline drops the hatch boundary too.
    EXPECT_EQ(D::droppingDuplicateBoundaries({pieces[4]}, {elsewhere.reversed()}).size(), 0u);
    // A bulge the other way is another outline.
    PathCurve bulgedOut = rounded;
    // Nodes and segment kinds still match, so the sign of the bulge alone tells the two outlines
    // apart.
    bulgedOut.segments[1].bulge = -0.4;
    EXPECT_EQ(D::droppingDuplicateBoundaries({{bulgedOut, "B", true}}, {rounded}).size(), 1u);
}

// The rule as written: every hatch boundary against every earlier outline, every
// rotation, both ways. The reference the indexed search must agree with.
std::vector<D::Piece> plainDuplicateDrop(const std::vector<D::Piece>& pieces, const std::vector<PathCurve>& chains) {
    const auto same = [](Vec2 a, Vec2 b) { return a.distance(b) <= 1e-6; };
    // Node 0 is the start and node i the end of segment i - 1. In a closed loop of n segments,
    // nodes 0 to n - 1 therefore cover each corner once.
    const auto nodeAt = [](const PathCurve& c, std::size_t i) { return i == 0 ? c.start : c.segments[i - 1].to; };
    const auto closedLoop = [&](const PathCurve& c) { return !c.segments.empty() && same(c.end(), c.start); };
    // Compares shape only, since the caller checks the end nodes. When the hatch is walked
    // backwards, its bulge changes sign and its two cubic handles swap places.
    const auto segmentsMatch = [&](const PathSegment& c, const PathSegment& h, bool back) {
        if (c.kind != h.kind) return false;
        // The tolerance is absolute for bulges up to 1 and grows in proportion above that.
        if (c.isArc()) return std::abs(c.bulge - (back ? -h.bulge : h.bulge)) <= 1e-6 * std::max(1.0, std::abs(c.bulge));
        if (c.isCubic()) return back ? same(c.c1, h.c2) && same(c.c2, h.c1) : same(c.c1, h.c1) && same(c.c2, h.c2);
        return true;
    };
    const auto repeats = [&](const PathCurve& cand, const PathCurve& hatch) {
        const std::size_t n = hatch.segments.size();
        if (cand.segments.size() != n) return false;
        // Each r is one choice of hatch node to line up with the candidate's start; both
        // directions are tried in the same pass.
        for (std::size_t r = 0; r < n; ++r) {
            bool f = true, b = true;
            for (std::size_t i = 0; i < n; ++i) {
                f = f && same(nodeAt(cand, i), nodeAt(hatch, (r + i) % n)) &&
                    segmentsMatch(cand.segments[i], hatch.segments[(r + i) % n], false);
                // Walking back from node r, step i leaves node r - i along segment r - 1 - i. With
                // n = 4, r = 0 and i = 0 that is (0 + 8 - 1 - 0) % 4 = 3, the closing segment. The
                // added multiples of n keep the unsigned subtraction from wrapping.
                b = b && same(nodeAt(cand, i), nodeAt(hatch, (r + n - i) % n)) &&
                    segmentsMatch(cand.segments[i], hatch.segments[(r + 2 * n - 1 - i) % n], true);
            }
            if (f || b) return true;
        }
        return false;
    };
    // Plain outlines and chains are candidates from the beginning, so a hatch is dropped even when
    // the outline it repeats comes later in the list.
    std::vector<PathCurve> candidates;
    for (const D::Piece& p : pieces)
        if (!p.hatch) candidates.push_back(p.curve);
    candidates.insert(candidates.end(), chains.begin(), chains.end());
    std::vector<D::Piece> out;
    for (const D::Piece& p : pieces) {
        if (p.hatch && closedLoop(p.curve)) {
            if (std::ranges::any_of(candidates, [&](const PathCurve& c) { return closedLoop(c) && repeats(c, p.curve); }))
                continue;
            // Only kept boundaries become candidates. Matching within a tolerance is not
            // transitive, so adding dropped ones too could remove boundaries that no kept outline
            // matches.
            candidates.push_back(p.curve);
        }
        out.push_back(p);
    }
    return out;
}

TEST(DXFCurves, DuplicateBoundariesAgreeWithThePlainRule) {
    std::mt19937 rng(5);
    // Corners come from a 3 × 3 grid, so even unrelated outlines often share nodes, boxes or whole
    // shapes. The fixed seed makes a failing round repeatable.
    std::uniform_int_distribution<int> corner(0, 2), kind(0, 3), sides(2, 5), pick(0, 99);
    // Nudges below and above the tolerance, so some copies match and some just miss.
    std::uniform_real_distribution<double> nudge(-0.0000008, 0.0000008);
    for (int round = 0; round < 200; ++round) {
        std::vector<D::Piece> pieces;
        std::vector<PathCurve> made;
        for (int k = 0; k < 30; ++k) {
            PathCurve c;
            if (!made.empty() && pick(rng) < 60) {
                // A copy of an earlier outline, turned, maybe reversed, nudged.
                c = made[std::uniform_int_distribution<std::size_t>(0, made.size() - 1)(rng)];
                const std::size_t n = c.segments.size(), r = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
                std::vector<Vec2> nodes{c.start};
                for (const PathSegment& g : c.segments) nodes.push_back(g.to);
                // Rotates the outline to start at node r: segment r + i - 1 leads to node r + i,
                // with indices taken modulo n. The last segment is set to end exactly on the new
                // start, which removes any gap left by an earlier nudge.
                PathCurve turned(nodes[r], {});
                for (std::size_t i = 1; i <= n; ++i) {
                    PathSegment g = c.segments[(r + i - 1) % n];
                    g.to = i == n ? turned.start : nodes[(r + i) % n];
                    turned.segments.push_back(g);
                }
                c = pick(rng) < 50 ? turned.reversed() : turned;
                // The start and the last end are nudged separately and can land more than 1e-6
                // apart. Such a copy is no longer a closed loop, so the rule keeps it.
                c.start = c.start + Vec2(nudge(rng), nudge(rng));
                for (PathSegment& g : c.segments) g.to = g.to + Vec2(nudge(rng), nudge(rng));
            } else {
                const int n = sides(rng);
                c = PathCurve(Vec2(corner(rng), corner(rng)), {});
                for (int i = 1; i <= n; ++i) {
                    const Vec2 to = i == n ? c.start : Vec2(corner(rng), corner(rng));
                    switch (kind(rng)) {
                    // Bulges are -0.25, 0 or 0.25, so arcs with no curvature occur as well as
                    // mirrored pairs.
                    case 0: c.segments.push_back(PathSegment::arc(to, 0.25 * corner(rng) - 0.25)); break;
                    case 1: c.segments.push_back(PathSegment::cubic(to + Vec2(0, 1), c.start, to)); break;
                    default: c.segments.push_back(PathSegment::line(to)); break;
                    }
                }
            }
            made.push_back(c);
            pieces.push_back({c, "L", pick(rng) < 80});
        }
        // A chain that reverses the first outline brings the second source of candidates into
        // every round.
        const std::vector<PathCurve> chains{made[0].reversed()};
        // Compares the whole lists, so the kept pieces must agree in content and in order.
        ASSERT_EQ(D::droppingDuplicateBoundaries(pieces, chains), plainDuplicateDrop(pieces, chains)) << round;
    }
}

// Hatches that share their box, node count and segment kinds but are all different
// outlines: each must be compared with few others. Counted in outlines and nodes compared.
TEST(DXFCurves, DuplicateCheckWorkIsInProportionToTheNodes) {
    constexpr std::size_t hatches = 3000, sides = 12;
    std::vector<D::Piece> pieces;
    for (std::size_t h = 0; h < hatches; ++h) {
        // A 10 × 10 square whose bottom edge has extra nodes, the first moved along it per hatch.
        std::vector<Vec2> nodes{{0, 0}};
        for (std::size_t i = 1; i < sides - 3; ++i) nodes.emplace_back(10.0 * static_cast<double>(i) / (sides - 2), 0);
        // The moved node lies between 0.5 and 1, before its neighbour at 2. Successive hatches
        // differ by about 0.00017, far above the 1e-6 tolerance, so none repeats another.
        nodes[1].x = 0.5 + 0.5 * static_cast<double>(h) / hatches;
        nodes.insert(nodes.end(), {{10, 0}, {10, 10}, {0, 10}});
        pieces.push_back({PathCurve::polyline(nodes, true), "H", true});
    }
    std::size_t probes = 0;
    EXPECT_EQ(D::droppingDuplicateBoundaries(pieces, {}, &probes).size(), hatches);
    // The limit is 288,000 probes. Comparing each hatch with all earlier ones would take about 4.5
    // million outline comparisons, before counting nodes.
    EXPECT_LE(probes, 8 * hatches * sides);
}

// Boundaries whose traits sit on the index's cell edges cost the most lookups;
// past the work allowed, the boundaries left are kept unchecked and said so,
// while a check within it still drops every repeat.
TEST(DXFCurves, DuplicateCheckStopsAtItsWorkBudget) {
    constexpr std::size_t squares = 400;
    std::vector<D::Piece> pieces;
    for (std::size_t k = 0; k < squares; ++k) {
        // Every coordinate half a cell of the index off a multiple of 0.0001.
        const double x = 0.00005 + 0.001 * static_cast<double>(k);
        const auto square = PathCurve::polyline({{x, 0.00005}, {x + 1, 0.00005}, {x + 1, 1.00005}, {x, 1.00005}}, true);
        pieces.push_back({square, "H", true});
        // Each square is followed by its own reversal, so a complete check keeps exactly half of
        // the 800 pieces.
        pieces.push_back({square.reversed(), "H", true});
    }
    struct Case {
        std::size_t budget;
        bool unchecked;
    };
    // With an unlimited budget the flag stays false and 400 pieces remain. With 100 the check
    // gives up partway, so the count lies strictly between 400 and 800.
    for (const Case c : {Case{SIZE_MAX, false}, Case{100, true}}) {
        bool unchecked = false;
        const auto kept = D::droppingDuplicateBoundaries(pieces, {}, nullptr, c.budget, &unchecked);
        EXPECT_EQ(unchecked, c.unchecked) << c.budget;
        if (c.unchecked) {
            EXPECT_GT(kept.size(), squares) << "repeats past the budget stay";
            EXPECT_LT(kept.size(), 2 * squares) << "repeats within it are dropped";
        } else {
            EXPECT_EQ(kept.size(), squares);
        }
    }
}

} // namespace

namespace {

// The curve through fit points: every fit point is a node, second derivatives
// agree where two pieces meet, and each end leaves along its tangent or, without
// one, has no curvature. Checked on the Bézier form's handles.
TEST(DXFCurves, FitPointCurves) {
    // The last point is repeated on purpose. A zero chord length would otherwise enter the
    // divisions by h.
    const std::vector<Vec2> fit{{0, 0}, {10, 15}, {25, -5}, {40, 5}, {40, 5}};
    struct Case {
        const char* what;
        std::optional<Vec2> start, end;
    };
    for (const Case& c : {Case{"natural", {}, {}}, Case{"both tangents", Vec2(2, 2), Vec2(1, -0.5)},
                          Case{"start tangent", Vec2(0, 3), {}}}) {
        SCOPED_TRACE(c.what);
        const auto curve = D::fitPointCurve(fit, c.start, c.end);
        ASSERT_TRUE(curve);
        ASSERT_EQ(curve->segments.size(), 3u); // the repeated point counts once
        EXPECT_EQ(curve->start, fit[0]);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(curve->segments[i].to, fit[i + 1]);
        // Second derivative at a piece's ends, per unit of its own parameter, over its chord length.
        std::vector<double> h;
        // Chord lengths serve as parameter lengths, so pieces of unequal size can be compared at
        // their joints.
        for (std::size_t i = 0; i < 3; ++i) h.push_back(fit[i + 1].distance(fit[i]));
        const auto secondAt = [&](std::size_t i, bool atEnd) {
            const PathSegment& s = curve->segments[i];
            const Vec2 p0 = i == 0 ? curve->start : curve->segments[i - 1].to;
            // A cubic's second derivative is 6(p0 - 2c1 + c2) at its start and 6(p3 - 2c2 + c1) at
            // its end. Dividing by the squared chord length converts it from the piece's 0 to 1
            // parameter to the common one.
            const Vec2 d = atEnd ? (s.to - s.c2 * 2 + s.c1) : (p0 - s.c1 * 2 + s.c2);
            return d * (6 / (h[i] * h[i]));
        };
        // Three pieces have two inner joints; the outer ends are checked separately below.
        for (std::size_t i = 0; i + 1 < 3; ++i) {
            const Vec2 left = secondAt(i, true), right = secondAt(i + 1, false);
            EXPECT_NEAR(left.x, right.x, 1e-9);
            EXPECT_NEAR(left.y, right.y, 1e-9);
        }
        const Vec2 leaving = curve->segments[0].c1 - curve->start;
        if (c.start) {
            // A zero cross product makes the handle parallel to the tangent, and the positive dot
            // product rules out the opposite direction. The tangent's length is not compared.
            EXPECT_NEAR(leaving.x * c.start->y - leaving.y * c.start->x, 0, 1e-9);
            EXPECT_GT(leaving.x * c.start->x + leaving.y * c.start->y, 0);
        } else {
            EXPECT_NEAR(secondAt(0, false).length(), 0, 1e-9);
        }
        const Vec2 arriving = curve->segments[2].to - curve->segments[2].c2;
        if (c.end) EXPECT_NEAR(arriving.x * c.end->y - arriving.y * c.end->x, 0, 1e-9);
        else EXPECT_NEAR(secondAt(2, true).length(), 0, 1e-9);
    }
    // Two points make the straight line between them; fewer make nothing.
    const auto two = D::fitPointCurve({{0, 0}, {3, 4}}, std::nullopt, std::nullopt);
    ASSERT_TRUE(two);
    // The handle lies on the line through (0,0) and (3,4) when 3y - 4x is 0.
    EXPECT_NEAR(two->segments[0].c1.y * 3 - two->segments[0].c1.x * 4, 0, 1e-12);
    // Two equal points count as one, which is too few for a curve.
    EXPECT_FALSE(D::fitPointCurve({{1, 1}, {1, 1}}, std::nullopt, std::nullopt));
}

} // namespace
