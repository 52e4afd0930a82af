#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/tests/Relief/ReliefFixture.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

using testing::ModelHarness;

// Two relief models side by side. Over model A: a roughing that lowers the
// whole board to A's base, a finishing, a detail pass, a plug-in's pass and a
// profile; over model B a finishing, which meets that floor. Every toolpath
// holds a result.
struct ReliefJob {
    ModelHarness h;
    testing::Design d;
    Uuid frameA, frameB;
    std::map<std::string, Uuid> ids; // by toolpath name

    ReliefJob() {
        d.project.job.width = 100;
        d.project.job.height = 60;
        d.project.job.thickness = 20;
        const auto slope = [](std::int64_t c, std::int64_t r) { return static_cast<float>(c + r) / 40.f; };
        frameA = d.addModel(testing::mapOf(20, 20, slope), {10, 10, 40, 40}, 6);
        frameB = d.addModel(testing::mapOf(20, 20, slope), {50, 10, 90, 40}, 4);
        const Tool rougher = testing::bit(ToolType::endMill, 6, 90, 0, "6 mm end mill");
        const Tool finisher = testing::bit(ToolType::ballNose, 3, 90, 0, "3 mm ball nose");
        const Tool detailer = testing::bit(ToolType::ballNose, 1, 90, 0, "1 mm ball nose");
        add("rough A", "3d-rough", rougher, frameA).parameters.set("clearAround", "board");
        add("finish A", "3d-finish", finisher, frameA);
        add("detail A", "3d-detail", detailer, frameA);
        add("finish B", "3d-finish", finisher, frameB);
        add("plug-in A", "com.example.sculpt", finisher, frameA);
        add("profile A", "profile", finisher, frameA);

        AppModel& m = h.m();
        m.document().setProject(d.project);
        for (const ToolpathSpec& s : *m.document().project().toolpaths) {
            ToolpathResult r;
            r.specID = s.id;
            m.generation().publish(r, s, m.document().project());
        }
    }
    ToolpathSpec& add(const std::string& name, const std::string& kind, const Tool& tool, const Uuid& frame) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = name;
        s.kind = ToolpathKind(kind);
        s.tool = tool;
        s.tool.stepdown = 2;
        s.tool.stepover = 0.4;
        s.pathIDs = {frame};
        s.cutDepth = 6;
        ids[name] = s.id;
        d.project.toolpaths.mutate().push_back(std::move(s));
        return d.project.toolpaths.mutate().back();
    }
    ToolpathSpec& toolpath(Project& p, const std::string& name) {
        for (ToolpathSpec& s : p.toolpaths.mutate())
            if (s.id == ids.at(name)) return s;
        throw std::logic_error(name);
    }
    std::set<std::string> withResults() const {
        std::set<std::string> out;
        for (const auto& [name, id] : ids)
            if (h.model->generation().results().contains(id)) out.insert(name);
        return out;
    }
};

TEST(ReliefStaleness, EachPassGoesStaleWithThePassesAndFloorsItStandsOn) {
    struct Case {
        const char* what;
        std::function<void(ReliefJob&, Project&)> edit;
        std::set<std::string> kept;
    };
    const std::set<std::string> everything{"rough A", "finish A", "detail A", "finish B", "plug-in A", "profile A"};
    const std::vector<Case> cases{
        {"nothing compared changes", [](ReliefJob&, Project& p) { p.job.routerName = "Shapeoko"; }, everything},
        // The finishing's own spec is untouched: it goes with the roughing over the same vectors.
        {"roughing stepover",
         [](ReliefJob& j, Project& p) { j.toolpath(p, "rough A").tool.stepover = 0.3; },
         {"detail A", "finish B", "plug-in A", "profile A"}},
        {"finishing stepover",
         [](ReliefJob& j, Project& p) { j.toolpath(p, "finish A").tool.stepover = 0.2; },
         {"rough A", "finish B", "plug-in A", "profile A"}},
        // Model A frames five toolpaths; finish B stands on the floor A's base sets.
        {"model A deeper",
         [](ReliefJob&, Project& p) { p.models.mutate()[0].depth = 8; },
         {}},
        {"model B renamed",
         [](ReliefJob&, Project& p) { p.models.mutate()[1].name = "leaf"; },
         {"rough A", "finish A", "detail A", "plug-in A", "profile A"}},
        // A deeper floor stales every relief pass after the clearing and no other kind.
        {"clearing to a set depth",
         [](ReliefJob& j, Project& p) { j.toolpath(p, "rough A").parameters.set("backgroundDepth", 9.0); },
         {"plug-in A", "profile A"}},
        {"roughing deleted",
         [](ReliefJob& j, Project& p) {
             std::erase_if(p.toolpaths.mutate(), [&](const ToolpathSpec& s) { return s.id == j.ids.at("rough A"); });
         },
         {"plug-in A", "profile A"}},
    };
    for (const Case& c : cases) {
        ReliefJob j;
        ASSERT_EQ(j.withResults(), everything) << c.what;
        j.h.m().document().mutate(c.what, [&](Project& p) { c.edit(j, p); });
        EXPECT_EQ(j.withResults(), c.kept) << c.what;
        EXPECT_TRUE(j.h.m().generation().autoRecalcPending() || c.kept == everything) << c.what;
    }
}

TEST(ReliefStaleness, OnlyTicksOfStepsWithADroppedResultAreCleared) {
    ReliefJob j;
    AppModel& m = j.h.m();
    int stepsAsked = 0;
    const auto step = [&](const std::string& key, std::vector<std::string> names) {
        RunSheetStep s;
        s.id = key;
        for (const std::string& n : names) s.toolpathIDs.push_back(j.ids.at(n));
        return s;
    };
    m.exports().runSheetStepsMaker() = [&](const AppModel&) {
        ++stepsAsked;
        return std::vector<RunSheetStep>{step("router-1", {"rough A", "finish A"}), step("router-2", {"finish B"}),
                                         step("router-3", {"profile A"})};
    };
    // Without ticks the steps are never planned.
    m.document().mutate("Stepover", [&](Project& p) { j.toolpath(p, "finish B").tool.stepover = 0.3; });
    EXPECT_EQ(stepsAsked, 0);

    Project ticked = m.document().project();
    ticked.runSheet.mutate().done = {"router-1", "router-2", "router-3"};
    m.document().setProject(ticked);
    // finish B has no result since the last edit: staling it again clears nothing;
    // finish A's result goes, and with it the tick of the step holding it.
    m.document().mutate("Stepovers", [&](Project& p) {
        j.toolpath(p, "finish A").tool.stepover = 0.25;
        j.toolpath(p, "finish B").tool.stepover = 0.25;
    });
    EXPECT_EQ(stepsAsked, 1);
    EXPECT_EQ(m.document().project().runSheet->done, (std::set<std::string>{"router-2", "router-3"}));
}

} // namespace
} // namespace quarn
