/*
 * Checks the links between placed models and the paths that frame them: which paths belong to
 * frames, and which models lie under given paths. The fixture collects paths and models, and
 * models refer to their frames by id alone.
 */
#include "QuarnCore/Models/ModelFrames.h"

#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/VectorPath.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

using testing::boxRing;

// No height data is needed, as the lookups go by ids and paths.
PlacedModel framedBy(const Uuid& frame) { return PlacedModel(Uuid::random(), frame, {}, 5, "m"); }

struct FramesFixture {
    std::vector<VectorPath> paths;
    std::vector<PlacedModel> models;
    // The id is returned by value and so stays valid when paths grows.
    Uuid add(std::vector<Vec2> pts, bool closed = true, std::optional<Uuid> group = std::nullopt) {
        return paths.emplace_back(Uuid::random(), std::move(pts), closed, group).id;
    }
};

TEST(ModelFrames, FramePathsIncludeEveryPathOfAFrameGroup) {
    FramesFixture f;
    EXPECT_TRUE(ModelFrames::modelFramePathIDs(f.paths, f.models).empty());

    const Uuid group = Uuid::random();
    const Uuid grouped = f.add(boxRing(0, 0, 10, 10), true, group);
    const Uuid hole = f.add(boxRing(2, 2, 4, 4), true, group);
    // Sharing the frame's group is enough: this path is neither closed nor inside the frame.
    const Uuid openOutside = f.add({{50, 50}, {60, 60}}, false, group);
    const Uuid plain = f.add(boxRing(20, 0, 30, 10));
    const Uuid unrelated = f.add(boxRing(40, 0, 45, 5), true, Uuid::random());
    const Uuid missing = Uuid::random();
    // The third model names a path that doesn't exist; its id is still reported.
    f.models = {framedBy(grouped), framedBy(plain), framedBy(missing)};

    const auto ids = ModelFrames::modelFramePathIDs(f.paths, f.models);
    EXPECT_EQ(ids, (std::unordered_set<Uuid>{grouped, hole, openOutside, plain, missing}));
    EXPECT_FALSE(ids.contains(unrelated));
}

TEST(ModelFrames, ModelsUnderPathsAreThoseWhoseRectangleHoldsAWholePath) {
    FramesFixture f;
    const Uuid a = f.add(boxRing(0, 0, 10, 10));
    const Uuid b = f.add(boxRing(5, 0, 20, 10));
    // The rectangles overlap for x from 5 to 10. A path over 6 to 9 lies in both; one starting at
    // 0 lies only in a, and one reaching 10.000001 only in b.
    f.models = {framedBy(a), framedBy(b)};
    const Uuid inBoth = f.add({{6, 1}, {9, 9}}, false);
    const Uuid touching = f.add({{0, 0}, {10, 10}}, false);
    const Uuid poking = f.add({{6, 1}, {10.000001, 5}}, false);
    const Uuid single = f.add({{1, 1}}, false);

    struct Case {
        const char* what;
        std::vector<Uuid> under;
        std::vector<Uuid> expected;
    };
    const Case cases[] = {
        {"both models, in model order", {inBoth}, {a, b}},
        {"a model under two paths is listed once", {inBoth, touching}, {a, b}},
        {"touching the edge from inside counts", {touching}, {a}},
        {"poking out by any amount does not", {poking}, {b}},
        {"frames themselves are ignored", {a, b}, {}},
        {"a path of one point is ignored", {single}, {}},
        {"unknown ids", {Uuid::random()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ModelFrames::modelFrameIDs(f.paths, f.models, c.under), c.expected);
    }
}

} // namespace
} // namespace quarn
