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
    c.results.emplace(burn.id, traceResult(c.project, burn));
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
