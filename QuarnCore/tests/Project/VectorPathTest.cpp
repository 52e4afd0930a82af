/*
 * Checks VectorPath, which holds a point list and an optional curve, and PathSampler, which
 * measures positions along a point list by arc length. The central rule for VectorPath is that
 * setting a curve refreshes the points by flattening it, while setting points drops the curve;
 * construction, setters, transforms, cleaning and in-place edits are tested against it. Reading
 * JSON is the exception, since stored points are taken as written even where they disagree with
 * the curve. The sampler tests cover clamping on open paths, wrapping on closed ones, and
 * degenerate input.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/VectorPath.h"

using namespace quarn;
using nlohmann::json;
using Points = std::vector<Vec2>;

namespace {

// Dereferencing the parse result relies on this literal being a valid id; a malformed one would
// give an empty optional.
const Uuid pathID = *Uuid::parse("00000000-0000-4000-8000-0000000000AA");

// The start is held apart from the segments, so n targets make n line segments and n + 1 corner
// positions.
PathCurve lines(Vec2 start, const Points& to) {
    PathCurve c{start, {}};
    for (Vec2 p : to) c.segments.push_back(PathSegment::line(p));
    return c;
}

// The arc spans a chord of 10 and peaks at y = 5. It ends on its own start, so closing it adds no
// further segment and tests can compare the stored curve directly with this value.
PathCurve halfDisc() { // arc over the top and a line back
    return PathCurve{{0, 0}, {PathSegment::arc({10, 0}, -1), PathSegment::line({0, 0})}};
}

// MARK: the points–curve invariant

TEST(VectorPath, ClosedOutlineGetsItsReturnLineAndPointsWithoutRepeat) {
    VectorPath p(pathID, lines({0, 0}, {{10, 0}, {10, 10}}), true);
    ASSERT_TRUE(p.curve());
    // Two lines go in and a third, back to (0, 0), is added because the path is closed. The point
    // list leaves that return out, so it has three entries and not four.
    ASSERT_EQ(p.curve()->segments.size(), 3u);
    EXPECT_EQ(p.curve()->segments.back(), PathSegment::line({0, 0}));
    EXPECT_EQ(p.points(), (Points{{0, 0}, {10, 0}, {10, 10}}));
    // Within 1e-9 of the start is already closed.
    VectorPath q(pathID, lines({0, 0}, {{10, 0}, {10, 10}, {0, 5e-10}}), true);
    // The last target lies 5e-10 from the start, so no fourth segment is appended.
    EXPECT_EQ(q.curve()->segments.size(), 3u);
}

TEST(VectorPath, SettersKeepPointsEqualToTheFlattenedCurve) {
    VectorPath p(pathID, halfDisc(), true);
    // Worked out from a fresh curve, so the checks below don't depend on the path's own cached
    // points.
    const Points flat = halfDisc().flattened(true, curveTolerance);
    EXPECT_EQ(p.points(), flat);

    VectorPath same = p;
    same.setClosed(true); // unchanged flag keeps the curve
    EXPECT_TRUE(same.curve());

    VectorPath toggled = p;
    toggled.setClosed(false); // a change drops the curve, keeps points
    EXPECT_FALSE(toggled.curve());
    EXPECT_EQ(toggled.points(), flat);

    VectorPath none = p;
    // Removing the curve leaves its flattened points behind, so the path keeps its shape as a
    // polyline.
    none.setCurve(std::nullopt);
    EXPECT_EQ(none.points(), flat);
    EXPECT_FALSE(none.curve());

    VectorPath plain = p;
    plain.setPoints({{0, 0}, {4, 0}, {4, 4}});
    EXPECT_FALSE(plain.curve());
    EXPECT_EQ(plain.outline(), lines({0, 0}, {{4, 0}, {4, 4}, {0, 0}})); // closing line included
    // The path is still closed after setPoints, so the new curve is flattened as a closed one and
    // gives the same list as before.
    plain.setCurve(halfDisc());
    EXPECT_EQ(plain.points(), flat);
}

TEST(VectorPath, CopiesShareStorageUntilWritten) {
    VectorPath a(pathID, Points(1000, Vec2{1, 2}), false);
    VectorPath b = a;
    EXPECT_EQ(a, b);
    b.setPoints({{0, 0}});
    EXPECT_EQ(a.points().size(), 1000u); // the original is untouched
    EXPECT_NE(a, b);
}

TEST(VectorPath, KnotsBoundsAndOutline) {
    VectorPath p(pathID, halfDisc(), true);
    // Knots are the segment ends without intermediate flattening points. The return to (0, 0) is
    // not repeated, which leaves two.
    EXPECT_EQ(p.knots(), (Points{{0, 0}, {10, 0}}));
    EXPECT_NEAR(p.bounds().maxY, 5, 1e-9); // the arc's exact top, not its flattening
    VectorPath empty(pathID, Points{}, false);
    EXPECT_TRUE(empty.bounds().isEmpty());
    EXPECT_EQ(empty.knots(), Points{});
}

// MARK: operations

TEST(VectorPath, TranslationMapsStoredPointsWithoutFlatteningAgain) {
    VectorPath p(pathID, halfDisc(), true);
    Points odd = p.points();
    odd.push_back({99, 99});
    // Points that differ from the flattening show whether the operation flattened again.
    json j = p.toJson();
    j["points"] = json::array();
    for (Vec2 v : odd) j["points"].push_back(v.toJson());
    VectorPath stored = VectorPath::fromJson(j);
    // The stored list carries one point too many, (99, 99). After the shift it must appear as (99
    // + 3, 99 - 2) = (102, 97); flattening again would have lost it.
    const auto t = Transform2D::translation(3, -2);
    VectorPath moved = stored.transformed(t);
    ASSERT_EQ(moved.points().size(), odd.size());
    EXPECT_EQ(moved.points().back(), (Vec2{102, 97}));
    EXPECT_EQ(moved.curve(), halfDisc().transformed(t));
    EXPECT_EQ(moved.id, stored.id);

    // Scaling does flatten again, since the number of points needed for a given tolerance depends
    // on size. The extra point therefore disappears here.
    VectorPath scaled = stored.transformed(Transform2D::scale(2, 2));
    EXPECT_EQ(scaled.points(), halfDisc().transformed(Transform2D::scale(2, 2)).flattened(true, curveTolerance));

    // Unequal factors turn a circular arc into an elliptical one, so the arc segment has to become
    // a cubic.
    VectorPath stretched = p.transformed(Transform2D::scale(2, 1));
    ASSERT_TRUE(stretched.curve());
    EXPECT_TRUE(stretched.curve()->segments.front().isCubic()); // arcs cannot stay arcs
}

TEST(VectorPath, ReversedRunsBackwards) {
    VectorPath poly(pathID, Points{{0, 0}, {1, 0}, {2, 1}}, false);
    EXPECT_EQ(poly.reversed().points(), (Points{{2, 1}, {1, 0}, {0, 0}}));
    VectorPath curved(pathID, halfDisc(), true);
    EXPECT_EQ(curved.reversed().curve(), halfDisc().reversed());
    // The points come from flattening the reversed curve, not from reversing the old list.
    EXPECT_EQ(curved.reversed().points(), halfDisc().reversed().flattened(true, curveTolerance));
}

TEST(VectorPath, WithOutlineKeepsOnlyRealCurves) {
    VectorPath p(pathID, Points{}, false);
    // An outline of nothing but lines is stored as points with no curve. The fifth position
    // repeats the start and is dropped, leaving four, and the closed flag comes from the argument
    // although p itself is open.
    VectorPath square = p.withOutline(lines({0, 0}, {{10, 0}, {10, 10}, {0, 10}, {0, 0}}), true);
    EXPECT_FALSE(square.curve());
    EXPECT_TRUE(square.closed());
    EXPECT_EQ(square.points(), (Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    VectorPath arc = p.withOutline(halfDisc(), true);
    EXPECT_EQ(arc.curve(), halfDisc());
    EXPECT_EQ(arc.points(), halfDisc().flattened(true, curveTolerance));
}

// One row of the table: the input polyline and tolerance, then the points and closed flag that
// cleaning must produce.
struct CleanCase {
    const char* name;
    Points points;
    bool closed;
    double tolerance;
    Points expected;
    bool expectClosed;
};

class VectorPathCleanPolyline : public ::testing::TestWithParam<CleanCase> {};

TEST_P(VectorPathCleanPolyline, Cleans) {
    const CleanCase& c = GetParam();
    VectorPath p(pathID, c.points, c.closed);
    // Set so that the test can tell that cleaning carries the layer over, along with the id.
    p.layerID = Uuid::random();
    VectorPath out = p.cleaned(c.tolerance);
    EXPECT_EQ(out.points(), c.expected);
    EXPECT_EQ(out.closed(), c.expectClosed);
    EXPECT_EQ(out.layerID, p.layerID);
    EXPECT_EQ(out.id, p.id);
}

// In the first row the last point is 0.3 from the start, within 0.5, so it is dropped and the path
// closes. In the second, dropping the return leaves two points, too few for a ring, so the path
// stays open. At zero tolerance a gap of 0.00005 still closes and exact repeats go, but points
// 1e-7 apart both stay. A closed path reduced to two points is reopened. The names become test
// names, so they must be letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorPathCleanPolyline,
    ::testing::Values(
        CleanCase{"returnWithinTolerance", {{0, 0}, {10, 0}, {10, 10}, {0, 0.3}}, false, 0.5,
                  {{0, 0}, {10, 0}, {10, 10}}, true},
        CleanCase{"twoPointsCannotClose", {{0, 0}, {5, 0}, {0, 0}}, false, 0.01, {{0, 0}, {5, 0}}, false},
        CleanCase{"zeroToleranceClosesAt1e4", {{0, 0}, {5, 0}, {5, 5}, {5, 5}, {0.00005, 0}}, false, 0,
                  {{0, 0}, {5, 0}, {5, 5}}, true},
        CleanCase{"zeroToleranceKeepsNearPoints", {{0, 0}, {1e-7, 0}, {5, 5}}, false, 0, {{0, 0}, {1e-7, 0}, {5, 5}},
                  false},
        CleanCase{"closedTooFewPoints", {{0, 0}, {0.1, 0}, {5, 0}}, true, 0.5, {{0, 0}, {5, 0}}, false},
        CleanCase{"empty", {}, true, 0.1, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VectorPath, CleanedClosedTwoLineCurveFallsBackToPoints) {
    // Out to (5, 0) and back encloses nothing. Two distinct points remain, so both the curve and
    // the closed flag are given up.
    VectorPath p(pathID, lines({0, 0}, {{5, 0}, {0, 0}}), true);
    VectorPath out = p.cleaned(0.01);
    EXPECT_FALSE(out.curve());
    EXPECT_FALSE(out.closed());
}

TEST(VectorPath, CleanedOpenCubicsSnapTheirEndAndClose) {
    // The gap of 0.00001 is within the cleaning tolerance of 0.001 but is not zero, so the end has
    // to be moved and not merely recognised as equal.
    const Vec2 oldEnd{0.00001, 0};
    PathCurve k{{0, 0},
                {PathSegment::cubic({0, 5}, {10, 5}, {10, 0}), PathSegment::cubic({10, -5}, oldEnd, oldEnd)}};
    VectorPath out = VectorPath(pathID, k, false).cleaned(0.001);
    ASSERT_TRUE(out.curve());
    EXPECT_TRUE(out.closed());
    const PathSegment& last = out.curve()->segments.back();
    EXPECT_EQ(last.to, (Vec2{0, 0}));
    EXPECT_EQ(last.c2, (Vec2{0, 0}));      // sat on the old end, moved with it
    EXPECT_EQ(last.c1, (Vec2{10, -5}));    // did not
    // Moving the end changes the curve, so the points must be flattened again from the snapped
    // version.
    EXPECT_EQ(out.points(), out.curve()->flattened(true, curveTolerance));
}

TEST(VectorPath, CleanedOpenCurveThatDoesNotReturnStaysOpen) {
    VectorPath out = VectorPath(pathID, halfDisc(), false).cleaned(0.001);
    // The half disc returns to its start: two segments, so it closes with its curve.
    EXPECT_TRUE(out.closed());
    EXPECT_TRUE(out.curve());
    // This arc ends 10 away from its start, far beyond the tolerance, so cleaning leaves both the
    // curve and the open flag alone.
    PathCurve single{{0, 0}, {PathSegment::arc({10, 0}, 1)}};
    out = VectorPath(pathID, single, false).cleaned(0.001);
    EXPECT_FALSE(out.closed());
    EXPECT_EQ(out.curve(), single);
}

// MARK: JSON

TEST(VectorPath, PlainPathWritesExactlyThreeKeys) {
    VectorPath p(pathID, Points{}, false);
    // A missing curve, group or layer produces no key, not even a null one; an empty point list is
    // still written as an array.
    EXPECT_EQ(p.toJson(), (json{{"id", pathID.string()}, {"points", json::array()}, {"closed", false}}));
}

TEST(VectorPath, ReadingTakesStoredPointsAsWritten) {
    VectorPath p(pathID, halfDisc(), true);
    p.groupID = Uuid::random();
    p.layerID = Uuid::random();
    json j = p.toJson();
    // Going through dump and parse checks that the coordinates survive as text, not just as an
    // in-memory JSON tree.
    EXPECT_EQ(VectorPath::fromJson(json::parse(j.dump())), p);

    json noPoints = j;
    noPoints.erase("points");
    EXPECT_EQ(VectorPath::fromJson(noPoints).points(), p.points()); // flattened with the "closed" read

    // An empty array differs from a missing key: it is taken literally and the path ends up with a
    // curve but no points, whereas a missing key makes the reader flatten the curve.
    json emptyPoints = j;
    emptyPoints["points"] = json::array();
    VectorPath kept = VectorPath::fromJson(emptyPoints);
    EXPECT_TRUE(kept.points().empty());
    EXPECT_TRUE(kept.curve());

    json nulls = j;
    nulls["groupID"] = nullptr;
    nulls["curve"] = nullptr;
    VectorPath n = VectorPath::fromJson(nulls);
    EXPECT_FALSE(n.groupID);
    EXPECT_FALSE(n.curve());
}

TEST(VectorPath, ReadingFailsOnMissingOrMistypedKeys) {
    const json good = VectorPath(pathID, halfDisc(), true).toJson();
    for (const char* key : {"id", "closed"}) {
        json j = good;
        j.erase(key);
        EXPECT_THROW(VectorPath::fromJson(j), DecodingError) << key;
    }
    // A vector of pairs allows "points" to appear twice: once as the wrong container, once as an
    // array whose entry is a bare pair of numbers, which is not an accepted form for a point.
    for (const auto& [key, value] : std::vector<std::pair<const char*, json>>{
             {"closed", 1}, {"id", "nope"}, {"groupID", 5}, {"layerID", true}, {"points", json::object()},
             {"points", json::array({json::array({1, 2})})}, {"curve", "arc"}}) {
        json j = good;
        j[key] = value;
        EXPECT_THROW(VectorPath::fromJson(j), DecodingError) << key << " = " << value.dump();
    }
}

TEST(VectorPath, NonFinitePointsCannotBeWritten) {
    // JSON has no representation for NaN, so writing must throw instead of producing a file that
    // cannot be read back.
    VectorPath p(pathID, Points{{0, NAN}}, false);
    EXPECT_THROW(p.toJson(), EncodingError);
}

TEST(VectorPath, EqualPathsHashAlike) {
    VectorPath a(pathID, halfDisc(), true);
    VectorPath b = VectorPath::fromJson(a.toJson());
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<VectorPath>{}(a), std::hash<VectorPath>{}(b));
}

// MARK: PathSampler

TEST(PathSampler, OpenPathSamplesByArcLength) {
    PathSampler s({{0, 0}, {10, 0}, {10, 10}}, false);
    EXPECT_DOUBLE_EQ(s.length(), 20);
    // The first segment uses up 10 of the 15, leaving 5 along the second. Distances below 0 or
    // above the length of 20 clamp to the ends.
    EXPECT_EQ(s.pointAt(15), (Vec2{10, 5}));
    EXPECT_EQ(s.pointAt(-3), (Vec2{0, 0}));
    EXPECT_EQ(s.pointAt(25), (Vec2{10, 10}));
    EXPECT_EQ(s.tangentAt(5), (Vec2{1, 0}));
    EXPECT_EQ(s.tangentAt(10), (Vec2{1, 0})); // the vertex belongs to the segment ending there
    EXPECT_EQ(s.tangentAt(10.5), (Vec2{0, 1}));
}

TEST(PathSampler, ClosedPathWraps) {
    PathSampler s({{0, 0}, {10, 0}, {10, 10}}, true);
    // The two drawn sides give 20 and the closing edge from (10, 10) to (0, 0) adds the square
    // root of 200.
    const double total = 20 + std::sqrt(200.0);
    EXPECT_DOUBLE_EQ(s.length(), total);
    EXPECT_DOUBLE_EQ(s.normalized(-1), total - 1);
    // One full turn is taken off, leaving 15, which is 5 up the second side.
    EXPECT_NEAR(s.pointAt(total + 15).y, 5, 1e-12);
    const Vec2 back = s.tangentAt(total - 1); // on the closing edge
    EXPECT_NEAR(back.x, -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(back.y, -std::sqrt(0.5), 1e-12);
}

TEST(PathSampler, DuplicatesAndReturnsAreCleaned) {
    PathSampler dup({{0, 0}, {0, 0}, {10, 0}}, false);
    EXPECT_EQ(dup.points, (Points{{0, 0}, {10, 0}}));
    EXPECT_DOUBLE_EQ(dup.length(), 10);
    // An open list that returns onto its start loses the return and stays open.
    PathSampler ret({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, false);
    EXPECT_FALSE(ret.closed);
    EXPECT_EQ(ret.points.size(), 3u);
    // The length is 20 and not 20 plus the diagonal: with the return point dropped and the path
    // still open, nothing leads back to the start.
    EXPECT_DOUBLE_EQ(ret.length(), 20);
}

TEST(PathSampler, DegenerateInputsGiveFixedAnswers) {
    // With no points there is still one cumulative entry, 0, and queries answer with the origin,
    // arc position 0 and the tangent (1, 0) instead of failing.
    PathSampler none(Points{}, true);
    EXPECT_EQ(none.cumulative, std::vector<double>{0});
    EXPECT_EQ(none.pointAt(3), (Vec2{0, 0}));
    EXPECT_EQ(none.tangentAt(3), (Vec2{1, 0}));
    EXPECT_EQ(none.arcNearest({5, 5}), 0);
    PathSampler one(Points{{2, 3}}, false);
    EXPECT_EQ(one.pointAt(7), (Vec2{2, 3}));
    EXPECT_FALSE(PathSampler(Points{{0, 0}, {1, 0}}, true).closed); // two points are no ring
}

TEST(PathSampler, NearestArcPrefersTheEarlierSegmentOnATie) {
    PathSampler s({{0, 0}, {10, 0}, {10, 10}}, false);
    EXPECT_DOUBLE_EQ(s.arcNearest({11, -1}), 10); // nearest the corner
    // The nearest spot is (10, 5) on the second side: 10 for the first side plus 5.
    EXPECT_DOUBLE_EQ(s.arcNearest({12, 5}), 15);
    // (5, 5) is 5 from both the first segment and the second: the first wins.
    EXPECT_DOUBLE_EQ(s.arcNearest({5, 5}), 5);
}

TEST(PathSampler, ReversedClosedSamplerKeepsItsStart) {
    PathSampler s({{0, 0}, {10, 0}, {10, 10}}, true);
    PathSampler r = s.reversed();
    EXPECT_TRUE(r.closed);
    // The starting point stays first and the rest run backwards, so arc position 0 means the same
    // place in both directions. An open path is simply turned end for end.
    EXPECT_EQ(r.points, (Points{{0, 0}, {10, 10}, {10, 0}}));
    EXPECT_DOUBLE_EQ(r.length(), s.length());
    PathSampler open({{0, 0}, {10, 0}, {10, 10}}, false);
    EXPECT_EQ(open.reversed().points, (Points{{10, 10}, {10, 0}, {0, 0}}));
}

TEST(PathSampler, ZeroLengthSegmentsAreSkippedForTangents) {
    // Built directly so that a zero-length segment survives.
    PathSampler s;
    // The two lists must be filled together: cumulative[i] is the distance travelled on reaching
    // points[i]. The repeated point has no direction of its own, so the tangent at 0 has to come
    // from the next segment.
    s.points = {{0, 0}, {0, 0}, {0, 5}};
    s.cumulative = {0, 0, 5};
    EXPECT_EQ(s.tangentAt(0), (Vec2{0, 1}));
}

} // namespace

namespace {

TEST(VectorPath, InPlaceChangesFollowTheSetterRules) {
    VectorPath p(pathID, halfDisc(), true);
    VectorPath q = p;
    // Moving the start means the last line, to (0, 0), no longer ends on it. The check below
    // therefore flattens the curve as stored in q instead of a literal, and holds whatever closing
    // the path does.
    q.modifyCurve([](std::optional<PathCurve>& k) { k->start = {0, 1}; });
    ASSERT_TRUE(q.curve());
    EXPECT_EQ(q.points(), q.curve()->flattened(true, curveTolerance)); // flattened again
    EXPECT_EQ(p.curve(), halfDisc());                                  // the copy is untouched

    // Editing the points drops the curve, as setPoints does; p shared its storage with q at first
    // and must keep the original shape.
    q.modifyPoints([](std::vector<Vec2>& pts) { pts.push_back({7, 7}); });
    EXPECT_FALSE(q.curve());
    EXPECT_EQ(q.points().back(), (Vec2{7, 7}));
    EXPECT_EQ(p.points(), halfDisc().flattened(true, curveTolerance));
}

} // namespace
