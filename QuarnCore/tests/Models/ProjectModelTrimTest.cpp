/*
 * Tests trimming and edge cleaning of models placed in a project. Besides the results, the trim
 * tests check what an edit left alone: a project copy taken beforehand shares list storage with
 * the edited one until a list is rewritten.
 */
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {
namespace {

// A 10 x 10 model without mask framed by (0, 0)–(10, 10), and a toolpath
// cutting its frame.
struct Fixture {
    Project project = Project::newJob();
    Uuid modelID = Uuid::random();
    Uuid frameID = Uuid::random();

    // frameID ties the three lists together: it is the path's id, the model's frame and the
    // toolpath's only path. The 10 x 10 samples fill a 10 x 10 frame, so a cell is one unit wide.
    Fixture() {
        const HeightMap map(10, 10, std::vector<float>(100, 0.5f));
        project.paths = std::vector<VectorPath>{
            VectorPath(frameID, std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true)};
        project.models = std::vector<PlacedModel>{PlacedModel(modelID, frameID, *map.pngData(), 4, "tile")};
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.pathIDs = {frameID};
        project.toolpaths = std::vector<ToolpathSpec>{spec};
    }
};

TEST(ProjectModelTrim, AnEditThatChangesNothingKeepsTheListsShared) {
    Fixture f;
    const Project before = f.project;
    EXPECT_TRUE(f.project.trimModels(std::vector<Vec2>{{20, 20}, {30, 20}, {30, 30}}).empty());
    EXPECT_TRUE(f.project.trimModels(before).empty());
    EXPECT_TRUE(f.project.paths.sharesStorageWith(before.paths));
    EXPECT_TRUE(f.project.models.sharesStorageWith(before.models));
    EXPECT_TRUE(f.project.toolpaths.sharesStorageWith(before.toolpaths));
}

TEST(ProjectModelTrim, TrimmingALoopRewritesModelAndFrameOnly) {
    // The trim loop overshoots the frame on three sides, so the only cut through the model is at x
    // = 5, leaving 5 of its 10 columns.
    Fixture f;
    const Project before = f.project;
    // The left half of the model goes.
    EXPECT_EQ(f.project.trimModels(std::vector<Vec2>{{-1, -1}, {5, -1}, {5, 11}, {-1, 11}}),
              std::vector<Uuid>{f.modelID});
    EXPECT_EQ(f.project.paths->front().points(), (std::vector<Vec2>{{5, 0}, {10, 0}, {10, 10}, {5, 10}}));
    EXPECT_EQ(f.project.models->front().heightMap().width, 5);
    // The toolpath names the frame by id, and the trimmed frame keeps that id, so this list needs
    // no rewrite.
    EXPECT_TRUE(f.project.toolpaths.sharesStorageWith(before.toolpaths));
    EXPECT_EQ(f.project.modelFramePathIDs(), (std::unordered_set<Uuid>{f.frameID}));
}

TEST(ProjectModelTrim, CleaningEdgesOfAFullModelRoundsItsCorners) {
    Fixture f;
    const std::optional<double> removed = f.project.cleanModelEdges(f.modelID, 1.0);
    ASSERT_TRUE(removed);
    // The result is a share of the model: 4 of 100 cells, one per corner, is 0.04.
    EXPECT_NEAR(*removed, 0.04, 1e-12);
    EXPECT_FALSE(f.project.models->front().heightMap().isCovered(0, 0));
    EXPECT_FALSE(f.project.cleanModelEdges(Uuid::random(), 1.0));
}

} // namespace
} // namespace quarn
