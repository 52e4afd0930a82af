/*
 * Exercises the edits that change a placed model's height map together with its frame path, its
 * hole paths and the toolpaths that cut them. A fixture owns the design's lists, design() passes
 * them to ModelTrim, and the tests read the edited lists back from the fixture. Map row 0 lies at
 * the rectangle's maxY, while path coordinates grow upwards, so the top rows of a map match the
 * highest y values. Stored heights have 16 bits, so an expected map goes through the same storage
 * before an exact comparison.
 */
#include "QuarnCore/Models/ModelTrim.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/VectorPath.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

using testing::boxRing;

// A w x h map covering the cells for which `covered(x, y)` holds (no mask
// when all are), with heights that number the cells.
template <class F> HeightMap mapCovering(std::int64_t w, std::int64_t h, F covered) {
    std::vector<float> v;
    HeightMap::Mask m;
    bool all = true;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            // Neighbouring cells differ, as in 0, 0.7, 0.3 along the first row, so a crop that is
            // off by one cell shows up in the heights.
            v.push_back(static_cast<float>((x * 7 + y * 3) % 11) / 10);
            m.push_back(covered(x, y));
            all = all && m.back();
        }
    return HeightMap(w, h, v, all ? std::nullopt : std::optional<HeightMap::Mask>(m));
}
HeightMap fullMap(std::int64_t w, std::int64_t h) { return mapCovering(w, h, [](auto, auto) { return true; }); }

// The map as a model stores it: heights quantised to 16 bits.
HeightMap stored(const HeightMap& map) {
    const auto mask = map.maskPNGData();
    return HeightMap::fromPNG(*map.pngData(), mask ? std::optional<std::span<const std::uint8_t>>(*mask) : std::nullopt);
}

using testing::coverPicture;

// A design with one model framed by a rectangle path.
struct TrimFixture {
    std::vector<VectorPath> paths;
    std::vector<PlacedModel> models;
    std::vector<ToolpathSpec> toolpaths;
    Uuid modelID = Uuid::random();
    Uuid frameID = Uuid::random();

    TrimFixture(const HeightMap& map, const Rect2& r, std::optional<Uuid> group = std::nullopt) {
        paths.emplace_back(frameID, boxRing(r.minX, r.minY, r.maxX, r.maxY), true, group);
        models.emplace_back(modelID, frameID, *map.pngData(), 6.0, "relief", true, std::nullopt, map.maskPNGData());
    }
    // Edits made through the returned design land in the fixture's own vectors, so the fixture
    // must outlive it.
    ModelTrim::Design design() { return {paths, models, toolpaths}; }
    const VectorPath& frame() const { return paths.front(); }
    HeightMap map() const { return models.front().heightMap(); }
    Uuid addPath(std::vector<Vec2> points, bool closed, std::optional<Uuid> group) {
        return paths.emplace_back(Uuid::random(), std::move(points), closed, group).id;
    }
    Uuid addToolpath(std::vector<Uuid> ids) {
        ToolpathSpec& s = toolpaths.emplace_back();
        s.id = Uuid::random();
        s.pathIDs = std::move(ids);
        return s.id;
    }
};

TEST(ModelTrimRefit, CropsToTheCoveredCellsAndFramesThemWithARectangle) {
    // With 100 cells over 100 units a cell is one unit wide. Columns 10 to 19 span x 10 to 20, and
    // rows 0 to 9 span y 90 to 100, since row 0 is at the top.
    const HeightMap map = mapCovering(100, 100, [](auto x, auto y) { return x >= 10 && x < 20 && y < 10; });
    TrimFixture f(fullMap(100, 100), Rect2(0, 0, 100, 100));
    const Uuid layer = Uuid::random();
    f.paths[0].layerID = layer;
    ASSERT_TRUE(ModelTrim::refitModel(f.design(), f.modelID, map, Rect2(0, 0, 100, 100)));

    const HeightMap after = f.map();
    EXPECT_EQ(after.width, 10);
    EXPECT_EQ(after.height, 10);
    EXPECT_FALSE(f.models[0].mask) << "every cell of the crop is covered";
    EXPECT_EQ(after.values, stored(map.cropped(10, 0, 19, 9)).values);
    EXPECT_EQ(f.frame().points(), (std::vector<Vec2>{{10, 90}, {20, 90}, {20, 100}, {10, 100}}));
    EXPECT_TRUE(f.frame().closed());
    EXPECT_FALSE(f.frame().curve());
    EXPECT_EQ(f.frame().layerID, layer);
    EXPECT_EQ(f.frame().id, f.frameID);
    EXPECT_EQ(f.models[0].depth, 6.0) << "a refit never changes the depth";
}

TEST(ModelTrimRefit, FullMapDropsOldHolesAndFramesTheWholeRectangle) {
    const Uuid group = Uuid::random();
    TrimFixture f(mapCovering(20, 20, [](auto x, auto y) { return x < 5 || x >= 15 || y < 5 || y >= 15; }), Rect2(0, 0, 20, 20),
              group);
    const Uuid hole = f.addPath(boxRing(5, 5, 15, 15), true, group);
    // This toolpath cuts nothing but the old hole. It must lose the id, but the toolpath itself
    // stays in the list.
    f.addToolpath({hole});
    ASSERT_TRUE(ModelTrim::refitModel(f.design(), f.modelID, fullMap(20, 20), Rect2(0, 0, 20, 20)));
    ASSERT_EQ(f.paths.size(), 1u);
    EXPECT_EQ(f.frame().points(), boxRing(0, 0, 20, 20));
    EXPECT_FALSE(f.models[0].mask);
    EXPECT_TRUE(f.toolpaths[0].pathIDs.empty()) << "the old hole is gone and there is no new one";
}

TEST(ModelTrimRefit, HolesShareTheFrameGroupOrAFreshOne) {
    const HeightMap ring = mapCovering(30, 30, [](auto x, auto y) { return x < 10 || x >= 20 || y < 10 || y >= 20; });
    {
        // A frame without a group gets one as soon as it has a hole, and both share it; a frame
        // that already has a group keeps it.
        TrimFixture f(fullMap(30, 30), Rect2(0, 0, 30, 30));
        ASSERT_TRUE(ModelTrim::refitModel(f.design(), f.modelID, ring, Rect2(0, 0, 30, 30)));
        ASSERT_EQ(f.paths.size(), 2u);
        ASSERT_TRUE(f.frame().groupID);
        EXPECT_EQ(f.paths[1].groupID, f.frame().groupID);
        EXPECT_TRUE(f.paths[1].closed());
        EXPECT_TRUE(points::contains(f.paths[1].points(), {15, 15}));
        EXPECT_TRUE(f.models[0].mask);
        EXPECT_EQ(coverPicture(f.map()), coverPicture(ring));
    }
    {
        const Uuid group = Uuid::random();
        TrimFixture f(fullMap(30, 30), Rect2(0, 0, 30, 30), group);
        ASSERT_TRUE(ModelTrim::refitModel(f.design(), f.modelID, ring, Rect2(0, 0, 30, 30)));
        EXPECT_EQ(f.frame().groupID, group);
        EXPECT_EQ(f.paths[1].groupID, group);
    }
}

TEST(ModelTrimRefit, ToolpathsCuttingAnOldHoleCutTheNewHoles) {
    const Uuid group = Uuid::random();
    TrimFixture f(fullMap(40, 20), Rect2(0, 0, 40, 20), group);
    const Uuid a = f.addPath(boxRing(50, 0, 60, 10), true, std::nullopt);
    // Closed, in the frame's group and inside the frame: together these make a path a hole that
    // the refit replaces.
    const Uuid h1 = f.addPath(boxRing(10, 5, 15, 10), true, group);
    // In the frame's group but not holes: one open, one outside the frame.
    const Uuid open = f.addPath({{2, 2}, {3, 3}, {4, 2}}, false, group);
    const Uuid outside = f.addPath(boxRing(45, 5, 48, 8), true, group);
    const Uuid b = f.addPath(boxRing(70, 0, 80, 10), true, std::nullopt);
    f.addToolpath({a, h1, b});
    f.addToolpath({f.frameID, open, outside});

    const HeightMap twoHoles = mapCovering(40, 20, [](auto x, auto y) {
        const bool inY = y >= 5 && y < 15;
        return !(inY && ((x >= 5 && x < 15) || (x >= 25 && x < 35)));
    });
    ASSERT_TRUE(ModelTrim::refitModel(f.design(), f.modelID, twoHoles, Rect2(0, 0, 40, 20)));
    // Frame, its two new holes right after it, then the others without H1.
    ASSERT_EQ(f.paths.size(), 7u);
    const Uuid n1 = f.paths[1].id, n2 = f.paths[2].id;
    EXPECT_EQ(f.paths[3].id, a);
    EXPECT_EQ(f.paths[4].id, open);
    EXPECT_EQ(f.paths[5].id, outside);
    EXPECT_EQ(f.paths[6].id, b);
    // The old hole's id is taken out and both new ones are appended, so the other ids keep their
    // order. The second toolpath never cut a hole and stays as it was.
    EXPECT_EQ(f.toolpaths[0].pathIDs, (std::vector<Uuid>{a, b, n1, n2}));
    EXPECT_EQ(f.toolpaths[1].pathIDs, (std::vector<Uuid>{f.frameID, open, outside}));
}

TEST(ModelTrimRefit, LockedDepthPerWidthFollowsTheNewWidth) {
    TrimFixture f(fullMap(10, 10), Rect2(0, 0, 100, 100));
    f.models[0].lockedDepthPerWidth = 0.2;
    ASSERT_TRUE(ModelTrim::refitModel(f.design(), f.modelID, mapCovering(10, 10, [](auto x, auto) { return x < 5; }),
                                      Rect2(0, 0, 100, 100)));
    // The frame shrinks from 100 to 50 wide, so the ratio is scaled by 100 / 50: 0.2 becomes 0.4.
    // It isn't worked out again from the model's depth of 6, which would give 6 / 50 = 0.12.
    EXPECT_DOUBLE_EQ(*f.models[0].lockedDepthPerWidth, 0.4);
    EXPECT_EQ(points::bounds(f.frame().points()), Rect2(0, 0, 50, 100));
}

TEST(ModelTrimRefit, SpecksAreDroppedAndAnEmptyMapIsRefused) {
    // A 40 x 40 block and one lone cell far from it.
    const HeightMap specked = mapCovering(60, 60, [](auto x, auto y) { return (x < 40 && y < 40) || (x == 55 && y == 55); });
    TrimFixture f(fullMap(60, 60), Rect2(0, 0, 60, 60));
    ASSERT_TRUE(ModelTrim::refitModel(f.design(), f.modelID, specked, Rect2(0, 0, 60, 60)));
    EXPECT_EQ(f.map().width, 40);
    EXPECT_FALSE(f.models[0].mask);
    // The 40 rows that remain start at the top, y = 60, and reach down to y = 20. With the lone
    // cell kept, the frame would have stretched to column 55.
    EXPECT_EQ(f.frame().points(), boxRing(0, 20, 40, 60));

    // A refused refit must leave no half-made change, so both lists are compared with these copies
    // after the three failures.
    const auto pathsBefore = f.paths;
    const auto modelsBefore = f.models;
    EXPECT_FALSE(ModelTrim::refitModel(f.design(), f.modelID, mapCovering(5, 5, [](auto, auto) { return false; }),
                                       Rect2(0, 0, 60, 60)));
    EXPECT_FALSE(ModelTrim::refitModel(f.design(), Uuid::random(), fullMap(5, 5), Rect2(0, 0, 60, 60)));
    HeightMap broken = fullMap(5, 5);
    broken.mask = HeightMap::Mask(7, 1);
    EXPECT_FALSE(ModelTrim::refitModel(f.design(), f.modelID, broken, Rect2(0, 0, 60, 60))) << "mask of the wrong size";
    EXPECT_EQ(f.paths, pathsBefore);
    EXPECT_EQ(f.models, modelsBefore);
}

TEST(ModelTrimCells, CentresInsideByTheEvenOddRule) {
    struct Case {
        const char* what;
        std::vector<std::vector<Vec2>> loops;
        std::vector<std::string> expected; // 10 x 4 grid over (0, 0)–(10, 4)
    };
    // Cell centres lie at x + 0.5. In the second case the box from 2.5 to 6.5 passes through the
    // centres of columns 2 and 6; the left one counts as inside and the right one doesn't, which
    // gives columns 2 to 5. Two boxes side by side on a shared edge therefore don't both claim a
    // cell.
    const Case cases[] = {
        {"left half", {boxRing(0, 0, 5, 4)}, {"#####.....", "#####.....", "#####.....", "#####....."}},
        {"edge through a centre counts on the left only", {boxRing(2.5, 0, 6.5, 4)},
         {"..####....", "..####....", "..####....", "..####...."}},
        {"a hole cuts out", {boxRing(0, 0, 10, 4), boxRing(3, 1, 7, 3)},
         {"##########", "###....###", "###....###", "##########"}},
        {"two points are no loop", {{{0, 0}, {10, 4}}}, {"..........", "..........", "..........", ".........."}},
        {"beyond the grid", {boxRing(-50, -50, 50, 50)}, {"##########", "##########", "##########", "##########"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cells = ModelTrim::cellsInside(c.loops, Rect2(0, 0, 10, 4), 10, 4);
        std::vector<std::string> rows(4, std::string(10, '.'));
        for (int i = 0; i < 40; ++i)
            if (cells[i]) rows[i / 10][i % 10] = '#';
        EXPECT_EQ(rows, c.expected);
    }
}

TEST(ModelTrimCells, CommonShiftOfPathLists) {
    const Uuid id = Uuid::random();
    const std::vector<VectorPath> a{VectorPath(id, boxRing(0, 0, 1, 1), true)};
    const std::vector<VectorPath> moved{VectorPath(id, boxRing(3, 4, 4, 5), true)};
    // The last point moves by 4.1 in y instead of 4, so no single offset fits.
    const std::vector<VectorPath> bent{VectorPath(id, {{3, 4}, {4, 4}, {4, 5}, {3, 5.1}}, true)};
    const std::vector<VectorPath> other{VectorPath(Uuid::random(), boxRing(3, 4, 4, 5), true)};
    EXPECT_EQ(ModelTrim::commonShift(a, moved), Vec2(3, 4));
    // No movement is still a result, (0, 0), and differs from having no common shift at all; two
    // empty lists give the latter.
    EXPECT_EQ(ModelTrim::commonShift(a, a), Vec2(0, 0));
    EXPECT_FALSE(ModelTrim::commonShift(a, bent));
    EXPECT_FALSE(ModelTrim::commonShift(a, other));
    EXPECT_FALSE(ModelTrim::commonShift({}, {}));
}

TEST(ModelTrimLoop, RemovesTheCellsInsideTheLoop) {
    TrimFixture f(fullMap(10, 10), Rect2(0, 0, 10, 10));
    EXPECT_TRUE(ModelTrim::trimModelsInsideLoop(f.design(), {{0, 0}, {20, 20}}).empty());
    EXPECT_TRUE(ModelTrim::trimModelsInsideLoop(f.design(), boxRing(30, 30, 40, 40)).empty());
    EXPECT_TRUE(ModelTrim::trimModelsInsideLoop(f.design(), boxRing(-1, -1, 11, 11)).empty()) << "would remove all";
    EXPECT_EQ(f.frame().points(), boxRing(0, 0, 10, 10));

    // The right three columns go.
    EXPECT_EQ(ModelTrim::trimModelsInsideLoop(f.design(), boxRing(7, -5, 20, 15)), std::vector<Uuid>{f.modelID});
    EXPECT_EQ(f.map().width, 7);
    EXPECT_EQ(f.frame().points(), boxRing(0, 0, 7, 10));
}

TEST(ModelTrimReshape, OnlyAReshapedFrameGroupTrims) {
    const Uuid group = Uuid::random();
    TrimFixture f(mapCovering(20, 20, [](auto x, auto y) { return x < 5 || x >= 15 || y < 5 || y >= 15; }), Rect2(0, 0, 20, 20),
              group);
    f.addPath(boxRing(5, 5, 15, 15), true, group);
    const std::vector<VectorPath> before = f.paths;
    const auto modelsBefore = f.models;

    EXPECT_TRUE(ModelTrim::trimModelsReshaped(f.design(), before).empty()) << "nothing changed";
    // Frame and hole move by the same offset, which isn't a reshape, so no model is edited.
    for (VectorPath& p : f.paths) p.modifyPoints([](auto& pts) {
        for (Vec2& q : pts) q += Vec2(3, -2);
    });
    EXPECT_TRUE(ModelTrim::trimModelsReshaped(f.design(), before).empty()) << "moved with its hole";
    EXPECT_EQ(f.models, modelsBefore);
}

TEST(ModelTrimReshape, DraggingACornerUncoversCellsOutsideTheNewOutline) {
    TrimFixture f(fullMap(10, 10), Rect2(0, 0, 10, 10));
    const std::vector<VectorPath> before = f.paths;
    // The top-right corner dragged from (10, 10) to (5, 5): the new outline is
    // the triangle below x + y = 10. Cells whose centres lie on that line go
    // too (a right crossing is outside), so the map is cropped to 9 x 9.
    f.paths[0].setPoints({{0, 0}, {10, 0}, {5, 5}, {0, 10}});
    EXPECT_EQ(ModelTrim::trimModelsReshaped(f.design(), before), std::vector<Uuid>{f.modelID});
    // A cell stays when its centre has x + y below 10. In the old top row the first centre is 0.5
    // + 9.5 = 10, so that row goes entirely, as does the last column. In the next row 0.5 + 8.5 =
    // 9 stays and 1.5 + 8.5 = 10 goes, which leaves one cell.
    EXPECT_EQ(coverPicture(f.map()), (std::vector<std::string>{"#........", "##.......", "###......", "####.....",
                                                          "#####....", "######...", "#######..", "########.",
                                                          "#########"}));
    EXPECT_EQ(points::bounds(f.frame().points()), Rect2(0, 0, 9, 9));

    // Dragging outward uncovers nothing; the frame becomes the outline again.
    TrimFixture g(fullMap(10, 10), Rect2(0, 0, 10, 10));
    const std::vector<VectorPath> start = g.paths;
    g.paths[0].setPoints({{0, 0}, {10, 0}, {14, 14}, {0, 10}});
    // The model is reported because it was refitted, even though it lost no cell.
    EXPECT_EQ(ModelTrim::trimModelsReshaped(g.design(), start), std::vector<Uuid>{g.modelID});
    EXPECT_EQ(g.map(), stored(fullMap(10, 10)));
    EXPECT_EQ(g.frame().points(), boxRing(0, 0, 10, 10));
}

TEST(ModelTrimReshape, ALayerChangeRefitsWithoutRemovingCells) {
    TrimFixture f(fullMap(10, 10), Rect2(0, 0, 10, 10));
    const std::vector<VectorPath> before = f.paths;
    // The path differs from its earlier state but its points don't, so the model is refitted and
    // reported while its cells stay.
    f.paths[0].layerID = Uuid::random();
    EXPECT_EQ(ModelTrim::trimModelsReshaped(f.design(), before), std::vector<Uuid>{f.modelID});
    EXPECT_EQ(f.map(), stored(fullMap(10, 10)));
}

TEST(ModelTrimClean, RemovesNarrowPartsAndTellsTheShareRemoved) {
    // Width of one cell: radius 1, keep area 1, the four corner cells go.
    TrimFixture f(fullMap(10, 10), Rect2(0, 0, 20, 20));
    const std::optional<double> removed = ModelTrim::cleanModelEdges(f.design(), f.modelID, 2.0);
    ASSERT_TRUE(removed);
    // Four cells of 100 are gone. The outer rows and columns still have covered cells, so the map
    // isn't cropped and (0, 0) and (9, 9) still name the old corners.
    EXPECT_NEAR(*removed, 0.04, 1e-12);
    const HeightMap after = f.map();
    EXPECT_FALSE(after.isCovered(0, 0));
    EXPECT_FALSE(after.isCovered(9, 9));
    EXPECT_NEAR(after.coveredFraction(), 0.96, 1e-12);
    EXPECT_GT(f.frame().points().size(), 4u) << "the frame follows the rounded outline";

    // Below √0.5 of a cell every removal comes back: nothing changes but the
    // frame is rewritten as the map's rectangle.
    TrimFixture g(fullMap(10, 10), Rect2(0, 0, 20, 20));
    // The extra point at (0, 10) lies on the left side and leaves the shape alone; its absence
    // afterwards shows that the frame was rewritten. The width of 1.4 is 0.7 of a cell, just below
    // √0.5, about 0.707.
    g.paths[0].setPoints({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 10}});
    EXPECT_EQ(ModelTrim::cleanModelEdges(g.design(), g.modelID, 1.4), 0.0);
    EXPECT_EQ(g.frame().points(), boxRing(0, 0, 20, 20));
}

TEST(ModelTrimClean, AnUnchangedMaskLeavesTheDesignAlone) {
    // A disc survives an opening of radius 1 cell untouched.
    TrimFixture f(mapCovering(12, 12, [](auto x, auto y) {
                  // The disc covers columns 2 to 9 of 12, since 3.5² + 0.5² = 12.5 is below 20 and
                  // 4.5² + 0.5² = 20.5 is not. A refit would crop the map to them, so the equal
                  // lists below show that none took place.
                  const double dx = x - 5.5, dy = y - 5.5;
                  return dx * dx + dy * dy < 20;
              }),
              Rect2(0, 0, 12, 12));
    const auto pathsBefore = f.paths;
    const auto modelsBefore = f.models;
    EXPECT_EQ(ModelTrim::cleanModelEdges(f.design(), f.modelID, 1.0), 0.0);
    EXPECT_EQ(f.paths, pathsBefore);
    EXPECT_EQ(f.models, modelsBefore);

    // An unknown model or an unusable width gives no value, which callers must tell apart from
    // 0.0, a cleaning that removed nothing.
    EXPECT_FALSE(ModelTrim::cleanModelEdges(f.design(), Uuid::random(), 1.0));
    EXPECT_FALSE(ModelTrim::cleanModelEdges(f.design(), f.modelID, 0.0));
    EXPECT_FALSE(ModelTrim::cleanModelEdges(f.design(), f.modelID, NAN));
}

} // namespace
} // namespace quarn
