// The burn picture kept beside a laser result: made off the main thread for
// the result that is current when it comes, kept while the moves stay, and
// gone with them.
#include <gtest/gtest.h>

#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

using testing::ModelHarness;

struct BurnMaps : ::testing::Test {
    ModelHarness h;
    VectorPath frame = testing::rectanglePath(10, 10, 40, 30);
    ToolpathSpec spec;

    BurnMaps() {
        h.m().document().mutate("Draw", [&](Project& p) { p.paths.push_back(frame); });
        spec = ToolpathRegistry::shared().strategy(ToolpathKind("laser-fill"))
                   ->defaultSpec("Fill", Tool::laser("Burn", "Test", 0.5, 1000, 0.1), {frame.id},
                                 h.m().document().project().job);
        h.m().document().mutate("Create", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
    }
    AppModel& m() { return h.m(); }
    Generation& g() { return m().generation(); }

    // A result as the scheduler's worker hands it over: summarized.
    ToolpathResult burnAlong(double y) const {
        ToolpathResult r;
        r.specID = spec.id;
        r.tool = spec.tool;
        r.moves = {{MoveKind::rapid, {10, y, 0}}, {MoveKind::feed, {50, y, 0}, 1.0f}};
        r.summarize();
        return r;
    }
    void waitForMaps() {
        g().waitForFollowUps();
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    // The rows of the kept map that burn.
    std::vector<std::int64_t> burntRows() const {
        std::vector<std::int64_t> rows;
        const BurnMap& map = **h.model->generation().burnMap(spec.id);
        for (std::int64_t v = 0; v < map.height; ++v)
            for (std::int64_t u = 0; u < map.width; ++u)
                if (map.level(u, v) > 0) {
                    rows.push_back(v);
                    break;
                }
        return rows;
    }
};

// Two results published one after the other before either map comes: the
// first answer is dropped, the second is kept, and it is the second's map.
TEST_F(BurnMaps, OnlyTheCurrentResultsMapIsKept) {
    g().publish(burnAlong(15), spec, m().document().project());
    EXPECT_TRUE(g().burnMapPending(spec.id));
    EXPECT_EQ(g().burnMap(spec.id), nullptr);
    const ToolpathResult second = burnAlong(35);
    g().publish(second, spec, m().document().project());
    waitForMaps();
    ASSERT_NE(g().burnMap(spec.id), nullptr);
    ASSERT_TRUE(g().burnMap(spec.id)->has_value());
    EXPECT_FALSE(g().burnMapPending(spec.id));
    const auto fresh = BurnMap::make({second}, Generation::burnMaxSide);
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*g().burnMap(spec.id))->cells, fresh->cells);
    EXPECT_EQ((*g().burnMap(spec.id))->rect, fresh->rect);
}

// What happens to a kept map as the result is stored again, changed or dropped.
TEST_F(BurnMaps, AMapLastsExactlyAsLongAsItsMoves) {
    struct Row {
        const char* what;
        void (*change)(Generation&, const Uuid&);
        bool kept;
    };
    const Row rows[] = {
        {"a warning added to the same moves",
         [](Generation& g, const Uuid& id) {
             ToolpathResult r = g.results().at(id);
             r.warnings.push_back("The surface varies 2 mm");
             g.storeResult(id, std::move(r));
         },
         true},
        {"the moves changed",
         [](Generation& g, const Uuid& id) {
             ToolpathResult r = g.results().at(id);
             r.moves.push_back({MoveKind::feed, {10, 20, 0}, 1.0f});
             g.storeResult(id, std::move(r));
         },
         false},
        {"the result dropped", [](Generation& g, const Uuid& id) { g.dropResult(id); }, false},
        {"every result forgotten", [](Generation& g, const Uuid&) { g.forgetResults(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g().publish(burnAlong(20), spec, m().document().project());
        waitForMaps();
        ASSERT_NE(g().burnMap(spec.id), nullptr);
        row.change(g(), spec.id);
        EXPECT_EQ(g().burnMap(spec.id) != nullptr, row.kept);
        EXPECT_FALSE(g().burnMapPending(spec.id));
        if (row.kept) {
            EXPECT_FALSE(burntRows().empty());
        }
    }
}

// A deleted toolpath's map goes with its result: an undone import kept the
// pictures of every toolpath it had made.
TEST_F(BurnMaps, ADeletedToolpathsMapGoesWithItsResult) {
    g().publish(burnAlong(20), spec, m().document().project());
    waitForMaps();
    ASSERT_NE(g().burnMap(spec.id), nullptr);
    m().document().mutate("Delete", [](Project& p) { p.toolpaths.mutate().clear(); });
    EXPECT_FALSE(g().results().contains(spec.id));
    EXPECT_EQ(g().burnMap(spec.id), nullptr);
    EXPECT_FALSE(g().burnMapPending(spec.id));
}

// A result no worker summarized gets no map made: the canvas draws it as it comes.
TEST_F(BurnMaps, NoneIsMadeForAResultNoWorkerSummarized) {
    ToolpathResult plain = burnAlong(20);
    plain.moves = plain.moves.toVector(); // the kept figures go with the change
    g().publish(plain, spec, m().document().project());
    EXPECT_FALSE(g().burnMapPending(spec.id));
    waitForMaps();
    EXPECT_EQ(g().burnMap(spec.id), nullptr);
}

} // namespace
} // namespace quarn
