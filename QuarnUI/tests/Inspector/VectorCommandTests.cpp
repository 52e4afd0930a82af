#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/Inspector/InspectorFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;
using testing::ScriptedCommand;

std::vector<ParameterDescriptor> twoParameters() {
    return {ParameterDescriptor::length("distance", "Distance", 3, ParameterDescriptor::Range{0, 50}),
            ParameterDescriptor::integer("count", "Count", 2, ParameterDescriptor::Range{1, 10})};
}

// Ten paths p0…p9, every one selected.
struct TenPaths {
    ModelHarness h;
    std::vector<VectorPath> paths;
    std::shared_ptr<ScriptedCommand> command = std::make_shared<ScriptedCommand>();
    TenPaths() {
        Project p;
        for (int k = 0; k < 10; ++k) paths.push_back(rectanglePath(10.0 * k, 0, 5, 5));
        for (const VectorPath& v : paths) p.paths.push_back(v);
        h.m().document().setProject(p);
        DesignHost::IDSet all;
        for (const VectorPath& v : paths) all.insert(v.id);
        h.m().editing().setSelection(all);
    }
    AppModel& m() { return h.m(); }
    std::vector<Uuid> order() const {
        std::vector<Uuid> out;
        for (const VectorPath& v : *h.model->document().project().paths) out.push_back(v.id);
        return out;
    }
    Uuid addToolpath(std::vector<Uuid> ids) {
        Project p = m().document().project();
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.pathIDs = std::move(ids);
        p.toolpaths.mutate().push_back(spec);
        m().document().setProject(p);
        return spec.id;
    }
    std::vector<Uuid> toolpathPaths(const Uuid& id) const {
        for (const ToolpathSpec& s : *h.model->document().project().toolpaths)
            if (s.id == id) return s.pathIDs;
        return {};
    }
};

TEST(VectorCommandRun, WithoutParametersRunsAtOnceAndStoresNothing) {
    TenPaths t;
    t.m().editing().run(t.command);
    ASSERT_EQ(t.command->runs.size(), 1u);
    EXPECT_EQ(t.command->selectedCounts.front(), 10u);
    EXPECT_FALSE(t.m().editing().commandSettings());
    EXPECT_FALSE(t.h.settings.value("command.com.quarn.test.scripted"));
}

TEST(VectorCommandRun, WithParametersOpensTheSheetOnTheRememberedValues) {
    TenPaths t;
    t.command->declared = twoParameters();
    t.m().editing().run(t.command);
    EXPECT_TRUE(t.command->runs.empty());
    ASSERT_TRUE(t.m().editing().commandSettings());
    EXPECT_TRUE(t.m().editing().commandSettings()->values.isEmpty()) << "nothing remembered yet";
    const Uuid first = t.m().editing().commandSettings()->id;

    ParameterValues chosen;
    chosen.set("distance", 7.5);
    chosen.set("count", std::int64_t{4});
    t.m().editing().setCommandSettings(std::nullopt);
    t.m().editing().run(t.command, chosen);
    ASSERT_EQ(t.command->runs.size(), 1u);
    EXPECT_EQ(t.command->runs.front(), chosen);
    const auto stored = t.h.settings.string("command.com.quarn.test.scripted");
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(*stored), chosen.toJson());

    t.m().editing().run(t.command);
    ASSERT_TRUE(t.m().editing().commandSettings());
    EXPECT_NE(t.m().editing().commandSettings()->id, first);
    EXPECT_EQ(t.m().editing().commandSettings()->values, chosen);
}

TEST(VectorCommandRun, SavedValuesAreSanitisedAndBadDataReadsAsEmpty) {
    ScriptedCommand c;
    c.declared = twoParameters();
    MemorySettingsStore settings;
    settings.setValue("command.com.quarn.test.scripted", std::string(R"({"distance": {"double": 80.0}, "count": {"double": 3.6}, "other": {"bool": true}})"));
    const ParameterValues v = Editing::savedValues(c, settings);
    EXPECT_DOUBLE_EQ(v.doubleValue("distance", -1), 50) << "clamped to the range";
    EXPECT_EQ(v.integer("count", -1), 4) << "rounded";
    for (const char* bad : {"{not json", "[1, 2]", R"({"distance": {"x": 1}})", R"({"distance": 80.0})"}) {
        settings.setValue("command.com.quarn.test.scripted", std::string(bad));
        EXPECT_TRUE(Editing::savedValues(c, settings).isEmpty()) << bad;
    }
}

TEST(VectorCommandApply, ReplacementsTakeThePlaceOfTheFirstReplacedPath) {
    TenPaths t;
    const VectorPath a = rectanglePath(100, 100, 1, 1), b = rectanglePath(110, 100, 1, 1),
                     c = rectanglePath(120, 100, 1, 1);
    const Uuid p2 = t.paths[2].id, p5 = t.paths[5].id, p7 = t.paths[7].id;
    const Uuid usesFiveAndSeven = t.addToolpath({p5, p7});
    const Uuid usesTwoAndItsReplacement = t.addToolpath({p2, a.id});
    t.command->body = [&](const auto&, const auto&, const auto&) {
        VectorCommandResult r;
        r.replacements = {{p2, {a.id}}, {p5, {b.id, c.id}}};
        r.added = {a, b, c};
        return r;
    };
    t.m().editing().run(t.command);

    std::vector<Uuid> expected;
    for (int k : {0, 1}) expected.push_back(t.paths[k].id);
    for (const Uuid& id : {a.id, b.id, c.id}) expected.push_back(id);
    for (int k : {3, 4, 6, 7, 8, 9}) expected.push_back(t.paths[k].id);
    EXPECT_EQ(t.order(), expected);
    EXPECT_EQ(t.toolpathPaths(usesFiveAndSeven), (std::vector<Uuid>{b.id, c.id, p7}));
    EXPECT_EQ(t.toolpathPaths(usesTwoAndItsReplacement), std::vector<Uuid>{a.id}) << "listed once";
    EXPECT_EQ(t.m().editing().selection(), (DesignHost::IDSet{a.id, b.id, c.id}));
    EXPECT_EQ(t.m().document().undoHistory(), std::vector<std::string>{"Scripted"});
    t.m().document().undo();
    EXPECT_EQ(t.order().size(), 10u);
}

TEST(VectorCommandApply, RemovalWithoutAdditionsKeepsTheRestSelected) {
    TenPaths t;
    const Uuid gone = t.paths[3].id;
    const Uuid usesIt = t.addToolpath({gone, t.paths[4].id});
    t.m().editing().setSelection({gone, t.paths[4].id});
    t.command->body = [&](const auto&, const auto&, const auto&) {
        VectorCommandResult r;
        r.replacements = {{gone, {}}};
        return r;
    };
    t.m().editing().run(t.command);
    EXPECT_EQ(t.order().size(), 9u);
    EXPECT_EQ(t.m().editing().selection(), DesignHost::IDSet{t.paths[4].id});
    EXPECT_EQ(t.toolpathPaths(usesIt), std::vector<Uuid>{t.paths[4].id});
}

TEST(VectorCommandApply, PluginDataIsSetAndRemoved) {
    TenPaths t;
    Project p = t.m().document().project();
    p.pluginData.mutate()["old.key"] = Cow<Project::Bytes>(Project::Bytes{'1'});
    t.m().document().setProject(p);
    t.command->body = [](const auto&, const auto&, const auto&) {
        VectorCommandResult r;
        r.pluginData = {{"old.key", std::nullopt}, {"new.key", Project::Bytes{'4', '2'}}};
        return r;
    };
    t.m().editing().run(t.command);
    const Project::PluginData& data = *t.m().document().project().pluginData;
    EXPECT_FALSE(data.contains("old.key"));
    ASSERT_TRUE(data.contains("new.key"));
    EXPECT_EQ(*data.at("new.key"), (Project::Bytes{'4', '2'}));
}

TEST(VectorCommandApply, PathsMovedTogetherCarryTheirImportedMoves) {
    struct Row {
        const char* what;
        Transform2D second; // the first path always moves by 10 mm in x
        double expectedX;
    };
    const Row rows[] = {
        {"the same transform: carried in one call", Transform2D::translation(10, 0), 13},
        {"different transforms: the toolpath did not move as a whole", Transform2D::translation(0, 5), 3},
    };
    for (const Row& r : rows) {
        TenPaths t;
        const Uuid a = t.paths[0].id, b = t.paths[1].id;
        Project p = t.m().document().project();
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.kind = ToolpathKind{"imported-moves"};
        spec.pathIDs = {a, b};
        p.toolpaths.mutate().push_back(spec);
        p.importedMoves.mutate().push_back(ImportedMoves(spec.id, std::vector<Move>{Move(MoveKind::feed, {3, 2, -1})}));
        t.m().document().setProject(p);
        t.command->body = [&](const auto&, const auto&, const auto&) {
            VectorCommandResult res;
            res.moved = {{a, Transform2D::translation(10, 0)}, {b, r.second}};
            return res;
        };
        t.m().editing().run(t.command);
        const std::vector<Move> moves = t.m().document().project().importedMoves->front().moves();
        ASSERT_EQ(moves.size(), 1u) << r.what;
        EXPECT_DOUBLE_EQ(moves.front().to.x, r.expectedX) << r.what;
    }
}

TEST(VectorCommandReport, FailureAlertsAndChangesNothing) {
    TenPaths t;
    t.command->declared = twoParameters();
    t.command->body = [](const auto&, const auto&, const auto&) -> VectorCommandResult {
        throw VectorCommandError("Select two closed shapes and try again.");
    };
    const auto selection = t.m().editing().selection();
    ParameterValues v;
    v.set("distance", 1.0);
    t.m().editing().run(t.command, v);
    ASSERT_TRUE(t.m().messages().alert());
    EXPECT_EQ(t.m().messages().alert()->title, "Scripted");
    EXPECT_EQ(t.m().messages().alert()->message, "Select two closed shapes and try again.");
    EXPECT_TRUE(t.m().document().undoStack().empty());
    EXPECT_EQ(t.m().editing().selection(), selection);
    EXPECT_TRUE(t.h.settings.string("command.com.quarn.test.scripted")) << "remembered before running";
}

TEST(VectorCommandReport, AMessageFollowsTheChange) {
    TenPaths t;
    const VectorPath extra = rectanglePath(200, 0, 3, 3);
    t.command->body = [&](const auto&, const auto&, const auto&) {
        VectorCommandResult r;
        r.added = {extra};
        r.message = "Made one copy.";
        return r;
    };
    t.m().editing().run(t.command);
    ASSERT_TRUE(t.m().messages().alert());
    EXPECT_EQ(t.m().messages().alert()->message, "Made one copy.");
    EXPECT_EQ(t.order().back(), extra.id) << "no replaced path: added at the end";
    EXPECT_EQ(t.m().document().undoStack().size(), 1u);
}

TEST(VectorCommandReport, AResultThatChangesNothingLeavesNoStep) {
    TenPaths t;
    t.command->body = [](const auto&, const auto&, const auto&) {
        VectorCommandResult r;
        r.message = "Nothing to do.";
        return r;
    };
    t.m().editing().run(t.command);
    EXPECT_TRUE(t.m().document().undoStack().empty());
    ASSERT_TRUE(t.m().messages().alert());
    EXPECT_EQ(t.m().editing().selection().size(), 10u);
}

} // namespace
} // namespace quarn
