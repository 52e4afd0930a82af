/*
 * Exercises the project's layer edits: deleting, moving, reordering, merging and filling the layer
 * list, and moving vectors between layers. The rule behind most checks is that a path without a
 * valid layer id belongs to whichever layer stands first, so an edit that changes the first layer
 * can change membership without touching a path. The tests therefore compare the id a path stores
 * with the layer it resolves to. Where an edit must do nothing, they compare the whole project
 * with a copy taken before.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

// A document with layers A (first), B and C. Paths: 0 without a layer id and
// 1 with a dangling one (both implicitly on A), 2 on A, 3 on B, 4 on C.
struct ThreeLayers : ::testing::Test {
    Project p;
    Uuid a, b, c;
    // Path ids in the order of p.paths, so path[i] and p.paths[i] name the same path while no path
    // is removed or moved.
    std::vector<Uuid> path;

    void SetUp() override {
        // A new project already holds one layer, which becomes A; addLayer appends B and C behind
        // it.
        p.layers.mutate().front().name = "A";
        a = p.firstLayerID();
        b = p.addLayer(std::string("B"));
        c = p.addLayer(std::string("C"));
        for (std::optional<Uuid> layer : {std::optional<Uuid>(), std::optional<Uuid>(Uuid::random()),
                                          std::optional<Uuid>(a), std::optional<Uuid>(b), std::optional<Uuid>(c)}) {
            VectorPath v(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 0}}, false);
            v.layerID = layer;
            path.push_back(v.id);
            p.paths.push_back(v);
        }
    }
    // Gives the id as stored, which may be empty or dangling; p.layerID gives the layer it
    // resolves to.
    std::optional<Uuid> storedLayer(std::size_t i) const { return p.paths[i].layerID; }
    // The reference points into the toolpath list and may dangle once another toolpath is added,
    // so callers copy the id first.
    ToolpathSpec& addToolpath(std::optional<Uuid> layer, std::vector<Uuid> pathIDs, bool fromLayer = false) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.layerID = layer;
        s.pathIDs = std::move(pathIDs);
        s.fromLayer = fromLayer;
        p.toolpaths.mutate().push_back(s);
        return p.toolpaths.mutate().back();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Layer& l : *p.layers) out.push_back(l.name);
        return out;
    }
};

TEST_F(ThreeLayers, LookupsFollowTheMembershipRule) {
    EXPECT_EQ(p.pathIDsOnLayer(a), (std::vector<Uuid>{path[0], path[1], path[2]}));
    EXPECT_EQ(p.layer(p.paths[1])->id, a);
    EXPECT_EQ(p.layer(c)->name, "C");
    EXPECT_EQ(p.layer(Uuid::random()), nullptr);
    EXPECT_EQ(p.commonLayer({path[1], path[2]})->id, a);
    EXPECT_EQ(p.commonLayer({path[2], path[3]}), nullptr);
    EXPECT_EQ(p.commonLayer({}), nullptr);
    EXPECT_TRUE(p.unselectablePathIDs().empty());
    p.layers.mutate()[2].visible = false;
    // C holds path 4 alone, so hiding it blocks that one path.
    EXPECT_EQ(p.unselectablePathIDs(), (Project::IDSet{path[4]}));
    EXPECT_FALSE(p.isVisible(p.paths[4]));
}

TEST_F(ThreeLayers, DeletingALaterLayerStampsTheFirstAndRehomesItsMembers) {
    ToolpathSpec& onB = addToolpath(b, {path[3]}, true);
    const Uuid onBID = onB.id;
    const Uuid spanning = addToolpath(std::nullopt, {path[2], path[4]}).id; // paths on A and C: no common layer
    const Uuid followsC = addToolpath(std::nullopt, {path[4]}).id;          // follows its path

    p.deleteLayer(b);

    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    // Stamping wrote A into the implicit members before B went.
    EXPECT_EQ(storedLayer(0), a);
    EXPECT_EQ(storedLayer(1), a);
    EXPECT_EQ(storedLayer(3), std::nullopt); // B's path lost its id: now on A
    EXPECT_EQ(p.layerID(p.paths[3]), a);
    for (const ToolpathSpec& s : *p.toolpaths) {
        if (s.id == onBID) {
            // The toolpath stored on B moves to A together with its path, and it no longer counts
            // as made from a layer.
            EXPECT_EQ(s.layerID, a);
            EXPECT_FALSE(s.fromLayer);
        }
        if (s.id == spanning) {
            // With paths on both A and C it has no common layer, so the first layer's id is
            // written into it.
            EXPECT_EQ(s.layerID, a);
        }
        if (s.id == followsC) {
            // Its one path still leads to C, so no id needs storing.
            EXPECT_EQ(s.layerID, std::nullopt);
        }
    }
}

TEST_F(ThreeLayers, DeletingTheFirstLayerMovesAllItsPathsToTheNewFirst) {
    ToolpathSpec& onA = addToolpath(a, {path[2]}, true);
    const Uuid onAID = onA.id;
    p.deleteLayer(a);
    EXPECT_EQ(p.firstLayerID(), b);
    // Path 3 was on B already. The other three have no id, a dangling id or the id of the deleted
    // A, so all of them fall to the new first layer.
    EXPECT_EQ(p.pathIDsOnLayer(b), (std::vector<Uuid>{path[0], path[1], path[2], path[3]}));
    EXPECT_EQ(storedLayer(0), std::nullopt); // no stamping when the first layer itself goes
    EXPECT_EQ(p.toolpaths->front().id, onAID);
    EXPECT_EQ(p.toolpaths->front().layerID, b);
    EXPECT_FALSE(p.toolpaths->front().fromLayer);
}

TEST_F(ThreeLayers, DeletingNothingOrTheLastLayerChangesNothing) {
    const Project before = p;
    p.deleteLayer(Uuid::random());
    EXPECT_EQ(p, before);

    Project single;
    const Project singleBefore = single;
    // A project keeps at least one layer, so deleting its sole layer is ignored.
    single.deleteLayer(single.firstLayerID());
    EXPECT_EQ(single, singleBefore);
}

TEST_F(ThreeLayers, MovingALayerClampsTheTargetAndStampsWhenTheFirstChanges) {
    p.addLayer(std::string("D"));
    // 99 is clamped to the last place: taking B out of A, B, C, D and putting it at the end gives
    // A, C, D, B.
    p.moveLayer(1, 99);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "D", "B"}));
    EXPECT_EQ(storedLayer(0), std::nullopt); // the first layer stayed first: no stamping

    // -5 is clamped to 0, so D becomes first. Without stamping, paths 0 and 1 would silently pass
    // from A to D.
    p.moveLayer(2, -5);
    EXPECT_EQ(names(), (std::vector<std::string>{"D", "A", "C", "B"}));
    EXPECT_EQ(storedLayer(0), a); // the old first layer keeps its implicit members
    EXPECT_EQ(p.pathIDsOnLayer(a), (std::vector<Uuid>{path[0], path[1], path[2]}));

    const Project before = p;
    // The sources -1 and 4 lie outside the four layers and are ignored. Moving 3 to 3, or to 10
    // clamped to 3, leaves the layer where it is.
    for (auto [from, to] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{3, 3}, std::pair{3, 10}}) p.moveLayer(from, to);
    EXPECT_EQ(p, before);
}

TEST(LayerEdits, ReorderFitsThePriorityBetweenTheNewNeighbours) {
    struct Case {
        std::int64_t before, after; // neighbour priorities
        std::int64_t expected;
    };
    // The moved layer comes with priority 5, which is held within its neighbours' range: 1 to 2
    // lowers it to 2, 3 to 7 keeps it, and 7 to 9 raises it to 7.
    for (const Case& k : {Case{1, 2, 2}, Case{3, 7, 5}, Case{7, 9, 7}}) {
        Project p;
        p.layers.mutate().front().priority = k.before;
        p.addLayer();
        p.layers.mutate().back().priority = k.after;
        p.addLayer(std::string("moved"));
        p.layers.mutate().back().priority = 5;
        p.reorderLayer(2, 1);
        ASSERT_EQ((*p.layers)[1].name, "moved");
        EXPECT_EQ((*p.layers)[1].priority, k.expected) << k.before << ".." << k.after;
    }
}

TEST_F(ThreeLayers, MovingVectorsNeedsAnExistingLayerButTakesALockedOne) {
    const Project before = p;
    // An unknown target is refused outright; the paths are not sent to the first layer.
    p.moveVectors({path[0], path[3]}, Uuid::random());
    EXPECT_EQ(p, before);
    p.layers.mutate()[2].locked = true;
    p.moveVectors({path[0], path[3]}, c);
    // The ids come back in the order of p.paths.
    EXPECT_EQ(p.pathIDsOnLayer(c), (std::vector<Uuid>{path[0], path[3], path[4]}));
    EXPECT_EQ(storedLayer(1), before.paths[1].layerID); // others untouched
}

TEST_F(ThreeLayers, MergingMatchesNamesIgnoringCase) {
    const Layer cut(Uuid::random(), "CUT", "#123456"), cutAgain(Uuid::random(), "cut", "#654321"),
        bIncoming(Uuid::random(), "b", "#00FF00");
    // The copies are made before onCut gets its layer id, so loose stays without one.
    VectorPath onCut(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 1}}, false), loose = onCut, stranger = onCut,
                                     onB = onCut;
    onCut.layerID = cut.id;
    onB.layerID = bIncoming.id;
    stranger.layerID = Uuid::random();
    std::vector<VectorPath> incoming{onCut, loose, stranger, onB};

    // The incoming paths are rewritten in place with ids of the project's own layers, while the
    // returned map leads from each incoming layer id to the layer it ended on.
    const auto mapped = p.mergeLayers({cut, cutAgain, bIncoming}, incoming, c);

    ASSERT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "CUT"}));
    const Layer& added = p.layers->back();
    EXPECT_NE(added.id, cut.id);
    EXPECT_EQ(added.color, "#123456");
    EXPECT_EQ(mapped.at(cut.id), added.id);
    EXPECT_EQ(mapped.at(cutAgain.id), added.id); // two names differing in case end on one layer
    EXPECT_EQ(mapped.at(bIncoming.id), b);
    EXPECT_EQ(incoming[0].layerID, added.id);
    EXPECT_EQ(incoming[1].layerID, c); // no layer id: the default layer
    EXPECT_EQ(incoming[2].layerID, c); // unknown layer id: the default layer
    EXPECT_EQ(incoming[3].layerID, b);

    std::vector<VectorPath> more{loose};
    p.mergeLayers({}, more, Uuid::random()); // a default naming no layer: no layer id
    EXPECT_EQ(more[0].layerID, std::nullopt);
}

TEST(LayerEdits, EnsureLayersLeavesALayeredProjectAlone) {
    Project p;
    VectorPath v(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 1}}, false);
    v.layerID = Uuid::random();
    p.paths.push_back(v);
    const Project before = p;
    // A dangling layer id is a valid state that means the first layer, so ensureLayers doesn't
    // repair it.
    p.ensureLayers();
    EXPECT_EQ(p, before);
    p.layers = std::vector<Layer>{};
    p.ensureLayers();
    ASSERT_EQ(p.layers->size(), 1u);
    EXPECT_EQ(p.layers->front().name, "Layer 1");
}

} // namespace
