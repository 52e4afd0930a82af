#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "ReliefFixture.h"

using namespace quarn;
using ReliefTrace::Polyline;

namespace {

// A map of w x h cells whose value at (column, row) is f(column, row).
using quarn::testing::mapOf;

// 1 mm cells: a 60 x 60 map in a 60 x 60 mm rectangle, 10 mm deep.
const Rect2 square{0, 0, 60, 60};
constexpr double depth = 10;

// Design y of the centre of row r in `square`.
double rowY(double r) { return 60 - (r + 0.5); }

ReliefTrace::Options only(ReliefTrace::Which which) {
    ReliefTrace::Options o;
    o.which = which;
    return o;
}

// A flat 0.5 map with a two-cell-wide line along rows 29 and 30 raised (or
// sunk) by 0.1, from column 10 to 49.
HeightMap lineMap(float step) {
    return mapOf(60, 60, [=](auto c, auto r) { return (r == 29 || r == 30) && c >= 10 && c < 50 ? 0.5f + step : 0.5f; });
}

TEST(RidgeTrace, FlatOrDegenerateMapsGiveNothing) {
    const HeightMap flat = mapOf(30, 30, [](auto, auto) { return 0.4f; });
    EXPECT_EQ(ReliefTrace::trace(flat, square, depth, {}), ReliefTrace::Result{});
    const HeightMap line = lineMap(0.1f);
    EXPECT_EQ(ReliefTrace::trace(line, Rect2{0, 0, 0, 60}, depth, {}), ReliefTrace::Result{});
    EXPECT_EQ(ReliefTrace::trace(line, square, 0, {}), ReliefTrace::Result{});
    EXPECT_EQ(ReliefTrace::trace(mapOf(60, 2, [](auto c, auto) { return c % 2 ? 1.f : 0.f; }), square, depth, {}),
              ReliefTrace::Result{});
    // Relief of 0.01 mm is no detail.
    const HeightMap faint = mapOf(60, 60, [](auto c, auto) { return c == 30 ? 0.501f : 0.5f; });
    EXPECT_EQ(ReliefTrace::trace(faint, square, depth, {}), ReliefTrace::Result{});
}

TEST(RidgeTrace, ThinRaisedAndSunkLinesGiveOneCentreLineEach) {
    struct Case {
        const char* name;
        float step;
        ReliefTrace::Which which;
    };
    for (const Case& c : {Case{"ridge", 0.1f, ReliefTrace::Which::ridges}, Case{"valley", -0.1f, ReliefTrace::Which::valleys}}) {
        SCOPED_TRACE(c.name);
        const ReliefTrace::Result r = ReliefTrace::trace(lineMap(c.step), square, depth, only(c.which));
        const auto& lines = c.step > 0 ? r.ridges : r.valleys;
        EXPECT_TRUE((c.step > 0 ? r.valleys : r.ridges).empty());
        EXPECT_TRUE(r.shapes.empty());
        ASSERT_EQ(lines.size(), 1u);
        // The centre line lies between the two rows, within a cell, and runs most of the line's 40 mm.
        for (const Vec2& p : lines[0]) {
            EXPECT_NEAR(p.y, rowY(29.5), 1.0);
            EXPECT_GE(p.x, 9);
            EXPECT_LE(p.x, 51);
        }
        EXPECT_GT(points::length(lines[0], false), 30);
    }
}

TEST(RidgeTrace, BroadPlateauIsAShape) {
    // A 20 x 20 mm raised square is far wider than a 2 mm line.
    const HeightMap map = mapOf(60, 60, [](auto c, auto r) { return c >= 20 && c < 40 && r >= 20 && r < 40 ? 0.6f : 0.5f; });
    const ReliefTrace::Result r = ReliefTrace::trace(map, square, depth, only(ReliefTrace::Which::ridges));
    EXPECT_TRUE(r.ridges.empty());
    ASSERT_EQ(r.shapes.size(), 1u);
    const Rect2 b = points::bounds(r.shapes[0]);
    EXPECT_GT(b.width(), 15);
    EXPECT_LT(b.width(), 25);
    EXPECT_GT(points::signedArea(r.shapes[0]), 0);
}

// A ridge line, a groove, a raised square and a sunk square, apart from one another.
HeightMap mixedMap() {
    return mapOf(80, 80, [](auto c, auto r) {
        if ((r == 10 || r == 11) && c >= 10 && c < 70) return 0.6f;
        if ((r == 68 || r == 69) && c >= 10 && c < 70) return 0.4f;
        if (r >= 25 && r < 55 && c >= 8 && c < 32) return 0.6f;
        if (r >= 25 && r < 55 && c >= 48 && c < 72) return 0.4f;
        return 0.5f;
    });
}

TEST(RidgeTrace, WhichChoosesTheKindsAndRidgeShapesComeFirst) {
    const HeightMap map = mixedMap();
    const Rect2 rect{0, 0, 80, 80};
    const auto ridges = ReliefTrace::trace(map, rect, depth, only(ReliefTrace::Which::ridges));
    const auto valleys = ReliefTrace::trace(map, rect, depth, only(ReliefTrace::Which::valleys));
    const auto both = ReliefTrace::trace(map, rect, depth, only(ReliefTrace::Which::both));
    EXPECT_TRUE(ridges.valleys.empty());
    EXPECT_TRUE(valleys.ridges.empty());
    EXPECT_FALSE(ridges.ridges.empty());
    EXPECT_FALSE(valleys.valleys.empty());
    ASSERT_FALSE(ridges.shapes.empty());
    ASSERT_FALSE(valleys.shapes.empty());
    // Only the raised square among the ridge shapes, only the sunk one among the valley shapes.
    for (const auto& s : ridges.shapes) EXPECT_LT(points::bounds(s).maxX, 40);
    for (const auto& s : valleys.shapes) EXPECT_GT(points::bounds(s).minX, 40);

    EXPECT_EQ(both.ridges, ridges.ridges);
    EXPECT_EQ(both.valleys, valleys.valleys);
    std::vector<Polyline> shapes = ridges.shapes;
    shapes.insert(shapes.end(), valleys.shapes.begin(), valleys.shapes.end());
    EXPECT_EQ(both.shapes, shapes);
    EXPECT_EQ(both.lineCount(), std::int64_t(both.ridges.size() + both.valleys.size()));
}

TEST(RidgeTrace, CountAtFullSizeMatchesTraceAndReducesOtherwise) {
    const HeightMap map = mixedMap();
    const Rect2 rect{0, 0, 80, 80};
    const auto full = ReliefTrace::trace(map, rect, depth, {});
    for (std::int64_t side : {80, 200}) {
        const ReliefTrace::Counts n = ReliefTrace::count(map, rect, depth, {}, side);
        EXPECT_EQ(n, (ReliefTrace::Counts{full.lineCount(), full.shapeCount()})) << side;
    }
    const auto half = ReliefTrace::trace(ReliefDetail::downsample(map, 40), rect, depth, {});
    EXPECT_EQ(ReliefTrace::count(map, rect, depth, {}, 40), (ReliefTrace::Counts{half.lineCount(), half.shapeCount()}));
}

TEST(RidgeTrace, MaskedCellsAndTheirRimNeverStartAFeature) {
    // The raised line lies in uncovered cells, or in covered cells right beside them.
    struct Case {
        const char* name;
        std::int64_t maskedFrom; // first uncovered row
    };
    for (const Case& c : {Case{"under the mask", 25}, Case{"beside the mask", 32}}) {
        SCOPED_TRACE(c.name);
        const HeightMap lines = lineMap(0.1f);
        HeightMap::Mask mask(lines.values.size(), 1);
        for (std::int64_t r = c.maskedFrom; r < 60; ++r)
            for (std::int64_t col = 0; col < 60; ++col) mask[static_cast<std::size_t>(r * 60 + col)] = 0;
        const HeightMap map(60, 60, lines.values, mask);
        const auto r = ReliefTrace::trace(map, square, depth, only(ReliefTrace::Which::ridges));
        EXPECT_TRUE(r.ridges.empty());
        EXPECT_TRUE(r.shapes.empty());
    }
    // Far enough from the edge the same line is found.
    HeightMap::Mask mask(3600, 1);
    for (std::size_t i = 50 * 60; i < 3600; ++i) mask[i] = 0;
    const auto found = ReliefTrace::trace(HeightMap(60, 60, lineMap(0.1f).values, mask), square, depth,
                                          only(ReliefTrace::Which::ridges));
    EXPECT_EQ(found.ridges.size(), 1u);
}

TEST(RidgeTrace, MaskCoveringEverythingErodesNothing) {
    // With no uncovered cell there is no edge to keep away from, however wide the blur.
    const HeightMap plain = mapOf(12, 12, [](auto c, auto r) { return r == 6 && c >= 2 && c < 10 ? 0.8f : 0.5f; });
    const HeightMap covered(12, 12, plain.values, HeightMap::Mask(144, 1));
    ReliefTrace::Options o;
    o.maxLineWidth = 20;
    o.minLength = 0;
    const Rect2 rect{0, 0, 12, 12};
    const auto expected = ReliefTrace::trace(plain, rect, depth, o);
    ASSERT_GT(expected.lineCount() + expected.shapeCount(), 0);
    const auto r = ReliefTrace::trace(covered, rect, depth, o);
    EXPECT_EQ(r.lineCount(), expected.lineCount());
    EXPECT_EQ(r.shapeCount(), expected.shapeCount());
}

TEST(RidgeTrace, SanitizedRepairsAndClamps) {
    struct Case {
        const char* name;
        double sensitivity, maxLineWidth, minLength;
        double wantSensitivity, wantMaxLineWidth, wantMinLength;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"above and below", 1.0, 50, -3, 0.6, 20, 0},
        {"inside", 0.1, 3, 5, 0.1, 3, 5},
        {"too small", 0, 0.01, 500, 0.02, 0.2, 100},
        {"not finite", nan, inf, -inf, 0.08, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReliefTrace::Options o;
        o.sensitivity = c.sensitivity, o.maxLineWidth = c.maxLineWidth, o.minLength = c.minLength;
        o.which = ReliefTrace::Which::valleys;
        const auto s = o.sanitized();
        EXPECT_EQ(s.sensitivity, c.wantSensitivity);
        EXPECT_EQ(s.maxLineWidth, c.wantMaxLineWidth);
        EXPECT_EQ(s.minLength, c.wantMinLength);
        EXPECT_EQ(s.which, ReliefTrace::Which::valleys);
    }
}

TEST(RidgeTrace, EqualityAndHashCoverEveryOption) {
    const ReliefTrace::Options base;
    const std::hash<ReliefTrace::Options> hash;
    ReliefTrace::Options changed[4] = {base, base, base, base};
    changed[0].sensitivity = 0.1;
    changed[1].maxLineWidth = 3;
    changed[2].minLength = 4;
    changed[3].which = ReliefTrace::Which::ridges;
    for (const auto& c : changed) {
        EXPECT_NE(c, base);
        EXPECT_NE(hash(c), hash(base));
    }
    const std::hash<ReliefTrace::LevelOptions> levelHash;
    EXPECT_EQ(levelHash({1, true, 0}), levelHash({1, true, -0.0}));
    EXPECT_NE(levelHash({1, true, 0}), levelHash({1, false, 0}));
}

TEST(RidgeTrace, WhichReadsAndWritesItsRawValue) {
    for (ReliefTrace::Which w : ReliefTrace::allWhich)
        EXPECT_EQ(ReliefTrace::whichFromJson(ReliefTrace::toJson(w)), w);
    EXPECT_EQ(ReliefTrace::toJson(ReliefTrace::Which::valleys), nlohmann::json("valleys"));
    EXPECT_THROW(ReliefTrace::whichFromJson(nlohmann::json("all")), DecodingError);
    EXPECT_THROW(ReliefTrace::whichFromJson(nlohmann::json(2)), DecodingError);
}

TEST(RidgeTrace, ComponentsAreEightConnectedInScanOrder) {
    const std::vector<std::uint8_t> cells = {
        0, 1, 0, 0, 1, //
        1, 0, 0, 0, 1, //
        0, 0, 1, 0, 0, //
    };
    const auto parts = ReliefTrace::components(cells, 5, 3);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (ReliefTrace::Component{0, 0, 1, 1, {1, 5}})); // joined diagonally
    EXPECT_EQ(parts[1], (ReliefTrace::Component{4, 0, 4, 1, {4, 9}}));
    EXPECT_EQ(parts[2], (ReliefTrace::Component{2, 2, 2, 2, {12}}));
}

TEST(RidgeTrace, WidePassKeepsLevelsAndIgnoresUncoveredCells) {
    // A constant covered area beside uncovered cells of another value, at a
    // sigma that blurs in one pass (4) and one that works on blocks (12).
    const std::int64_t w = 40, h = 30;
    std::vector<float> values(w * h), weights(w * h);
    for (std::int64_t i = 0; i < w * h; ++i) {
        const bool covered = i % w < 25;
        weights[i] = covered ? 1.f : 0.f;
        values[i] = covered ? 0.7f : 0.f; // values are already multiplied by their weights
    }
    for (double sigma : {4.0, 12.0}) {
        SCOPED_TRACE(sigma);
        const auto out = ReliefTrace::widePass(values, weights, w, h, sigma);
        ASSERT_EQ(out.size(), values.size());
        for (std::int64_t i = 0; i < w * h; ++i)
            if (i % w < 25) {
                EXPECT_NEAR(out[i], 0.7f, 1e-4) << i;
            }
        const auto plain = ReliefTrace::widePass(std::vector<float>(w * h, 0.3f), {}, w, h, sigma);
        for (float v : plain) EXPECT_NEAR(v, 0.3f, 1e-5);
    }
}

// A local grid of `rows` ('#' set) over a working grid of its own size, with
// the heights `levels` ('0'..'9' as tenths).
struct Plateau {
    std::vector<std::string> rows;
    std::vector<std::string> levels;
};

std::vector<std::uint8_t> filled(const Plateau& p, int sign) {
    const auto w = static_cast<std::int64_t>(p.rows[0].size()), h = static_cast<std::int64_t>(p.rows.size());
    std::vector<std::uint8_t> grid;
    std::vector<float> heights;
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c) {
            grid.push_back(p.rows[r][c] == '#');
            heights.push_back(float(p.levels[r][c] - '0') / 10);
        }
    const ReliefTrace::Frame frame{w, h, 1, 1, 1, Rect2{0, 0, double(w), double(h)}};
    ReliefTrace::fillPlateaus(grid, w, h, 0, 0, frame, heights, sign);
    return grid;
}

int setCount(const std::vector<std::uint8_t>& g) { return int(std::count(g.begin(), g.end(), std::uint8_t{1})); }

TEST(RidgeTrace, FillPlateausFillsPocketsOnTheFeaturesSide) {
    const std::vector<std::string> ring = {".....", ".###.", ".#.#.", ".###.", "....."};
    auto levels = [](char outside, char ring, char pocket) {
        const std::string o(5, outside);
        return std::vector<std::string>{o, {outside, ring, ring, ring, outside}, {outside, ring, pocket, ring, outside},
                                        {outside, ring, ring, ring, outside}, o};
    };
    struct Case {
        const char* name;
        Plateau p;
        int sign;
        bool fills;
    };
    const Case cases[] = {
        {"level top of a ridge", {ring, levels('0', '5', '5')}, 1, true},
        {"top above the ridge", {ring, levels('0', '5', '7')}, 1, true},
        {"pit inside a ridge", {ring, levels('0', '5', '4')}, 1, false},
        {"top nearer the outside", {ring, levels('6', '5', '9')}, 1, false},
        {"floor of a valley", {ring, levels('9', '5', '5')}, -1, true},
        {"hump inside a valley", {ring, levels('9', '5', '6')}, -1, false},
        {"deeper floor of a valley", {ring, levels('9', '5', '3')}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = filled(c.p, c.sign);
        EXPECT_EQ(g[12] != 0, c.fills);
        EXPECT_EQ(setCount(g), c.fills ? 9 : 8) << "outside cells are never filled";
    }
}

TEST(RidgeTrace, FillPlateausTakesOnlyFourConnectedOutside) {
    // The centre cell touches the outside only across the ring's corners:
    // still a pocket. A gap in the ring lets the outside in.
    const std::vector<std::string> levels = {"00000", "05550", "05550", "05550", "00000"};
    const auto diagonal = filled({{".....", "..#..", ".#.#.", "..#..", "....."}, levels}, 1);
    EXPECT_EQ(diagonal[12], 1);
    EXPECT_EQ(setCount(diagonal), 5);
    const auto open = filled({{".....", ".#.#.", ".#.#.", ".###.", "....."}, levels}, 1);
    EXPECT_EQ(setCount(open), 7);
}

TEST(RidgeTrace, ChainJoinsEndsWithinACellAndPrunesSpurs) {
    // Two pieces meeting within the join distance become one: the first runs
    // into the node, the second leaves it without its own end point there.
    const auto joined = ReliefTrace::chain({{{5, 0}, {10, 0}}, {{0, 0}, {4.6, 0.2}}}, 0.5, 1);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], (Polyline{{10, 0}, {5, 0}, {0, 0}}));

    // Farther apart they stay two.
    EXPECT_EQ(ReliefTrace::chain({{{0, 0}, {4, 0}}, {{5, 0}, {10, 0}}}, 0.5, 1).size(), 2u);

    // A T: the short stub off the junction goes and the two arms join.
    const auto t = ReliefTrace::chain({{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}, {{10, 0}, {10, 1.5}}}, 0.5, 2);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], (Polyline{{0, 0}, {10, 0}, {20, 0}}));
    // A stub as long as the prune length stays, and the three-way junction joins nothing.
    EXPECT_EQ(ReliefTrace::chain({{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}, {{10, 0}, {10, 2}}}, 0.5, 2).size(), 3u);

    // Closed pieces are neither joined nor pruned; single points go.
    const Polyline ring{{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    const auto kept = ReliefTrace::chain({ring, {{1, 1}, {3, 3}}, {{7, 7}}}, 0.5, 5);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], ring);
}

TEST(RidgeTrace, FeatureHalfWidthDecidesLineOrShape) {
    // A bar of `rows` cells across: its half-width is (rows + 1) / 2 - 0.5 cells.
    // At 1 mm cells a line may be maxLineWidth / 2 + 0.5 mm wide on each side.
    struct Case {
        const char* name;
        int rows;
        double maxLineWidth;
        bool line;
    };
    const Case cases[] = {
        {"3 rows, 2 mm", 3, 2, true},
        {"5 rows at the limit", 5, 4, true},
        {"5 rows just over", 5, 3.9, false},
    };
    const std::int64_t w = 40, h = 20;
    const ReliefTrace::Frame frame{w, h, 1, 1, 1, Rect2{0, 0, double(w), double(h)}};
    const std::vector<double> band(w * h, 1.0);
    const std::vector<float> heights(w * h, 0.f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> cells(w * h, 0);
        for (int r = 5; r < 5 + c.rows; ++r)
            for (int col = 5; col < 35; ++col) cells[r * w + col] = 1;
        ReliefTrace::Options o;
        o.maxLineWidth = c.maxLineWidth;
        const auto f = ReliefTrace::features(cells, frame, o, band, band, 1, heights, nullptr);
        EXPECT_EQ(f.lines.empty(), !c.line);
        EXPECT_EQ(f.shapes.empty(), c.line);
        EXPECT_EQ(setCount(f.plateau), c.line ? 0 : 30 * c.rows);
    }
}

TEST(RidgeTrace, FeaturesDropsSmallBroadAndExcludedComponents) {
    const std::int64_t w = 40, h = 20;
    const ReliefTrace::Frame frame{w, h, 1, 1, 1, Rect2{0, 0, double(w), double(h)}};
    const std::vector<float> heights(w * h, 0.f);
    std::vector<std::uint8_t> cells(w * h, 0);
    for (int col = 5; col < 35; ++col) cells[10 * w + col] = cells[11 * w + col] = 1;
    const std::vector<double> band(w * h, 1.0);
    ReliefTrace::Options o;
    auto linesOf = [&](const ReliefTrace::Options& options, const std::vector<double>& b2,
                       const std::vector<std::uint8_t>* exclude, int sign = 1) {
        return ReliefTrace::features(cells, frame, options, band, b2, sign, heights, exclude).lines.size();
    };
    EXPECT_EQ(linesOf(o, band, nullptr), 1u);
    EXPECT_EQ(linesOf(o, band, nullptr, -1), 0u) << "a ridge does not sink";
    EXPECT_EQ(linesOf(o, std::vector<double>(w * h, 3.5), nullptr), 0u) << "part of a larger swell";
    o.minLength = 31;
    EXPECT_EQ(linesOf(o, band, nullptr), 0u) << "shorter than minLength";
    o.minLength = 2;
    std::vector<std::uint8_t> exclude(w * h, 0);
    for (int col = 5; col < 20; ++col) exclude[10 * w + col] = exclude[11 * w + col] = 1;
    EXPECT_EQ(linesOf(o, band, &exclude), 1u) << "half excluded is not more than half";
    exclude[10 * w + 20] = 1;
    EXPECT_EQ(linesOf(o, band, &exclude), 0u);

    // Two cells are too few.
    std::vector<std::uint8_t> pair(w * h, 0);
    pair[10 * w + 5] = pair[10 * w + 6] = 1;
    EXPECT_TRUE(ReliefTrace::features(pair, frame, o, band, band, 1, heights, nullptr).lines.empty());
}

} // namespace
