/*
 * Tests how a job's toolpaths become the programs that are simulated or run on a machine.
 * SimulatePrograms::renders first picks the files, and render() on each then gives one program per
 * bit. MachineRuns lists router steps whose IDs lead to a single program, and builds one placed
 * program for a laser. A toolpath still being calculated holds these machine programs back
 * altogether, so that no partial job is run.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "QuarnCore/Export/CutProgramRender.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/MachineRuns.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"

using namespace quarn;
using namespace quarn::exporttest;

namespace {

// The last argument picks a tile. On the tiled job 0 and -1 both give all 12 files, and 2 gives
// that tile's 3. On the untiled job 0 gives all 3 files, while 1 names no tile and gives none.
TEST(SimulatePrograms, TilesAndTheSpoilboard) {
    const Case c(fixtures() / "worked-example");
    const auto ctx = c.context();
    EXPECT_EQ(SimulatePrograms::renders(ctx, PostProcessor::grblMM(), 0).size(), 12u);
    EXPECT_EQ(SimulatePrograms::renders(ctx, PostProcessor::grblMM(), -1).size(), 12u);
    const auto tile2 = SimulatePrograms::renders(ctx, PostProcessor::grblMM(), 2);
    ASSERT_EQ(tile2.size(), 3u);
    for (const auto& r : tile2) EXPECT_EQ(r.file.tile, 2);
    EXPECT_FALSE(tile2[0].maxPower);
    const auto programs = tile2[1].render();
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].offset, Vec3(580, 0, 0));
    EXPECT_EQ(programs[0].toolpathNames, (std::vector<std::string>{"Outline A"}));

    const Case untiled(fixtures() / "untiled-repeat");
    EXPECT_EQ(SimulatePrograms::renders(untiled.context(), PostProcessor::grblMM(), 0).size(), 3u);
    EXPECT_TRUE(SimulatePrograms::renders(untiled.context(), PostProcessor::grblMM(), 1).empty());
}

// One file with three bits becomes three programs. Their texts joined must equal the file as
// written, while each keeps the title of the whole file and only its own bit's toolpath.
TEST(SimulatePrograms, BitPartsSplitIntoPrograms) {
    const Case c(fixtures() / "merged");
    const auto renders = SimulatePrograms::renders(c.context(), c.post, 0);
    ASSERT_EQ(renders.size(), 1u);
    const auto programs = renders[0].render();
    ASSERT_EQ(programs.size(), 3u);
    std::string joined;
    for (const auto& p : programs) joined += p.text;
    EXPECT_EQ(joined, c.post.renderOneFileMarked(renders[0].file.job, renders[0].file.sections()).text);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(programs[i].title, "A, then B, then C");
        ASSERT_EQ(programs[i].toolpathLines.size(), 1u);
        EXPECT_GE(programs[i].toolpathLines[0], 0);
    }
    EXPECT_EQ(programs[1].tool.name, "B");
}

// The key lists whether parking is on, then X, Y and Z, then the router as its travel height and
// ID. An unset value, or a missing router, is a single "-". Numbers keep a decimal, so 10 is
// written "10.0".
TEST(SimulatePrograms, ParkKey) {
    EXPECT_EQ(SimulatePrograms::parkKey(ToolChangeSettings{false}, std::nullopt), "false|-|-|-|-");
    ToolChangeSettings on;
    on.x = 10;
    on.z = 50;
    RouterMachine r;
    r.travelZ = 100;
    EXPECT_EQ(SimulatePrograms::parkKey(on, r), "true|10.0|-|50.0|100.0|" + r.id.string());
    on.x = 2.5;
    EXPECT_EQ(SimulatePrograms::parkKey(on, std::nullopt), "true|2.5|-|50.0|-");
}

TEST(MachineRuns, RouterRunsWaitForCalculation) {
    Case c(fixtures() / "untiled-repeat");
    auto times = immediateTimes();
    RouterMachine router = RouterMachine::generic();
    auto ctx = c.context();
    const auto runs = MachineRuns::routerRuns(ctx, times, router, true);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].title, "1/4\" End Mill");
    EXPECT_FALSE(runs[1].lines.empty());
    EXPECT_EQ(runs[2].stepID, "router-00000000-0000-4000-8000-000000000001-2");
    // A step ID from the list is all that is needed to get its program; an ID that matches no step
    // gives nothing.
    const auto program = MachineRuns::routerRunProgram(ctx, router, runs[2].stepID);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->safeZ, 5);
    EXPECT_EQ(program->plungeRate, 300);
    EXPECT_FALSE(program->program.laserStart);
    EXPECT_FALSE(MachineRuns::routerRunProgram(ctx, router, "router-gone"));

    // One toolpath being calculated is enough to empty the whole list. The program of the third
    // run, available a moment ago, is refused as well.
    ctx.computing.insert(c.project.toolpaths->front().id);
    EXPECT_TRUE(MachineRuns::routerRuns(ctx, times, router, false).empty());
    EXPECT_FALSE(MachineRuns::routerRunProgram(ctx, router, runs[2].stepID));
}

// A laser toolpath tracing (100, 100)–(300, 200) on a 400 × 300 job.
struct LaserJob {
    Case c{fixtures() / "untiled-repeat"};
    LaserMachine laser = LaserMachine::generic();
    LaserJob() {
        c.project.job.width = 400;
        c.project.job.height = 300;
        // Toolpaths and results of the fixture are both cleared, so Burn is the only one left. The
        // fixture's paths stay, but Burn names only the rectangle added here.
        c.project.toolpaths.mutate().clear();
        c.results.clear();
        VectorPath p(Uuid::random(), {{100, 100}, {300, 100}, {300, 200}, {100, 200}}, true);
        c.project.paths.push_back(p);
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = "Burn";
        s.kind = LaserCutStrategy::kindID();
        s.tool = toolNamed("Beam", ToolType::laser);
        s.pathIDs = {p.id};
        c.project.toolpaths.mutate().push_back(s);
        c.results.set(s.id, traceResult(c.project, s));
    }
};

TEST(MachineRuns, LaserProgramPlacement) {
    LaserJob j;
    auto times = immediateTimes();
    j.c.project.job.xyOrigin = XYOrigin::center;
    LaserPlacement at;
    auto p = MachineRuns::laserProgram(j.c.context(), times, j.laser, at, std::nullopt, false);
    ASSERT_TRUE(p);
    // With the origin at the center of the 400 × 300 job, (200, 150) is taken off each corner:
    // (100, 100) becomes (-100, -50) and (300, 200) becomes (100, 50).
    EXPECT_EQ(p->bounds, Rect2(-100, -50, 100, 50));
    // The last argument was false, so no G-code lines are made; bounds, toolpath count and time
    // are filled in all the same.
    EXPECT_TRUE(p->lines.empty());
    EXPECT_EQ(p->toolpaths, 1);
    EXPECT_GT(p->seconds, 0);

    j.c.project.job.xyOrigin = XYOrigin::bottomLeft;
    at.startFrom = LaserPlacement::StartFrom::userOrigin;
    at.anchor = LaserPlacement::Anchor::bottomLeft;
    p = MachineRuns::laserProgram(j.c.context(), times, j.laser, at, std::nullopt, true);
    ASSERT_TRUE(p);
    // The anchor is the traced shape's own corner, not the job's: (100, 100) moves to (0, 0).
    EXPECT_EQ(p->bounds.minPoint(), Vec2(0, 0));
    EXPECT_FALSE(p->lines.empty());
    EXPECT_EQ(p->toolpathStarts.size(), 1u);

    at.startFrom = LaserPlacement::StartFrom::currentPosition;
    at.anchor = LaserPlacement::Anchor::center;
    p = MachineRuns::laserProgram(j.c.context(), times, j.laser, at, Vec2(50, 40), true);
    ASSERT_TRUE(p);
    // The shape's center (200, 150) is brought to the head at (50, 40), a shift of (-150, -110).
    EXPECT_EQ(p->bounds.center(), Vec2(50, 40));
    EXPECT_FALSE(p->needsHead);
    p = MachineRuns::laserProgram(j.c.context(), times, j.laser, at, std::nullopt, false);
    // Without a head position there is nothing to shift to. The program still comes back,
    // unshifted at (100, 100) to (300, 200), and needsHead says that its place isn't settled.
    EXPECT_TRUE(p->needsHead);
    EXPECT_EQ(p->bounds, Rect2(100, 100, 300, 200));

    EXPECT_EQ(MachineRuns::laserStepIDs(j.c.context(), j.laser).size(), 1u);
    // A toolpath being calculated, or one whose calculation failed (and so has no result), holds the program back.
    const Uuid first = j.c.project.toolpaths->front().id;
    auto busy = j.c.context();
    busy.computing.insert(first);
    EXPECT_FALSE(MachineRuns::laserProgram(busy, times, j.laser, at, std::nullopt, false));
    j.c.results.erase(first);
    auto failed = j.c.context();
    failed.failed.insert(first);
    EXPECT_FALSE(MachineRuns::laserProgram(failed, times, j.laser, at, std::nullopt, false));
}

// The program placed at the user origin moves its own moves: the stored
// result, which the program shares, stays where it was, and the next program
// is the same.
TEST(MachineRuns, ShiftedLaserProgramLeavesTheResultInPlace) {
    LaserJob j;
    auto times = immediateTimes();
    LaserPlacement at;
    at.startFrom = LaserPlacement::StartFrom::userOrigin;
    at.anchor = LaserPlacement::Anchor::bottomLeft;
    const Uuid id = j.c.project.toolpaths->front().id;
    // A separate copy of the moves, taken before the program is built, so that a change to the
    // stored ones can't alter both sides of the comparison.
    const std::vector<Move> stored = j.c.results.at(id).moves.toVector();
    const auto first = MachineRuns::laserProgram(j.c.context(), times, j.laser, at, std::nullopt, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bounds.minPoint(), Vec2(0, 0));
    // Had the shift been applied to the stored moves, they would now start at (0, 0) instead of
    // (100, 100).
    EXPECT_EQ(j.c.results.at(id).moves.toVector(), stored);
    const auto again = MachineRuns::laserProgram(j.c.context(), times, j.laser, at, std::nullopt, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lines, first->lines);
}

} // namespace
