#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

// A 40 mm wide frame, grouped with a second path, and a model in it.
struct ModelFixture {
    Uuid group = Uuid::random();
    VectorPath frame{Uuid::random(), std::vector<Vec2>{{0, 0}, {40, 0}, {40, 20}, {0, 20}}, true, group};
    VectorPath member{Uuid::random(), std::vector<Vec2>{{5, 5}, {6, 6}}, false, group};
    VectorPath stranger{Uuid::random(), std::vector<Vec2>{{50, 5}, {60, 6}}, false};
    Project project{Project::defaultJob(), {frame, member, stranger}};

    explicit ModelFixture(double depth, std::optional<double> ratio = std::nullopt) {
        project.job.thickness = 20;
        const auto png = HeightMap(1, 1, {0.f}).pngData().value();
        project.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frame.id, png, depth, "m", false, ratio)};
    }
    ToolpathSpec spec(std::vector<Uuid> ids, double cutDepth) const {
        ToolpathSpec s;
        s.pathIDs = std::move(ids);
        s.startDepth = 1;
        s.cutDepth = cutDepth;
        return s;
    }
};

TEST(ProjectModels, RepairMendsOnlyImpossibleDepths) {
    struct Case {
        const char* name;
        double depth;
        std::optional<double> ratio;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"possible depth stays", 12, std::nullopt, 12},
        {"zero uses the fallback", 0, std::nullopt, 6},
        {"NaN uses the fallback", nan, std::nullopt, 6},
        {"above the ceiling", 2001, std::nullopt, 6},
        {"ratio of the frame width", -1, 0.25, 10},
        {"ratio too small floors at 0.1", -1, 0.0001, 0.1},
        {"ratio giving a ceiling-breaking depth", -1, 1e6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f(c.depth, c.ratio);
        const auto repaired = f.project.repairModelDepths();
        EXPECT_EQ(repaired.size(), c.expected == c.depth ? 0u : 1u);
        EXPECT_DOUBLE_EQ(f.project.models->front().depth, c.expected);
    }
}

TEST(ProjectModels, RepairRepointsToolpathsCuttingOnlyTheModel) {
    ModelFixture f(nan(""));
    f.project.toolpaths = std::vector<ToolpathSpec>{
        f.spec({f.frame.id, f.member.id}, 50), // the model and its group: follows
        f.spec({f.frame.id, f.stranger.id}, 50), // also cuts another path: kept
        f.spec({f.frame.id}, 19),                // within the material: kept
    };
    f.project.repairModelDepths();
    EXPECT_EQ(f.project.toolpaths->at(0).startDepth, 0);
    EXPECT_EQ(f.project.toolpaths->at(0).cutDepth, 6);
    EXPECT_EQ(f.project.toolpaths->at(1).cutDepth, 50);
    EXPECT_EQ(f.project.toolpaths->at(2).cutDepth, 19);
}

TEST(ProjectModels, LockingClearsAndUnlockingRecordsTheRatio) {
    ModelFixture f(8, 0.5);
    const Uuid id = f.project.models->front().id;
    f.project.setModelProportionsLocked(id, true);
    EXPECT_TRUE(f.project.models->front().lockProportions);
    EXPECT_FALSE(f.project.models->front().lockedDepthPerWidth);
    f.project.setModelProportionsLocked(id, false);
    EXPECT_EQ(f.project.models->front().lockedDepthPerWidth, 0.2);

    // Without a frame the earlier ratio is left alone.
    f.project.models.mutate().front().lockedDepthPerWidth = 0.7;
    f.project.paths.eraseIf([&](const VectorPath& p) { return p.id == f.frame.id; });
    f.project.setModelProportionsLocked(id, false);
    EXPECT_EQ(f.project.models->front().lockedDepthPerWidth, 0.7);

    const Project before = f.project;
    f.project.setModelProportionsLocked(Uuid::random(), true);
    EXPECT_EQ(f.project, before);
}

TEST(ProjectModels, DetailPathsByIdOrGroup) {
    ModelFixture f(8);
    SurfaceDetail byGroup, byID, orphan;
    byGroup.groupID = f.group;
    byID.pathIDs = {f.stranger.id, Uuid::random()};
    orphan.pathIDs = {Uuid::random()};
    EXPECT_EQ(f.project.detailPaths(byGroup).size(), 2u);
    EXPECT_EQ(f.project.detailPaths(byID).size(), 1u);
    EXPECT_TRUE(f.project.detailPaths(orphan).empty());
    f.project.models.mutate().front().details = {orphan, byGroup, byID};
    f.project.pruneDetails();
    EXPECT_EQ(f.project.models->front().details, (std::vector<SurfaceDetail>{byGroup, byID}));
}

} // namespace
