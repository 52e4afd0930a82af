/*
 * Builds small projects in memory, turns their placed models into a ReliefSurface and compares the
 * resulting heights, depths, cell sizes and masks with values worked out by hand or by a separate
 * distance calculation. Heights count down from 0 at the highest possible point: a map value v of
 * a plain model lies at (v - 1) * depth, and raised details push the model's own top below 0 by
 * their height. The later tests cover the distance fields behind the details, then the composite
 * map that bakes surface and details into one height map. Details name their outlines by path id,
 * so those paths are added before the model that uses them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "ReliefFixture.h"

using namespace quarn;
using namespace quarn::testing;
using Carve = SurfaceDetail::Carve;
using Wall = SurfaceDetail::Wall;

namespace {

// A 0.5 mm cell: 40 x 40 pixels over (0, 0)-(20, 20).
const Rect2 modelFrame{0, 0, 20, 20};

TEST(ReliefSurface, EmptyOrUnknownFramesGiveAnEmptySurface) {
    Design d;
    const Uuid frameless = d.addBox(0, 0, 10, 10);
    // The first list is empty. The second holds a path that carries no model and an id that
    // belongs to no path, so both must end in the same defaults, including the fallback cell of
    // 0.2.
    for (const auto& ids : {std::vector<Uuid>{}, std::vector<Uuid>{frameless, Uuid::random()}}) {
        const ReliefSurface s(d.project, ids);
        EXPECT_TRUE(s.entries.empty());
        EXPECT_EQ(s.cellSize, 0.2);
        EXPECT_FALSE(s.detailCellSize);
        EXPECT_EQ(s.modelDepth(), 0);
        EXPECT_EQ(s.maxDepth(), 0);
        for (Vec2 p : {Vec2{0, 0}, Vec2{5, 5}, Vec2{-100, 1e6}}) {
            EXPECT_FALSE(s.z(p));
            EXPECT_FALSE(s.modelCovers(p));
        }
    }
}

TEST(ReliefSurface, ModelsWithoutPathOrWithEmptyFramesAreSkipped) {
    Design d;
    const Uuid gone = d.addModel(flat(4, 4, 1), {0, 0, 4, 4}, 5);
    // Clearing the paths here takes away the frame of the first model while the model itself stays
    // in the project. The two later models get their frames afterwards, so the order of these
    // lines decides which model is orphaned.
    d.project.paths.assign({});
    const Uuid line = d.addModel(flat(4, 4, 1), {0, 0, 4, 0}, 5);  // a frame with no height
    const Uuid kept = d.addModel(flat(4, 4, 1), {0, 0, 8, 4}, -3);
    const ReliefSurface s(d.project, {gone, line, kept});
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.entries[0].rect, (Rect2{0, 0, 8, 4}));
    EXPECT_EQ(s.entries[0].depth, 0);  // a negative depth counts as 0
    // The kept model has pixels of 8 / 4 = 2 mm by 4 / 4 = 1 mm, and the smaller side becomes the
    // cell size. The skipped models must not take part in this minimum.
    EXPECT_EQ(s.cellSize, 1);
}

TEST(ReliefSurface, EntriesWithoutPixelsAreNoModels) {
    std::vector<ReliefSurface::Entry> entries;
    entries.emplace_back(HeightMap(0, 0, {}), Rect2{0, 0, 10, 10}, 5.0, std::vector<ReliefSurface::DetailField>{});
    entries.emplace_back(flat(4, 2, 1), Rect2{0, 0, 8, 4}, 5.0, std::vector<ReliefSurface::DetailField>{});
    const ReliefSurface s(std::move(entries));
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.cellSize, 2);  // not the infinite pixel of an empty map
    // This point lies inside the frame of the empty map but outside the 8 x 4 mm frame of the real
    // one, so a height here would mean that the dropped entry still answers.
    EXPECT_FALSE(s.z({9, 9}));
    EXPECT_NEAR(*s.z({1, 1}), 0, 1e-12);
}

TEST(ReliefSurface, DamagedHeightsFailTheBuild) {
    Design d;
    const Uuid f = d.addModel(flat(4, 4, 1), modelFrame, 5);
    // Three bytes cannot be read back as a 4 x 4 map. Unlike a missing or flat frame, which is
    // skipped silently, unreadable heights must throw out of the constructor.
    d.project.models.mutate()[0].heights = PlacedModel::Bytes{1, 2, 3};
    EXPECT_THROW(ReliefSurface(d.project, {f}), HeightMap::ImportError);
}

TEST(ReliefSurface, HeightsFollowPixelsDepthAndFrameEdges) {
    Design d;
    // Left half 1 (top), right half 0 (bottom), over 40 x 40 pixels of 0.5 mm.
    const Uuid f = d.addModel(mapOf(40, 40, [](auto c, auto) { return c < 20 ? 1.f : 0.f; }), modelFrame, 10);
    const ReliefSurface s(d.project, {f});
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.cellSize, 0.5);
    EXPECT_FALSE(s.hasMask());
    EXPECT_FALSE(s.hasDetail());
    EXPECT_EQ(s.frames(), std::vector<Rect2>{modelFrame});
    struct Case {
        Vec2 p;
        std::optional<double> z;
    };
    // Columns 19 and 20 have their centres at 9.75 and 10.25 mm. Between them the value is
    // interpolated: x = 10 gives 0.5 and so (0.5 - 1) * 10 = -5. From the outermost centres to the
    // frame edge the edge pixel's height holds, and past the edge there is no height.
    for (const Case& c : std::vector<Case>{{{2, 10}, 0.0},
                                            {{18, 10}, -10.0},
                                            {{0, 0}, 0.0},  // corners and edges are inside
                                            {{20, 20}, -10.0},
                                            {{10 - 0.25, 5}, 0.0},  // last top pixel's centre
                                            {{10, 5}, -5.0},        // halfway between pixel centres
                                            {{20.001, 10}, std::nullopt},
                                            {{10, -0.001}, std::nullopt}}) {
        const auto z = s.z(c.p);
        // This must be an ASSERT: it stops the test on a mismatch, so the comparison below never
        // reads an expected value that is absent.
        ASSERT_EQ(z.has_value(), c.z.has_value()) << c.p.x << "," << c.p.y;
        if (z) {
            EXPECT_NEAR(*z, *c.z, 1e-6) << c.p.x << "," << c.p.y;
        }
        EXPECT_EQ(s.modelCovers(c.p), c.z.has_value());
    }
}

TEST(ReliefSurface, OverlappingFramesShowTheHigherModelUnlessMaskedOut) {
    Design d;
    const Uuid low = d.addModel(flat(10, 10, 0.5f), {0, 0, 10, 10}, 10);
    // The upper model leaves out its columns 3 to 6 (x 8 to 12).
    HeightMap upper = flat(10, 10, 0.8f);
    // A mask holds one entry per pixel, row by row, with 1 for present and 0 for left out. Pixels
    // are 1 mm wide and the frame starts at x = 5, so column 3 begins at x = 8 and column 6 ends
    // at x = 12.
    upper.mask = HeightMap::Mask(100, 1);
    for (int r = 0; r < 10; ++r)
        for (int c = 3; c < 7; ++c) (*upper.mask)[r * 10 + c] = 0;
    const Uuid high = d.addModel(upper, {5, 0, 15, 10}, 10);
    const ReliefSurface s(d.project, {low, high});
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_TRUE(s.hasMask());
    const double stored = 10.0 / 65535;  // heights are kept as 16-bit steps
    EXPECT_NEAR(*s.z({2, 5}), -5, stored);   // lower only
    EXPECT_NEAR(*s.z({6.5, 5}), -2, stored);  // both: the higher wins
    EXPECT_NEAR(*s.z({9, 5}), -5, stored);    // upper masked out: the lower shows through
    // The lower model ends at x = 10, so the hole in the upper one is open from there to x = 12.
    // At x = 9 the same hole still has the lower model beneath it.
    EXPECT_FALSE(s.z({11, 5}));               // masked out and nothing below
    EXPECT_FALSE(s.modelCovers({11, 5}));
    EXPECT_NEAR(*s.z({14, 5}), -2, stored);
    EXPECT_TRUE(s.modelCovers({9, 5}));
}

TEST(ReliefSurface, DetailsRaiseAndSinkTheSurface) {
    Design d;
    const Uuid raised = d.addBox(2, 2, 8, 8);
    const Uuid sunk = d.addBox(12, 12, 18, 18);
    const Uuid f = d.addModel(flat(40, 40, 1), modelFrame, 10,
                              {detailOf(Carve::emboss, 2, {raised}), detailOf(Carve::engrave, 1, {sunk})});
    const ReliefSurface s(d.project, {f});
    // The raised detail adds its 2 mm to the model's 10. The engraving is left out of this depth
    // and counts in maxDepth, which becomes 10 + 2 + 1 = 13.
    EXPECT_EQ(s.modelDepth(), 12);
    EXPECT_EQ(s.maxDepth(), 13);
    EXPECT_EQ(s.embossHeight(), 2);
    EXPECT_TRUE(s.hasDetail());
    ASSERT_TRUE(s.detailCellSize);
    EXPECT_EQ(*s.detailCellSize, 0.2);
    // With a 2 mm detail reaching up to 0, the untouched top of the model sits at -2. The
    // engraving then goes 1 mm below that, to -3.
    EXPECT_NEAR(*s.z({10, 10}), -2, 1e-9);  // outside every detail
    EXPECT_NEAR(*s.z({5, 5}), 0, 1e-9);
    EXPECT_NEAR(*s.z({2.01, 5}), 0, 1e-9);  // just inside a straight wall
    EXPECT_NEAR(*s.z({2, 5}), -2, 1e-9);    // on the outline
    EXPECT_NEAR(*s.z({15, 15}), -3, 1e-9);
    // The raised box ends at x = 8, exactly 2 mm from this point, so a reach of 2.01 touches it
    // and 1.95 does not. The sunk box is more than 7 mm away and has no part in either result.
    EXPECT_TRUE(s.detailCovers({10, 5}, 2.01));
    EXPECT_FALSE(s.detailCovers({10, 5}, 1.95));
    // Beyond the fields: the distance to the nearest bounds, (9, 9)-(21, 21), plus the margin.
    EXPECT_TRUE(s.detailCovers({100, 5}, std::hypot(79, 4) + 3 + 1e-9));
    EXPECT_FALSE(s.detailCovers({100, 5}, std::hypot(79, 4) + 3 - 1e-6));
}

TEST(ReliefSurface, SlopedWallsRampAndOverlapsTakeTheExtremes) {
    Design d;
    const Uuid a = d.addBox(2, 2, 18, 18);
    const Uuid b = d.addBox(10, 2, 18, 18);
    const Uuid f = d.addModel(flat(40, 40, 1), modelFrame, 10, {detailOf(Carve::emboss, 2, {a}, Wall::sloped, 45)});
    const ReliefSurface s(d.project, {f});
    ASSERT_EQ(s.entries[0].details.size(), 1u);
    const auto& field = s.entries[0].details[0];
    // A 45 degree wall rises 1 mm for each millimetre inwards from the outline at x = 2. At x = 3
    // it is therefore halfway up, and from x = 4 on it stays at the full 2 mm.
    EXPECT_NEAR(field.offset({3, 10}), 1, 1e-3);
    EXPECT_NEAR(field.offset({5, 10}), 2, 1e-9);
    EXPECT_EQ(field.offset({2, 10}), 0);
    EXPECT_EQ(field.offset({-5, 10}), 0);

    struct Case {
        std::vector<SurfaceDetail> details;
        double expected;  // offset where both apply, above the model's top
    };
    // Raises do not add up among themselves, nor do sinks: the highest raise and the deepest sink
    // count. One of each is summed, so 2 up and 1 down give 1.
    const std::vector<Case> cases{
        {{detailOf(Carve::emboss, 1, {a}), detailOf(Carve::emboss, 2, {b})}, 2},
        {{detailOf(Carve::emboss, 2, {a}), detailOf(Carve::engrave, 1, {b})}, 1},
        {{detailOf(Carve::engrave, 1, {a}), detailOf(Carve::engrave, 3, {b})}, -3},
    };
    for (const Case& c : cases) {
        Design e;
        // The details refer to paths by id, so this project needs the paths of the first one. They
        // must be set before addModel, because replacing the paths afterwards would drop the new
        // model's frame.
        e.project.paths = d.project.paths;
        const Uuid g = e.addModel(flat(40, 40, 1), modelFrame, 10, c.details);
        const ReliefSurface t(e.project, {g});
        // The surface puts the model's top at -hMax, so adding hMax turns the height back into an
        // offset from that top. In the mixed case the height is -1 and hMax is 2, which gives 1.
        EXPECT_NEAR(*t.z({14, 10}) + t.entries[0].hMax, c.expected, 1e-9);
    }
}

TEST(ReliefSurface, DetailFieldsFollowTheirPaths) {
    Design d;
    const Uuid closed = d.addBox(5, 5, 15, 15);
    const Uuid stroke = d.addPath({{2, 2}, {18, 2}}, false);
    const Uuid twoPoints = d.addPath({{1, 1}, {3, 3}}, true);
    const Uuid onePoint = d.addPath({{4, 4}}, false);
    const auto& project = d.project;
    PlacedModel model;
    model.details = {detailOf(Carve::emboss, 1, {closed, stroke}, Wall::straight, 45, 0.1),
                     detailOf(Carve::none, 1, {closed}), detailOf(Carve::emboss, 0, {closed}),
                     detailOf(Carve::engrave, 1, {twoPoints, onePoint})};
    const auto fields = ReliefSurface::detailFields(project, model, 0.5);
    // The first detail mixes a closed and an open path and yields one field for each kind, closed
    // first. No field comes from the detail without a carve, the one of zero height, or the one
    // whose closed path has two points and whose open path has one.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_FALSE(fields[0].open);
    EXPECT_TRUE(fields[1].open);
    EXPECT_EQ(fields[0].bounds, (Rect2{2, 2, 18, 18}));
    EXPECT_EQ(fields[0].field->cellSize(), 0.2);
    EXPECT_EQ(fields[1].field->cellSize(), 0.03);  // a quarter of 0.1 would be finer than allowed
    // The margin around an open path is the usual 3 mm plus half the line width, 0.1 / 2 = 0.05.
    EXPECT_NEAR(fields[1].bounds.minX, 2 - 3.05, 1e-12);
    // 10 mm right of the closed field's bounds.
    EXPECT_NEAR(fields[0].distanceOutside({28, 10}), 13, 1e-12);
    // Distances are negative inside the shape: this point is 1 mm above the box's lower edge. For
    // the stroke they count from its rim, so 0.5 mm off the centre line leaves 0.5 - 0.05 = 0.45.
    EXPECT_NEAR(fields[0].distanceOutside({10, 6}), -1, 0.01);
    EXPECT_NEAR(fields[1].distanceOutside({10, 2.5}), 0.45, 0.01);
    // A 0.1 mm stroke sinks nothing 0.06 mm off its centre line and raises at 0.04.
    EXPECT_EQ(fields[1].offset({10, 2.06}), 0);
    EXPECT_EQ(fields[1].offset({10, 2.04}), 1);
}

// Signed distance from p to the closed polygon (positive inside, even-odd).
double polygonDistance(Vec2 p, const std::vector<Vec2>& poly) {
    double best = std::numeric_limits<double>::infinity();
    bool inside = false;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const double dx = b.x - a.x, dy = b.y - a.y;
        // Projects p onto the edge as a fraction of its length; the clamp below then makes points
        // past either end measure to the corner. Neighbouring points must differ, or this divides
        // by zero.
        double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
        // Counts the edges crossed by a ray from p towards larger x. Comparing both ends with the
        // same strict test counts a shared corner once and rules out horizontal edges, so dy is
        // not 0 in the division. In the L shape used below, (5, 10) crosses just the edge at x = 8
        // and is inside.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * dx / dy) inside = !inside;
    }
    return inside ? best : -best;
}

TEST(ReliefSurface, FieldOffsetsAgreeWithMeasuredDistances) {
    // An L shape with a slanted side, and a bent stroke.
    const std::vector<Vec2> shape{{3, 3}, {14, 3}, {14, 7}, {8, 9}, {8, 16}, {3, 16}};
    const std::vector<Vec2> line{{2, 18}, {10, 12}, {18, 18}};
    for (const Wall wall : {Wall::straight, Wall::sloped}) {
        Design d;
        const Uuid a = d.addPath(shape, true);
        const Uuid b = d.addPath(line, false);
        const SurfaceDetail closed = detailOf(Carve::emboss, 1.5, {a}, wall, 60);
        const SurfaceDetail open = detailOf(Carve::engrave, 0.8, {b}, wall, 30, 2.0);
        PlacedModel model;
        model.details = {closed, open};
        const auto fields = ReliefSurface::detailFields(d.project, model, 0.5);
        ASSERT_EQ(fields.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const SurfaceDetail& detail = k == 0 ? closed : open;
            const double cell = fields[k].field->cellSize();
            // A wall of slope height / bevel turns a distance error of one cell into that much height.
            const double slope = wall == Wall::sloped ? detail.height / detail.bevel() : 0;
            int checked = 0;
            for (double y = 0.05; y < 20; y += 0.37)
                for (double x = 0.05; x < 20; x += 0.37) {
                    double dist = polygonDistance({x, y}, shape);
                    if (k == 1) {
                        dist = std::numeric_limits<double>::infinity();
                        // Measures each segment as a two-point polygon, and abs drops the sign,
                        // which has no meaning for a line. Stopping one short of the end keeps the
                        // path open, with no segment from the last point back to the first.
                        for (std::size_t i = 0; i + 1 < line.size(); ++i)
                            dist = std::min(dist, std::abs(polygonDistance({x, y}, {line[i], line[i + 1]})));
                    }
                    const double expected = DetailProfile::offset(dist, k == 1, detail);
                    const double got = fields[k].offset({x, y});
                    // Straight walls step at the edge: only points clear of it compare.
                    const double edge = k == 0 ? std::abs(dist) : std::abs(detail.halfLineWidth() - std::abs(dist));
                    if (wall == Wall::straight && edge < cell) continue;
                    EXPECT_NEAR(got, expected, cell * slope + 1e-9) << x << "," << y << " wall " << int(wall);
                    ++checked;
                }
            // The grid has 54 x 54 = 2916 samples. This guards against the skip above discarding
            // so many of them that the comparison proves little.
            EXPECT_GT(checked, 2000);
        }
    }
}

TEST(ReliefSurface, DetailCellsMarkRaisedAndSunkPixels) {
    Design d;
    const Uuid a = d.addBox(0, 10, 10, 20);   // top-left quarter
    const Uuid b = d.addBox(5, 5, 15, 15);    // the middle
    const Uuid f = d.addModel(flat(4, 4, 1), modelFrame, 10,
                              {detailOf(Carve::emboss, 1, {a}), detailOf(Carve::engrave, 1, {b})});
    const ReliefSurface s(d.project, {f});
    const auto cells = s.entries[0].detailCells();
    ASSERT_TRUE(cells);
    // Pixel centres at 2.5, 7.5, 12.5, 17.5; row 0 at the top.
    const HeightMap::Mask raised{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The middle box takes in the centres 7.5 and 12.5 on both axes, so columns 1 and 2 of rows 1
    // and 2. Pixel 5 lies in both boxes and is marked in both masks.
    const HeightMap::Mask sunk{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(cells->first, raised);
    EXPECT_EQ(cells->second, sunk);

    Design plain;
    const Uuid g = plain.addModel(flat(4, 4, 1), modelFrame, 10);
    EXPECT_FALSE(ReliefSurface(plain.project, {g}).entries[0].detailCells());
}

TEST(ReliefSurface, CompositeMapBakesTheDetailsIn) {
    Design d;
    const Uuid raised = d.addBox(2, 2, 8, 8);
    const Uuid sunk = d.addBox(12, 12, 18, 18);
    HeightMap map = mapOf(10, 10, [](auto c, auto r) { return float(c + r) / 18.f; });
    map.mask = HeightMap::Mask(100, 1);
    (*map.mask)[0] = 0;
    const Uuid f = d.addModel(map, modelFrame, 10,
                              {detailOf(Carve::emboss, 2, {raised}), detailOf(Carve::engrave, 1, {sunk})});
    const ReliefSurface s(d.project, {f});
    const auto [c, depth] = s.compositeMap(0);
    EXPECT_EQ(depth, 13);
    // A map with details is refined to twice its pixels each way, so the 2 mm pixels become 1 mm
    // cells.
    ASSERT_EQ(c.width, 20);
    ASSERT_EQ(c.height, 20);
    ASSERT_TRUE(c.mask);
    // The masked pixel becomes four masked cells of value 0.
    for (int k : {0, 1, 20, 21}) {
        EXPECT_EQ((*c.mask)[k], 0);
        EXPECT_EQ(c.values[k], 0.f);
    }
    EXPECT_EQ((*c.mask)[2], 1);
    // Every other cell holds the surface height at its centre, mapped onto 0…1 over 13 mm.
    for (std::int64_t r = 0; r < 20; ++r)
        for (std::int64_t col = 0; col < 20; ++col) {
            // Masked cells have no surface height to read, so they must be passed over before the
            // dereference below.
            if (!(*c.mask)[r * 20 + col]) continue;
            const Vec2 p{(col + 0.5) * 1.0, 20 - (r + 0.5) * 1.0};
            EXPECT_NEAR(c.values[r * 20 + col], (*s.z(p) + 13) / 13, 1e-6) << col << "," << r;
        }
}

TEST(ReliefSurface, CompositeMapRefinesOnlyUpToAMillionPixels) {
    Design d;
    const Uuid dot = d.addBox(1, 1, 2, 2);
    const Uuid big = d.addModel(flat(1000, 1000, 0.5f), {0, 0, 100, 100}, 5, {detailOf(Carve::emboss, 1, {dot})});
    const Uuid wide = d.addModel(flat(1001, 1000, 0.5f), {0, 0, 100.1, 100}, 5, {detailOf(Carve::emboss, 1, {dot})});
    const Uuid plain = d.addModel(flat(30, 20, 0.25f), {0, 0, 30, 20}, 5);
    const ReliefSurface s(d.project, {big, wide, plain});
    // The first map has exactly 1,000,000 pixels and is still doubled. The second has 1,001,000
    // and keeps its own size.
    const auto a = s.compositeMap(0).first;
    EXPECT_EQ(a.width, 2000);
    EXPECT_EQ(a.height, 2000);
    const auto b = s.compositeMap(1).first;
    EXPECT_EQ(b.width, 1001);
    EXPECT_EQ(b.height, 1000);
    const auto [c, depth] = s.compositeMap(2);
    // Without details the stored map comes back unchanged with its own depth, even though this
    // frame lies under the two others: a composite covers one entry, not the overlapping surface.
    EXPECT_EQ(c, s.entries[2].map);
    EXPECT_EQ(depth, 5);
}

TEST(ReliefSurface, CompositeMapIsTheSameAtAnyWorkerCount) {
    Design d;
    const Uuid ring = d.addPath({{3, 3}, {17, 5}, {12, 18}}, true);
    const Uuid line = d.addPath({{1, 19}, {19, 1}}, false);
    const Uuid f = d.addModel(mapOf(120, 100, [](auto c, auto r) { return float(std::sin(c * 0.1) * std::cos(r * 0.07) * 0.5 + 0.5); }),
                              modelFrame, 8,
                              {detailOf(Carve::emboss, 1, {ring}, Wall::sloped, 50),
                               detailOf(Carve::engrave, 0.5, {line}, Wall::straight, 45, 1.0)});
    const ReliefSurface s(d.project, {f});
    std::optional<HeightMap> first;
    for (int workers : {1, 2, ComputeBudget::activeProcessors()}) {
        const auto map = withWorkers(workers, [&] { return s.compositeMap(0).first; });
        if (!first) first = map;
        // The comparison is exact, not within a tolerance, so a cell's value may not depend on how
        // the work is divided. The first round sets the reference and is compared with itself.
        EXPECT_EQ(map, *first) << workers;
    }
}

TEST(ReliefSurface, DetailedHeightMapUsesTheCompositeOnlyWhenADetailShapes) {
    Design d;
    const Uuid dot = d.addBox(2, 2, 6, 6);
    const HeightMap map = mapOf(8, 8, [](auto c, auto) { return float(c) / 7.f; });
    // Neither detail changes the surface, one having no carve and the other no height, so the
    // model must count as plain: its map stays 8 x 8 and its depth 6.
    d.addModel(map, modelFrame, 6, {detailOf(Carve::none, 2, {dot}), detailOf(Carve::emboss, 0, {dot})});
    const PlacedModel plain = d.project.models->back();
    const auto [m, depth] = plain.detailedHeightMap(d.project);
    EXPECT_EQ(m, plain.heightMap());
    EXPECT_EQ(depth, 6);

    d.project.models.mutate().back().details.push_back(detailOf(Carve::engrave, 1, {dot}));
    // Taken anew because the copy above was made before the engraving was added and does not hold
    // it.
    const PlacedModel detailed = d.project.models->back();
    const auto [c, cdepth] = detailed.detailedHeightMap(d.project);
    const auto expected = ReliefSurface(d.project, {detailed.frameID}).compositeMap(0);
    EXPECT_EQ(c, expected.first);
    EXPECT_EQ(cdepth, 7);
    EXPECT_EQ(c.width, 16);

    // A model whose frame path is gone falls back to the stored heights.
    d.project.paths.assign({});
    // The engraving is still in this copy, but without a frame there is no surface to bake it
    // into, so the plain 8 x 8 map is returned and nothing is thrown.
    EXPECT_EQ(detailed.detailedHeightMap(d.project).first, detailed.heightMap());
}

} // namespace
