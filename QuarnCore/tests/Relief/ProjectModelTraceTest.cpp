/*
 * Checks how a Project turns a placed relief model into vector paths, by height contours
 * (tracedLevelPaths) and by ridges, valleys and shapes (tracedDetailPaths). Fixtures build a small
 * height map, store it as PNG bytes in a model and tie that model to a rectangular frame path by
 * id. The traced functions return paths without altering the project, while traceModelDetail
 * appends them and returns their ids. A missing model or frame or a flat frame yields an empty
 * result, but unreadable height data throws. The last test feeds a hand-made trace result straight
 * into pathsFromTrace.
 */
#include <gtest/gtest.h>

#include <functional>

#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/ReliefTrace.h"

using namespace quarn;

namespace {

// A 20 x 20 map, 2 deep, with a raised ring: a plateau of 1 with a lower
// centre, in a 100 x 50 frame.
struct TraceFixture {
    // Declaration order matters here: frame is initialised with existingGroup, and project with
    // frame, so both must already exist when they are used.
    Uuid existingGroup = Uuid::random();
    VectorPath frame{Uuid::random(), std::vector<Vec2>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true, existingGroup};
    Project project{Project::defaultJob(), {frame}};
    Uuid id = Uuid::random();

    TraceFixture() {
        // Rows and columns 4 to 15 are raised to 1 and the block from 8 to 11 inside them is
        // lowered to 0.2; the rest stays 0. With a depth of 2 that makes heights of 2, 0.4 and 0.
        std::vector<float> v(400, 0.f);
        for (int r = 4; r < 16; ++r)
            for (int c = 4; c < 16; ++c) v[static_cast<std::size_t>(r * 20 + c)] = (r >= 8 && r < 12 && c >= 8 && c < 12) ? 0.2f : 1.f;
        project.models = std::vector<PlacedModel>{
            PlacedModel(id, frame.id, HeightMap(20, 20, v).pngData().value(), 2, "ring")};
    }
};

TEST(ProjectModelTrace, LevelLoopsBecomeFittedPathsOfOneNewGroup) {
    TraceFixture f;
    const auto paths = f.project.tracedLevelPaths(f.id, {1, true, 0});
    // A level of 1 lies between the plateau at 2 and both its surroundings at 0 and its centre at
    // 0.4, so it is crossed twice: once round the outside and once round the hollow.
    ASSERT_EQ(paths.size(), 2u);
    for (const VectorPath& p : paths) {
        EXPECT_TRUE(p.closed());
        EXPECT_FALSE(p.layerID);
        ASSERT_TRUE(p.groupID);
        EXPECT_EQ(p.groupID, paths[0].groupID);
        // The traced paths must not join the group the frame already belongs to, or they would be
        // handled together with it.
        EXPECT_NE(*p.groupID, f.existingGroup);
        EXPECT_GE(p.points().size(), 4u);
    }
    // The outer edge lies halfway between the plateau's edge cells and their
    // neighbours, x 20..80, y 10..40, give or take the fitting tolerance of
    // half the smaller cell side (2.5 mm).
    const Rect2 outer = paths[0].bounds().width() > paths[1].bounds().width() ? paths[0].bounds() : paths[1].bounds();
    // Cells are 100 / 20 = 5 mm wide and 50 / 20 = 2.5 mm high, so the plateau from cell 4 up to
    // cell 16 runs from 20 to 80 across and from 10 to 40 up.
    EXPECT_NEAR(outer.minX, 20, 1.25 + 1e-9);
    EXPECT_NEAR(outer.maxX, 80, 1.25 + 1e-9);
    EXPECT_NEAR(outer.minY, 10, 1.25 + 1e-9);
    EXPECT_NEAR(outer.maxY, 40, 1.25 + 1e-9);
    EXPECT_EQ(f.project.paths.size(), 1u) << "tracing adds nothing by itself";

    // A second call makes another group.
    const auto again = f.project.tracedLevelPaths(f.id, {1, true, 0});
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again[0].groupID, paths[0].groupID);
}

TEST(ProjectModelTrace, MissingPiecesGiveNothingAndDamagedHeightsThrow) {
    TraceFixture f;
    EXPECT_TRUE(f.project.tracedLevelPaths(Uuid::random(), {1, true, 0}).empty());

    TraceFixture flat;
    // All four corners have y = 0, so the frame has width but no height to map the relief onto.
    flat.project.paths.mutableAt(0).setPoints({{0, 0}, {100, 0}, {100, 0}, {0, 0}});
    EXPECT_TRUE(flat.project.tracedLevelPaths(flat.id, {1, true, 0}).empty());

    TraceFixture gone;
    // The model stays in the project, but the frame id it refers to no longer matches a path.
    gone.project.paths.eraseIf([](const VectorPath&) { return true; });
    EXPECT_TRUE(gone.project.tracedLevelPaths(gone.id, {1, true, 0}).empty());

    TraceFixture damaged;
    // Three bytes cannot be a PNG. This is reported as an error, so damaged data is not mistaken
    // for a model with nothing to trace.
    damaged.project.models.mutate()[0].heights = PlacedModel::Bytes{1, 2, 3};
    EXPECT_THROW(damaged.project.tracedLevelPaths(damaged.id, {1, true, 0}), HeightMap::ImportError);
}

} // namespace

namespace {

// A 200 x 200 map, 5 deep, in a 100 x 50 frame (cells 0.5 x 0.25 mm): a thin
// raised line across the upper half, a thin groove across the lower half and
// a raised disc in the middle.
struct DetailTraceFixture {
    Uuid existingGroup = Uuid::random();
    VectorPath frame{Uuid::random(), std::vector<Vec2>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true, existingGroup};
    Project project{Project::defaultJob(), {frame}};
    Uuid id = Uuid::random();
    HeightMap map;

    DetailTraceFixture() {
        // With a depth of 5 the ground is at 2.5, the line at 3.0, the groove at 2.0 and the disc
        // at 3.5. The disc covers rows 70 to 130, so it touches neither the line (40 to 43) nor
        // the groove (156 to 159).
        std::vector<float> v(200 * 200, 0.5f);
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 200; ++c) {
                float& x = v[static_cast<std::size_t>(r * 200 + c)];
                if ((r >= 40 && r < 44) && c >= 20 && c < 180) x = 0.6f;
                if ((r >= 156 && r < 160) && c >= 20 && c < 180) x = 0.4f;
                if ((c - 100) * (c - 100) + (r - 100) * (r - 100) <= 30 * 30) x = 0.7f;
            }
        map = HeightMap(200, 200, v);
        project.models = std::vector<PlacedModel>{PlacedModel(id, frame.id, map.pngData().value(), 5, "detail")};
    }
};

// Reduces paths to their points, because ids and groups are new on each trace and would make whole
// paths compare unequal.
std::vector<std::vector<Vec2>> pointsOf(const std::vector<VectorPath>& paths) {
    std::vector<std::vector<Vec2>> out;
    for (const VectorPath& p : paths) out.push_back(p.points());
    return out;
}

TEST(ProjectModelTrace, DetailPathsFollowTheTraceInOrderInOneNewGroup) {
    DetailTraceFixture f;
    const ReliefTrace::Options options;
    const auto paths = f.project.tracedDetailPaths(f.id, options);
    // The map as the project stores it: 16-bit heights.
    const auto result = ReliefTrace::trace(f.project.models->at(0).heightMap(), Rect2{0, 0, 100, 50}, 5, options);
    ASSERT_EQ(result.ridges.size(), 1u);
    ASSERT_EQ(result.valleys.size(), 1u);
    ASSERT_FALSE(result.shapes.empty());
    ASSERT_EQ(paths.size(), 2 + result.shapes.size());
    // Row 0 is at the top of the frame while y grows upwards. The line's middle is at row 42,
    // giving 50 - 10.5 = 39.5; the groove's, at row 158, gives 10.5.
    EXPECT_NEAR(paths[0].bounds().center().y, 50 - 42 * 0.25, 0.25) << "the ridge comes first";
    EXPECT_NEAR(paths[1].bounds().center().y, 50 - 158 * 0.25, 0.25) << "then the valley";
    EXPECT_FALSE(paths[0].closed());
    for (std::size_t i = 2; i < paths.size(); ++i) EXPECT_TRUE(paths[i].closed());
    for (const VectorPath& p : paths) {
        EXPECT_EQ(p.groupID, paths[0].groupID);
        EXPECT_NE(p.groupID, f.existingGroup);
        EXPECT_FALSE(p.layerID);
    }
    EXPECT_EQ(f.project.paths.size(), 1u) << "tracing adds nothing by itself";

    const auto before = pointsOf(paths);
    const std::vector<Uuid> ids = f.project.traceModelDetail(f.id, options);
    // The frame keeps index 0 and the traced paths follow it, so ids[i] belongs to paths[i + 1].
    ASSERT_EQ(f.project.paths.size(), 1 + ids.size());
    std::vector<VectorPath> added;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(f.project.paths[i + 1].id, ids[i]);
        added.push_back(f.project.paths[i + 1]);
    }
    // The call that adds paths must produce the same geometry, in the same order, as the one that
    // only returns them.
    EXPECT_EQ(pointsOf(added), before);
}

TEST(ProjectModelTrace, LevelPathsAreFittedToHalfTheSmallerCellSide) {
    // 100 / 200 = 0.5 mm across, 50 / 200 = 0.25 mm up: a tolerance of 0.125 mm.
    DetailTraceFixture f;
    // A level of 3.25 passes above the raised line at 3.0 and below the disc at 3.5, so the disc
    // is the one thing it cuts.
    const ReliefTrace::LevelOptions options{3.25, true, 0};
    const auto paths = f.project.tracedLevelPaths(f.id, options);
    const auto loops = ReliefTrace::contours(f.project.models->at(0).heightMap(), 5, options, Rect2{0, 0, 100, 50}, 0);
    ASSERT_EQ(loops.size(), 1u) << "the disc";
    ASSERT_EQ(paths.size(), 1u);
    // Fits the same raw loop at the expected tolerance and at twice that. If the two curves were
    // equal, the final comparison could not show which tolerance the project used.
    const PathCurve fine = CurveFitter::fit(loops[0], true, 0.125, 40), coarse = CurveFitter::fit(loops[0], true, 0.25, 40);
    ASSERT_NE(fine, coarse) << "the fixture tells the two tolerances apart";
    ASSERT_TRUE(paths[0].curve());
    EXPECT_EQ(*paths[0].curve(), fine);
}

TEST(ProjectModelTrace, DetailTracingOfMissingPiecesChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(DetailTraceFixture&)> spoil;
    };
    // Damaged heights are left out of this table because they throw, whereas these cases return
    // empty lists.
    const Case cases[] = {
        {"unknown model", [](DetailTraceFixture& f) { f.id = Uuid::random(); }},
        {"frame deleted", [](DetailTraceFixture& f) { f.project.paths.eraseIf([](const VectorPath&) { return true; }); }},
        {"flat frame", [](DetailTraceFixture& f) { f.project.paths.mutableAt(0).setPoints({{0, 0}, {100, 0}, {100, 0}, {0, 0}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetailTraceFixture f;
        c.spoil(f);
        const auto before = f.project.paths.size();
        EXPECT_TRUE(f.project.tracedDetailPaths(f.id, {}).empty());
        EXPECT_TRUE(f.project.traceModelDetail(f.id, {}).empty());
        EXPECT_EQ(f.project.paths.size(), before);
    }

    DetailTraceFixture damaged;
    damaged.project.models.mutate()[0].heights = PlacedModel::Bytes{1, 2, 3};
    EXPECT_THROW(damaged.project.tracedDetailPaths(damaged.id, {}), HeightMap::ImportError);
    // The exception must come before anything is appended, which the path count of 1 afterwards
    // confirms.
    EXPECT_THROW(damaged.project.traceModelDetail(damaged.id, {}), HeightMap::ImportError);
    EXPECT_EQ(damaged.project.paths.size(), 1u);
}

TEST(ProjectModelTrace, TracedPointListsBecomePaths) {
    // Built by hand so that each list length and closing case occurs exactly where wanted, without
    // depending on what tracing a map would find.
    ReliefTrace::Result r;
    r.ridges = {
        {{0, 0}, {4, 0}, {0, 3}, {0, 0}},  // ends meet: a closed triangle
        {{0, 10}, {1, 10.3}, {2, 10}},     // three open points on an arc
        {{0, 20}, {5, 20}},                // a straight segment
        {{9, 9}},                          // too short
    };
    r.valleys = {{{0, 30}, {1, 30.3}, {2, 30.4}, {3, 30.3}}};
    r.shapes = {{{0, 40}, {3, 40}, {0, 42}}, {{5, 5}, {6, 6}}};
    const Uuid group = Uuid::random();
    const auto paths = Project::pathsFromTrace(r, group, 0.125);
    // Three of the four ridges, the one valley and one of the two shapes survive, in that order: 3
    // + 1 + 1 = 5. The indices below rely on it.
    ASSERT_EQ(paths.size(), 5u) << "the 1-point line and the 2-point shape are skipped";
    for (const VectorPath& p : paths) {
        EXPECT_EQ(p.groupID, group);
        EXPECT_FALSE(p.layerID);
    }

    EXPECT_TRUE(paths[0].closed());
    // The fourth point repeats the first; it marks the path as closed and is then dropped.
    EXPECT_EQ(paths[0].points(), (std::vector<Vec2>{{0, 0}, {4, 0}, {0, 3}}));
    EXPECT_FALSE(paths[0].curve()) << "three points are too few to fit a closed path";

    EXPECT_FALSE(paths[1].closed());
    EXPECT_TRUE(paths[1].curve()) << "three open points are fitted";

    EXPECT_FALSE(paths[2].closed());
    EXPECT_FALSE(paths[2].curve());
    EXPECT_EQ(paths[2].points(), (std::vector<Vec2>{{0, 20}, {5, 20}}));

    EXPECT_FALSE(paths[3].closed()) << "the valley follows the ridges";
    // The valley's lowest points are its two ends at y = 30, so this bound identifies it among the
    // five paths.
    EXPECT_NEAR(paths[3].bounds().minY, 30, 1e-9);

    EXPECT_TRUE(paths[4].closed());
    EXPECT_FALSE(paths[4].curve());
    // A shape is closed by its kind, without its list having to repeat the first point, so its
    // three points pass through unchanged.
    EXPECT_EQ(paths[4].points(), r.shapes[0]);
}

} // namespace
