/*
 * Checks what the preview says and draws for a project: its captions, its advice, the results it
 * shows and the key that tells one picture from another. The tests share ContentJob, which pairs a
 * project of three toolpaths with a separate set of results looked up by toolpath id, so a
 * toolpath can exist without a result. Most key checks follow one pattern: take the key, change
 * one thing, take it again and compare.
 */
#include <functional>

#include <gtest/gtest.h>

#include "QuarnCore/Preview/PreviewContent.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tiling/Tiling.h"

using namespace quarn;

namespace {

// Three toolpaths: two on the first layer, one on a second layer.
struct ContentJob {
    Project project;
    PreviewContent::Results results;
    std::vector<Uuid> ids;
    // Initialised before the constructor body runs, which needs it both for the new layer and for
    // the toolpath put on that layer.
    Uuid secondLayer = Uuid::random();

    ContentJob() {
        project.job.width = 300;
        project.job.height = 200;
        project.job.thickness = 18;
        project.layers.mutate().push_back(Layer(secondLayer, "Second", "#3366ff"));
        for (const char* name : {"Pocket", "Outline", "Engrave"}) {
            // No results are set here. A test calls result(k) for the toolpaths it wants
            // calculated, where k is 0 for Pocket, 1 for Outline and 2 for Engrave.
            ToolpathSpec s;
            s.id = Uuid::random();
            s.name = name;
            s.tool.diameter = 6;
            if (std::string(name) == "Engrave") s.layerID = secondLayer;
            project.toolpaths.mutate().push_back(s);
            ids.push_back(s.id);
        }
    }
    // Replaces an earlier result of the same toolpath. The feed moves run along x from 0 at y 1
    // and z -1, so three moves end at x 2. `also` runs last and can override anything set before
    // it.
    void result(std::size_t k, int moves = 3, std::function<void(ToolpathResult&)> also = {}) {
        ToolpathResult r;
        r.specID = ids[k];
        r.tool.diameter = 6;
        for (int m = 0; m < moves; ++m) r.moves.emplace_back(MoveKind::feed, Vec3(m, 1, -1));
        if (also) also(r);
        results.set(ids[k], std::move(r));
    }
    // The toolpath's result with one change, as a new calculation brings it.
    void change(std::size_t k, const std::function<void(ToolpathResult&)>& f) {
        // Works on a copy and sets it again under the same id, so the set sees a new result and
        // not an edit behind its back. The toolpath needs a result from result(k) first.
        ToolpathResult r = results.at(ids[k]);
        f(r);
        results.set(ids[k], std::move(r));
    }
    ToolpathSpec& spec(std::size_t k) { return project.toolpaths.mutate()[k]; }
    Layer& layer2() { return project.layers.mutate().back(); }
};

} // namespace

TEST(PreviewContent, Captions) {
    struct Case {
        const char* name;
        int shown;
        int computing;
        const char* caption;
    };
    const Case cases[] = {
        {"nothing", 0, 0, "No calculated toolpaths to show."},
        {"one computing", 0, 1, "Calculating Pocket\u2026"},
        {"one shown, two computing", 1, 2, "Showing 1 toolpath. Calculating 2 more\u2026"},
        {"three shown", 3, 0, "Showing 3 toolpaths. Drag to orbit, scroll to zoom."},
    };
    for (const Case& c : cases) {
        ContentJob j;
        std::set<Uuid> computing;
        for (int k = 0; k < c.shown; ++k) j.result(static_cast<std::size_t>(k));
        // The computing toolpaths start after the shown ones, so none is both. With one shown and
        // two computing, Pocket has a result while Outline and Engrave are pending; shown plus
        // computing must not pass three.
        for (int k = 0; k < c.computing; ++k) computing.insert(j.ids[static_cast<std::size_t>(c.shown + k)]);
        EXPECT_EQ(PreviewContent::caption(j.project, j.results, computing), c.caption) << c.name;
    }
}

// The caption stays empty when the board is a single tile and when the tile number is 0, the
// number the key tests below pass for the whole board. Numbers count from 1.
TEST(PreviewContent, TileCaptions) {
    EXPECT_EQ(PreviewContent::tileCaption(1, 1), "");
    EXPECT_EQ(PreviewContent::tileCaption(0, 4), "");
    EXPECT_EQ(PreviewContent::tileCaption(2, 4), "Tile 2 of 4: its cuts; the rest of the board is dimmed.");
}

TEST(PreviewContent, HiddenToolpathsAreLeftOutEverywhere) {
    // The advice is looked up from the result's warnings, so this text has to be one that advice()
    // recognises.
    const std::string reach = "This bit is too big for the model's detail: use a 1 mm bit";
    struct Case {
        const char* name;
        void (*hide)(ContentJob&);
    };
    const Case cases[] = {
        {"hidden layer", [](ContentJob& j) { j.layer2().visible = false; }},
        {"toolpath flag off", [](ContentJob& j) { j.spec(2).visible = false; }},
    };
    for (const Case& c : cases) {
        ContentJob j;
        j.result(0);
        j.result(2, 3, [&](ToolpathResult& r) { r.warnings.push_back(reach); });
        const std::string before = PreviewContent::key(j.project, j.results, PreviewQuality::best, 0);
        // The advice has to be there before hiding, or its absence afterwards would prove nothing.
        // ASSERT also guards the dereference on the next line.
        ASSERT_TRUE(PreviewContent::advice(j.project, j.results)) << c.name;
        EXPECT_EQ(PreviewContent::advice(j.project, j.results)->headline, "Engrave can't reach the model's detail");
        c.hide(j);
        EXPECT_FALSE(PreviewContent::advice(j.project, j.results)) << c.name;
        // Outline has no result and is not computing, so Pocket alone is counted once Engrave is
        // hidden.
        EXPECT_EQ(PreviewContent::caption(j.project, j.results, {}), "Showing 1 toolpath. Drag to orbit, scroll to zoom.")
            << c.name;
        EXPECT_NE(PreviewContent::key(j.project, j.results, PreviewQuality::best, 0), before) << c.name;
        const auto drawn = PreviewContent::visibleResults(j.project, j.results);
        ASSERT_EQ(drawn.size(), 1u) << c.name;
        EXPECT_EQ(drawn[0].specID, j.ids[0]) << c.name;
        // Its result changing no longer changes the key.
        const std::string hidden = PreviewContent::key(j.project, j.results, PreviewQuality::best, 0);
        // Nine moves instead of three, and no warning: a change that would alter the key if
        // Engrave were visible.
        j.result(2, 9);
        EXPECT_EQ(PreviewContent::key(j.project, j.results, PreviewQuality::best, 0), hidden) << c.name;
    }
}

TEST(PreviewContent, TileResultsAreClippedAndDrawnWhereTheyLieOnTheBoard) {
    // A cut from x 50 to 250 at y 20, and one wholly right of the tile.
    ToolpathResult across;
    across.moves = {Move(MoveKind::rapid, Vec3(50, 20, 5)), Move(MoveKind::plunge, Vec3(50, 20, -2)),
                    Move(MoveKind::feed, Vec3(250, 20, -2)), Move(MoveKind::rapid, Vec3(250, 20, 5))};
    ToolpathResult outside;
    outside.moves = {Move(MoveKind::rapid, Vec3(280, 20, 5)), Move(MoveKind::feed, Vec3(290, 20, -2))};
    // The tile spans x 100 to 200, so the 200 mm cut loses 50 mm at each end.
    const Tile tile{2, 1, 0, Rect2(100, 0, 200, 200)};
    const auto inTile = PreviewContent::tileResults({across, outside}, tile, 5);
    ASSERT_EQ(inTile.size(), 1u) << "a result outside the tile is left out, not kept empty";
    // If no feed survived the clipping, maxX would stay at -1e9 and fail the check below, so an
    // empty loop cannot pass.
    double minX = 1e9, maxX = -1e9;
    for (const Move& m : inTile[0].moves)
        if (m.kind == MoveKind::feed) {
            minX = std::min(minX, m.to.x);
            maxX = std::max(maxX, m.to.x);
            EXPECT_DOUBLE_EQ(m.to.y, 20);
            EXPECT_DOUBLE_EQ(m.to.z, -2);
        }
    // Counted from the tile's own left edge, the same end would read 100.
    EXPECT_DOUBLE_EQ(maxX, 200) << "board coordinates, not the tile's";
    // A move stores just its end point, so where the cut enters the tile need not show up as a
    // feed. That is why the low side is bounded and not compared exactly.
    EXPECT_GE(minX, 100);

    const ToolpathResult moved = PreviewContent::translated(across, Vec2(-50, 10));
    // The cut's end at (250, 20) moves by (-50, 10); depth and kind stay as they were.
    EXPECT_EQ(moved.moves[2].to, Vec3(200, 30, -2));
    EXPECT_EQ(moved.moves[2].kind, MoveKind::feed);
}

TEST(PreviewContent, KeyFollowsWhatTheSceneShows) {
    struct Case {
        const char* name;
        void (*change)(ContentJob&, PreviewQuality&);
    };
    // Each case alters a single input of a fresh job. The first shifts the last move from x 2 to
    // 2.5 and leaves the move count alone, so a key built from counts would miss it.
    const Case cases[] = {
        {"last move's x", [](ContentJob& j, PreviewQuality&) { j.change(0, [](ToolpathResult& r) { r.moves.edit().back().to.x += 0.5; }); }},
        {"move count", [](ContentJob& j, PreviewQuality&) { j.result(0, 4); }},
        {"tool diameter", [](ContentJob& j, PreviewQuality&) { j.change(0, [](ToolpathResult& r) { r.tool.diameter = 3.175; }); }},
        {"laser power", [](ContentJob& j, PreviewQuality&) { j.change(0, [](ToolpathResult& r) { r.tool.laserPower = 0.4; }); }},
        {"quality", [](ContentJob&, PreviewQuality& q) { q = PreviewQuality::best; }},
        {"thickness", [](ContentJob& j, PreviewQuality&) { j.project.job.thickness = 12; }},
    };
    for (const Case& c : cases) {
        ContentJob j;
        j.result(0);
        PreviewQuality q = PreviewQuality::fast;
        const std::string before = PreviewContent::key(j.project, j.results, q, 0);
        c.change(j, q);
        EXPECT_NE(PreviewContent::key(j.project, j.results, q, 0), before) << c.name;
    }
    ContentJob j;
    j.result(0);
    const std::string whole = PreviewContent::key(j.project, j.results, PreviewQuality::fast, 0);
    // Equal input must give an equal key, otherwise the inequalities above would hold for any
    // changing string.
    EXPECT_EQ(PreviewContent::key(j.project, j.results, PreviewQuality::fast, 0), whole);
    EXPECT_NE(PreviewContent::key(j.project, j.results, PreviewQuality::fast, 1), whole);
    const std::string tile = PreviewContent::key(j.project, j.results, PreviewQuality::fast, 1);
    // The overlap is changed with tile 1 selected, since it bears on how the board is divided into
    // tiles.
    j.project.job.tiling.overlap += 1;
    EXPECT_NE(PreviewContent::key(j.project, j.results, PreviewQuality::fast, 1), tile);
}

TEST(PreviewContent, QualityTable) {
    EXPECT_EQ(PreviewQuality::fromRawValue("draft"), PreviewQuality(PreviewQuality::draft));
    // Raw values are matched by case: "Best" is the label of a quality, not its stored name.
    EXPECT_FALSE(PreviewQuality::fromRawValue("Best"));
    EXPECT_EQ(PreviewQuality(PreviewQuality::best).simulationCells(), 3'000'000);
    EXPECT_EQ(PreviewQuality(PreviewQuality::fast).meshVertices(), 600);
    EXPECT_EQ(PreviewQuality(PreviewQuality::draft).burnTexture(), 1024);
    EXPECT_EQ(PreviewQuality(PreviewQuality::best).label(), "Best");
}
