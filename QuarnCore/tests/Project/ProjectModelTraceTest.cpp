#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

// A 20 x 20 map, 2 deep, with a raised ring: a plateau of 1 with a lower
// centre, in a 100 x 50 frame.
struct TraceFixture {
    Uuid existingGroup = Uuid::random();
    VectorPath frame{Uuid::random(), std::vector<Vec2>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true, existingGroup};
    Project project{Project::defaultJob(), {frame}};
    Uuid id = Uuid::random();

    TraceFixture() {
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
    ASSERT_EQ(paths.size(), 2u);
    for (const VectorPath& p : paths) {
        EXPECT_TRUE(p.closed());
        EXPECT_FALSE(p.layerID);
        ASSERT_TRUE(p.groupID);
        EXPECT_EQ(p.groupID, paths[0].groupID);
        EXPECT_NE(*p.groupID, f.existingGroup);
        EXPECT_GE(p.points().size(), 4u);
    }
    // The outer edge lies halfway between the plateau's edge cells and their
    // neighbours, x 20..80, y 10..40, give or take the fitting tolerance of
    // half the smaller cell side (2.5 mm).
    const Rect2 outer = paths[0].bounds().width() > paths[1].bounds().width() ? paths[0].bounds() : paths[1].bounds();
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
    flat.project.paths.mutableAt(0).setPoints({{0, 0}, {100, 0}, {100, 0}, {0, 0}});
    EXPECT_TRUE(flat.project.tracedLevelPaths(flat.id, {1, true, 0}).empty());

    TraceFixture gone;
    gone.project.paths.eraseIf([](const VectorPath&) { return true; });
    EXPECT_TRUE(gone.project.tracedLevelPaths(gone.id, {1, true, 0}).empty());

    TraceFixture damaged;
    damaged.project.models.mutate()[0].heights = PlacedModel::Bytes{1, 2, 3};
    EXPECT_THROW(damaged.project.tracedLevelPaths(damaged.id, {1, true, 0}), HeightMap::ImportError);
}

} // namespace
