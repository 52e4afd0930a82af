#include <algorithm>

#include <gtest/gtest.h>

#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/VectorPath.h"

using namespace quarn;
namespace LM = LayerMembership;

namespace {

// Three layers A (first), B and C; paths on A implicitly (no id, a dangling
// id), explicitly on A, and on B and C.
struct Design : ::testing::Test {
    std::vector<Layer> layers{Layer(Uuid::random(), "A", "#000000"), Layer(Uuid::random(), "B", "#0000FF"),
                              Layer(Uuid::random(), "C", "#FF0000")};
    std::vector<VectorPath> paths;
    const Layer& a() const { return layers[0]; }
    const Layer& b() const { return layers[1]; }
    const Layer& c() const { return layers[2]; }

    VectorPath& add(std::optional<Uuid> layerID) {
        VectorPath p(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 1}}, false);
        p.layerID = layerID;
        paths.push_back(p);
        return paths.back();
    }
    void SetUp() override {
        add(std::nullopt);      // 0: implicit member of A
        add(Uuid::random());    // 1: dangling id, on A
        add(layers[0].id);      // 2: on A
        add(layers[1].id);      // 3: on B
        add(layers[1].id);      // 4: on B
        add(layers[2].id);      // 5: on C
    }
    std::vector<Uuid> ids(std::initializer_list<int> which) const {
        std::vector<Uuid> out;
        for (int i : which) out.push_back(paths[i].id);
        return out;
    }
    ToolpathSpec toolpath(std::optional<Uuid> layerID, std::vector<Uuid> pathIDs) const {
        ToolpathSpec s;
        s.layerID = layerID;
        s.pathIDs = std::move(pathIDs);
        return s;
    }
};

TEST_F(Design, MissingAndDanglingLayerIdsMeanTheFirstLayer) {
    EXPECT_EQ(LM::layerID(layers, paths[0]), a().id);
    EXPECT_EQ(LM::layerID(layers, paths[1]), a().id);
    EXPECT_EQ(LM::layerID(layers, paths[3]), b().id);
    EXPECT_EQ(LM::pathIDsOnLayer(layers, paths, a().id), ids({0, 1, 2}));
    EXPECT_EQ(LM::pathIDsOnLayer(layers, paths, b().id), ids({3, 4}));
    EXPECT_TRUE(LM::pathIDsOnLayer(layers, paths, Uuid::random()).empty());
}

TEST_F(Design, CommonLayer) {
    EXPECT_EQ(LM::commonLayer(layers, paths, {}), nullptr);
    EXPECT_EQ(LM::commonLayer(layers, paths, ids({3, 4})), &b());
    EXPECT_EQ(LM::commonLayer(layers, paths, ids({0, 1, 2})), &a()); // the dangling one counts as on A
    EXPECT_EQ(LM::commonLayer(layers, paths, ids({2, 3})), nullptr);
    std::vector<Uuid> withUnknown = ids({4, 3});
    withUnknown.push_back(Uuid::random()); // ids that name no path are ignored
    EXPECT_EQ(LM::commonLayer(layers, paths, withUnknown), &b());
}

TEST_F(Design, HiddenOrLockedLayersCannotBePicked) {
    EXPECT_TRUE(LM::unselectablePathIDs(layers, paths).empty());
    layers[1].visible = false;
    layers[0].locked = true;
    EXPECT_EQ(LM::unselectablePathIDs(layers, paths), (std::set<Uuid>{paths[0].id, paths[1].id, paths[2].id,
                                                                      paths[3].id, paths[4].id}));
    EXPECT_FALSE(LM::isSelectable(layers, paths[1]));
    EXPECT_TRUE(LM::isVisible(layers, paths[1])); // locked, not hidden
    EXPECT_FALSE(LM::isVisible(layers, paths[3]));
    EXPECT_TRUE(LM::isSelectable(layers, paths[5]));
    EXPECT_TRUE(LM::isSelectable({}, paths[5])); // no layer found
}

TEST_F(Design, ToolpathLayerFollowsStoredIdThenPathsThenFirst) {
    // Stored id of a deleted layer, paths on two layers: the first layer.
    EXPECT_EQ(LM::layerIDOfToolpath(layers, paths, toolpath(Uuid::random(), ids({2, 3}))), a().id);
    // The same with all its paths on B: B.
    EXPECT_EQ(LM::layerIDOfToolpath(layers, paths, toolpath(Uuid::random(), ids({3, 4}))), b().id);
    // A stored id that exists wins over the paths.
    EXPECT_EQ(LM::layerIDOfToolpath(layers, paths, toolpath(c().id, ids({3, 4}))), c().id);
    EXPECT_EQ(LM::layerIndexOfToolpath(layers, paths, toolpath(c().id, {})), 2u);
    // No stored id and no paths: the first layer, index 0.
    EXPECT_EQ(LM::layerIndexOfToolpath(layers, paths, toolpath(std::nullopt, {})), 0u);
    EXPECT_EQ(LM::layerForToolpath(layers, paths, toolpath(std::nullopt, ids({5}))), &c());
}

// The layers of many toolpaths at once agree with asking one at a time.
TEST_F(Design, ToolpathLayersInOneGoMatchOneAtATime) {
    const Uuid nowhere = Uuid::random();
    std::vector<Uuid> withUnknown = ids({4, 3});
    withUnknown.push_back(nowhere);
    const std::vector<ToolpathSpec> specs{
        toolpath(c().id, ids({3, 4})),           // stored layer wins
        toolpath(Uuid::random(), ids({2, 3})),   // deleted layer, paths on two layers
        toolpath(Uuid::random(), ids({3, 4})),   // deleted layer, paths on B
        toolpath(std::nullopt, ids({0, 1, 2})),  // implicit, dangling and explicit A
        toolpath(std::nullopt, ids({5, 5})),     // a path named twice
        toolpath(std::nullopt, withUnknown),     // an id that names no path
        toolpath(std::nullopt, {nowhere}),       // nothing but that
        toolpath(std::nullopt, {}),              // no paths at all
        toolpath(std::nullopt, ids({5, 0})),     // C and A
    };
    const CowList<VectorPath> list(paths);
    std::vector<Uuid> oneByOne;
    for (const ToolpathSpec& s : specs) oneByOne.push_back(LM::layerIDOfToolpath(layers, paths, s));
    EXPECT_EQ(LM::layerIDsOfToolpaths(layers, list, specs), oneByOne);
    EXPECT_EQ(oneByOne, (std::vector<Uuid>{c().id, a().id, b().id, a().id, c().id, b().id, a().id, a().id, a().id}));
}

// A memo kept across edits of a long list answers as a fresh pass does: paths
// moved between layers, deleted, reordered, added under a wanted id, written in
// place in a list nobody shares, the wanted paths or the layers changed.
TEST_F(Design, ToolpathLayersFromAMemoMatchAFreshPassAcrossEdits) {
    CowList<VectorPath> list;
    for (int i = 0; i < 300; ++i) {
        VectorPath p(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 1}}, false);
        if (i % 3) p.layerID = layers[static_cast<std::size_t>(i % 3)].id;
        list.push_back(p);
    }
    auto idAt = [&](std::size_t i) { return list[i].id; };
    std::vector<ToolpathSpec> specs{toolpath(std::nullopt, {idAt(1), idAt(4)}),
                                    toolpath(std::nullopt, {idAt(70), idAt(250)}),
                                    toolpath(std::nullopt, {idAt(130)}), toolpath(c().id, {idAt(2)})};
    LM::ToolpathLayerMemo memo;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(LM::layerIDsOfToolpaths(layers, list, specs, &memo), LM::layerIDsOfToolpaths(layers, list, specs));
    };
    check("first");
    check("unchanged");
    list.mutableAt(130).layerID = b().id; // no other list holds the chunk, but the memo does
    check("moved to B in place");
    const CowList<VectorPath> before = list;
    list.mutableAt(250).layerID = c().id;
    check("moved to C in a copy");
    list = before;
    check("back to the copy");
    const Uuid gone = idAt(4);
    list.eraseIf([&](const VectorPath& p) { return p.id == gone; });
    check("deleted");
    std::vector<VectorPath> reversed = list.vector();
    std::reverse(reversed.begin(), reversed.end());
    list.assign(reversed);
    check("reordered");
    VectorPath twin(idAt(0), std::vector<Vec2>{{0, 0}, {2, 2}}, false);
    twin.layerID = b().id;
    list.push_back(twin);
    check("a second path under a wanted id");
    list.pop_back();
    check("taken off again");
    // A path on C beside the one on B: the toolpath's layer becomes the first.
    const auto onC = std::find_if(list.begin(), list.end(), [&](const VectorPath& p) { return p.layerID == c().id; });
    specs[2].pathIDs.push_back(onC->id);
    check("another path wanted");
    layers.erase(layers.begin() + 1);
    check("layer B deleted");
    layers[0].visible = false;
    check("a layer changed");
}

TEST(LayerMembership, NextLayerNameSkipsTakenNumbersIgnoringCase) {
    std::vector<Layer> layers{Layer(Uuid::random(), "Layer 1", "#000000"), Layer(Uuid::random(), "LAYER 3", "#000000")};
    EXPECT_EQ(LM::nextLayerName(layers), "Layer 4");
    EXPECT_EQ(LM::nextLayerName({}), "Layer 1");
}

TEST(LayerMembership, AddLayerPicksTheFirstUnusedPaletteColour) {
    std::vector<Layer> layers{Layer(Uuid::random(), "a", "#000000"), Layer(Uuid::random(), "b", "#FF0000")};
    const Uuid id = LM::addLayer(layers);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers.back().id, id);
    EXPECT_EQ(layers.back().color, "#0000FF");
    EXPECT_EQ(layers.back().name, "Layer 3");
    EXPECT_TRUE(layers.back().visible);
    EXPECT_EQ(layers.back().priority, 0);

    LM::addLayer(layers, std::string(), std::string("#ff0000")); // a given colour is used even when taken
    EXPECT_EQ(layers.back().color, "#FF0000");
    EXPECT_EQ(layers.back().name, ""); // an empty name is kept
    LM::addLayer(layers, std::nullopt, std::string("chartreuse")); // rejected: the palette rule
    EXPECT_EQ(layers.back().color, "#00E000");
}

TEST(LayerMembership, AddLayerCyclesThePaletteWhenAllAreUsed) {
    std::vector<Layer> layers;
    for (std::string_view c : Layer::palette) layers.emplace_back(Uuid::random(), "x", c);
    layers.emplace_back(Uuid::random(), "y", "#123456");
    layers.emplace_back(Uuid::random(), "z", "#654321");
    LM::addLayer(layers); // 14 layers before: index 2
    EXPECT_EQ(layers.back().color, "#FF0000");
}

TEST(LayerMembership, EnsureLayersOnlyFillsAnEmptyList) {
    std::vector<Layer> layers;
    LM::ensureLayers(layers);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, "Layer 1");
    EXPECT_EQ(layers[0].color, "#000000");
    EXPECT_FALSE(layers[0].id.isNil());
    const auto before = layers;
    LM::ensureLayers(layers);
    EXPECT_EQ(layers, before);
    EXPECT_NE(LM::firstLayerID({}), LM::firstLayerID({})); // a fresh id each time, naming nothing
}

} // namespace
