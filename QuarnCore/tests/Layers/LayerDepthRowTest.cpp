/*
 * Checks what a project reports about layer depths: where a depth comes from, why a row is
 * unavailable, when it is too deep and how layers sort by depth. Each test builds its own project
 * with millimetreJob, replaces the layer list and ties paths to layers by id through addPath. Rows
 * come back in layer order, so the tests pick them by layer position.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Layers/LayerDepthRow.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

Project millimetreJob(double thickness = 18) {
    Project p;
    p.job.units = Units::millimeters;
    p.job.thickness = thickness;
    return p;
}

Layer layer(std::string name, std::optional<double> cutDepth = std::nullopt) {
    Layer l(Uuid::random(), std::move(name), "#000000");
    l.cutDepth = cutDepth;
    return l;
}

void addPath(Project& p, std::optional<Uuid> layerID) {
    VectorPath v(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 1}}, false);
    v.layerID = layerID;
    p.paths.push_back(v);
}

TEST(LayerDepthRow, DepthComesFromTheCutDepthOrTheName) {
    struct Case {
        std::optional<double> cutDepth;
        std::optional<double> depth;
        std::optional<std::string> reason;
    };
    // A stored 0 is not the same as no value: without a cut depth the name gives 6, a stored 0
    // overrides the name and leaves no depth, and a stored 4 wins over the 6.
    for (const Case& c : {Case{std::nullopt, 6, std::nullopt}, Case{0.0, std::nullopt, "depth cleared"},
                          Case{4.0, 4, std::nullopt}}) {
        Project p = millimetreJob();
        p.layers = std::vector<Layer>{layer("Pocket 6mm", c.cutDepth)};
        addPath(p, std::nullopt);
        const auto rows = p.layerDepthRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].depth, c.depth);
        EXPECT_EQ(rows[0].unavailableReason(), c.reason);
        EXPECT_EQ(rows[0].available(), !c.reason);
    }
}

TEST(LayerDepthRow, ReasonsTakeTheFirstThatApplies) {
    struct Case {
        const char* name;
        bool output, locked, withVector;
        std::optional<std::string> reason;
    };
    // The rows fail several conditions at once, so the reason reported reveals the order of the
    // checks: depth, output, lock, vectors. The first row fails all four and reports the missing
    // depth.
    for (const Case& c : {Case{"Engrave", false, true, false, "no depth in the name"},
                          Case{"Pocket 3mm", false, true, false, "output is off"},
                          Case{"Pocket 3mm", true, true, false, "locked"},
                          Case{"Pocket 3mm", true, false, false, "no vectors"},
                          Case{"Pocket 3mm", true, false, true, std::nullopt}}) {
        Project p = millimetreJob();
        Layer l = layer(c.name);
        l.output = c.output;
        l.locked = c.locked;
        p.layers = std::vector<Layer>{layer("first"), l};
        if (c.withVector) addPath(p, l.id);
        EXPECT_EQ(p.layerDepthRows()[1].unavailableReason(), c.reason) << c.name << c.output << c.locked;
    }
}

TEST(LayerDepthRow, TooDeepOnlyPastTheThicknessAndNeverUnavailable) {
    Project p = millimetreJob(18);
    // The comparison is strict: 18 in 18 mm material still fits, while 18.00001 is flagged yet
    // stays available.
    p.layers = std::vector<Layer>{layer("a", 18), layer("b", 18.00001)};
    addPath(p, (*p.layers)[0].id);
    addPath(p, (*p.layers)[1].id);
    const auto rows = p.layerDepthRows();
    EXPECT_FALSE(rows[0].tooDeep);
    EXPECT_TRUE(rows[1].tooDeep);
    EXPECT_TRUE(rows[1].available());
}

TEST(LayerDepthRow, PathsOfDeletedLayersCountOnTheFirst) {
    Project p = millimetreJob();
    p.layers = std::vector<Layer>{layer("first"), layer("second")};
    addPath(p, std::nullopt);
    addPath(p, Uuid::random());
    addPath(p, (*p.layers)[1].id);
    const auto rows = p.layerDepthRows();
    EXPECT_EQ(rows[0].shapeCount, 2);
    EXPECT_EQ(rows[1].shapeCount, 1);
    EXPECT_TRUE(millimetreJob().layerDepthRows().size() == 1);
}

TEST(LayerDepthRow, InchJobsReadBareZDepthsInInches) {
    Project p = millimetreJob(100);
    p.job.units = Units::inches;
    // The bare 1 is read in the job's units, but the row's depth is in millimetres, hence 25.4.
    p.layers = std::vector<Layer>{layer("z=1")};
    EXPECT_NEAR(*p.layerDepthRows()[0].depth, 25.4, 1e-12);
}

TEST(LayerDepthRow, LayersByDepthIsStableAndDropsLayersWithoutDepth) {
    Project p = millimetreJob();
    // Both sixes have the same depth, so they must keep their given order after the three.
    const std::vector<Layer> given{layer("six", 6), layer("three", 3), layer("six again", 6), layer("none")};
    const auto ordered = p.layersByDepth(given);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].layer.name, "three");
    EXPECT_EQ(ordered[1].layer.name, "six");
    EXPECT_EQ(ordered[2].layer.name, "six again");
    EXPECT_EQ(ordered[2].depth, 6);
}

TEST(LayerDepthRow, HasLayerDepthsNeedsAnOutputtingLayer) {
    Project p = millimetreJob();
    p.layers = std::vector<Layer>{layer("Engrave"), layer("Pocket 3mm")};
    EXPECT_TRUE(p.hasLayerDepths());
    // Engrave still has its output on but states no depth, so no layer is left that counts.
    p.layers.mutate()[1].output = false;
    EXPECT_FALSE(p.hasLayerDepths());
}

} // namespace
