#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "QuarnCore/Export/RunSheetSteps.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"

using namespace quarn;
using namespace quarn::exporttest;

namespace {

std::vector<std::string> titles(const std::vector<RunSheetStep>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s.title);
    return out;
}

TEST(RunSheetSteps, TiledTitlesAndChangeLines) {
    Case c(fixtures() / "worked-example");
    c.settings.setValue("export.post", std::string("grbl-mm"));
    auto times = immediateTimes();
    auto steps = RunSheetSteps::all(c.context(), times);
    ASSERT_EQ(steps.size(), 13u);
    EXPECT_EQ(steps[0].title, "Spoilboard pin holes");
    EXPECT_EQ(steps[4].title, "Tile 2 of 4 \u00B7 Registration holes");
    EXPECT_EQ(steps[5].title, "Tile 2 of 4 \u00B7 Outline A");
    EXPECT_EQ(steps[5].lines.front(), "Tile 2 of 4: raise Z first, then slide the board until its holes drop onto "
                                      "the dowels, and clamp.");
    EXPECT_EQ(steps[5].lines.back().rfind("Bit change: the file ends parked ", 0), 0u);
    EXPECT_EQ(steps[0].lines.back().rfind("The file ends parked ", 0), 0u);
    EXPECT_NE(steps[0].lines.back().find("clear of the board for tile 1."), std::string::npos);
    // the last file has no change line: its lines are the tile's own
    EXPECT_EQ(steps.back().lines, (std::vector<std::string>{steps.back().lines.front()}));
    EXPECT_GT(steps[5].seconds, 0);
    EXPECT_EQ(steps[5].id, "router-tile2-00000000-0000-4000-8000-000000000001");

    // holes bored with the first bit of each tile ride in that tile's first file
    auto& tiling = c.project.job.tiling;
    tiling.registration->pinBitID = c.project.toolpaths->front().tool.id;
    steps = RunSheetSteps::all(c.context(), times);
    EXPECT_EQ(titles(steps)[3], "Tile 2 of 4 \u00B7 Outline A");
    EXPECT_EQ(steps[3].toolpathNames, (std::vector<std::string>{"Registration holes", "Outline A"}));
}

TEST(RunSheetSteps, UntitledJobAndLaserLines) {
    Case c(fixtures() / "untiled-repeat");
    c.settings.setValue("export.post", std::string("grbl-mm"));
    c.project.job.name = "";
    c.project.job.zOrigin = ZOrigin::machineBed;
    ToolpathSpec burn = c.project.toolpaths->front();
    burn.id = Uuid::random();
    burn.name = "Burn";
    burn.kind = LaserCutStrategy::kindID();
    burn.tool = toolNamed("Beam", ToolType::laser);
    c.project.toolpaths.mutate().push_back(burn);
    c.results.set(burn.id, traceResult(c.project, burn));
    auto times = immediateTimes();
    const auto steps = RunSheetSteps::all(c.context(), times);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].title, "job-router-1-A");
    EXPECT_EQ(steps[3].machine, MachineKind::laser);
    EXPECT_EQ(steps[3].lines, (std::vector<std::string>{RunSheetStep::switchToLaser, RunSheetSteps::focusLine,
                                                        RunSheetSteps::bedLine}));
    EXPECT_EQ(steps[2].lines, std::vector<std::string>{});

    // a job that uses no laser has router steps only
    c.project.job.laser = JobLaser::none();
    EXPECT_EQ(RunSheetSteps::all(c.context(), times).size(), 3u);
}

} // namespace

namespace {

RunSheetStep plainStep(const char* id, double seconds) {
    Tool bit;
    bit.diameter = 6;
    return RunSheetStep(id, std::string("File ") + id, bit, {}, {}, seconds, {}, MachineKind::router);
}

// Which machine's job names the running step, and what counts as done.
TEST(RunSheetSteps, WholeJobLineTakesTheFirstControllerThatRunsTheseSteps) {
    using Run = RunSheetSteps::ControllerRun;
    const std::vector<RunSheetStep> abc{plainStep("a", 600), plainStep("b", 300), plainStep("c", 120)};
    struct Row {
        const char* name;
        std::vector<RunSheetStep> steps;
        std::set<std::string> done;
        std::vector<Run> controllers; // CNC first, then laser
        std::optional<std::string> line;
    };
    const std::string about = " \u00B7 whole job about ";
    const std::vector<Row> rows{
        {"one step", {abc[0]}, {}, {{true, {"a"}, 60.0}}, std::nullopt},
        {"nothing runs, nothing done", abc, {}, {{false, {}, std::nullopt}}, std::nullopt},
        {"nothing runs, a done", abc, {"a"}, {}, "Step 2 of 3: File b" + about + "7 min left"},
        // A job of A and B on the CNC: A runs with its remaining time, B counts as done.
        {"cnc runs a and b", abc, {"b", "c"}, {{true, {"a", "b"}, 240.0}, {true, {"c"}, 10.0}},
         "Step 1 of 3: File a" + about + "4 min left"},
        // A ticked step that runs again is running, not done.
        {"a ticked runs again", abc, {"a"}, {{true, {"a"}, std::nullopt}}, "Step 1 of 3: File a" + about + "17 min left"},
        {"cnc does not count", abc, {}, {{false, {"a"}, 60.0}, {true, {"c"}, 60.0}},
         "Step 3 of 3: File c" + about + "16 min left"},
        // The job changed since the machine started: its keys name no step.
        {"unknown keys skipped", abc, {}, {{true, {"zz"}, 60.0}, {true, {"zz", "b"}, 60.0}},
         "Step 2 of 3: File b" + about + "13 min left"},
        {"every controller unknown", abc, {"a"}, {{true, {"zz"}, 60.0}}, "Step 2 of 3: File b" + about + "7 min left"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RunSheetSteps::wholeJobLine(r.steps, r.done, r.controllers), r.line) << r.name;
}

} // namespace
