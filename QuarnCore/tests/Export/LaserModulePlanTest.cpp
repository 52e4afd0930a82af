/*
 * Checks how a router's export plan changes when the job also burns with a laser module fitted to
 * that router, and how new jobs choose and remember their machines. ModuleJob builds a complete
 * job, ExportPlan::basic lists its files for a post, and LaserModulePlan::apply takes that list
 * with the same post and adds parks, notes and the laser part. If the module's codes can be
 * combined, the burn joins the last router file; otherwise it stays a file of its own. A context
 * refers to the project it was made from, so the project has to outlive it.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/LaserModulePlan.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Post/LaserModuleOutput.h"
#include "QuarnCore/Project/RunSheet.h"

using namespace quarn;
using namespace quarn::exporttest;

namespace {

// Sums up a plan as one entry per file, so that two plans can be compared as strings. A first file
// that parks for B and a second without a park give "B;-;"; a file with a laser part gets "+laser"
// before its semicolon.
std::string describeParks(const std::vector<ExportFile>& plan) {
    std::string out;
    for (const auto& f : plan)
        out += (f.toolChange ? f.toolChange->nextTool : std::string("-")) + (f.laserPart ? "+laser" : "") + ";";
    return out;
}

// An untiled job on a router with a fitted module: bits A then B and one laser toolpath.
struct ModuleJob {
    Project project{Project::defaultJob()};
    ResultTable results;
    std::shared_ptr<ToolpathRegistry> registry = testRegistry();
    MemorySettingsStore settings;
    RouterMachine router = RouterMachine::generic();

    explicit ModuleJob(LaserModule::Codes codes = LaserModule::Codes::grblLaser) {
        project.job.width = 300;
        project.job.height = 200;
        // The path has to be there before the first add(), which takes the front path's ID and
        // traces the result from the project.
        project.paths.push_back(VectorPath(Uuid::random(), {{10, 10}, {50, 10}, {50, 50}}, true));
        router.laserModule = LaserModule{};
        router.laserModule->codes = codes;
        // The job names its router only by ID; context() supplies the machine with that ID, module
        // included.
        project.job.routerID = router.id;
        project.job.laser = JobLaser::cncModule();
        add("Cut A", toolNamed("A"), ToolpathKind::profile, 1);
        add("Cut B", toolNamed("B"), ToolpathKind::profile, 2);
        add("Burn", toolNamed("Beam", ToolType::laser), LaserCutStrategy::kindID(), 3);
    }
    void add(const char* name, const Tool& tool, const ToolpathKind& kind, std::int64_t priority) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = name;
        s.kind = kind;
        s.tool = tool;
        s.cutDepth = 2;
        s.priority = priority;
        s.pathIDs = {project.paths.front().id};
        // Stored under the spec's ID, so the plan finds a finished result for each toolpath.
        results.set(s.id, traceResult(project, s));
        project.toolpaths.mutate().push_back(s);
    }
    ExportContext context() const {
        // Built anew on each call and tied to this object's members, so a ModuleJob must live
        // longer than the contexts taken from it.
        return ExportContext{project, results, *registry, settings, {router}, router, {}, std::nullopt,
                             ToolChangeSettings{}, {}, PostProcessorRegistry::shared().all()};
    }
};

// Two router files go in and two come out: the burn becomes the second half of B's file, not a
// third file. B's file also parks between its halves, with the laser module as its next tool.
TEST(LaserModulePlan, GrblModuleRidesOnTheLastRouterFile) {
    const ModuleJob j;
    const auto c = j.context();
    ASSERT_TRUE(JobOutputMachines::jobLaserModule(c));
    ASSERT_TRUE(JobOutputMachines::moduleCombines(c));
    const PostProcessor routerPost = *JobOutputMachines::jobRouterPost(c);
    const auto basic = ExportPlan::basic(c, routerPost);
    ASSERT_EQ(basic.size(), 2u);
    EXPECT_EQ(basic[0].suffix, "-router-1-A");
    const auto plan = LaserModulePlan::apply(c, basic, routerPost);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_FALSE(plan[0].laserPart);
    ASSERT_TRUE(plan[1].laserPart);
    EXPECT_EQ(plan[1].title, "B \u00B7 then the laser module");
    ASSERT_TRUE(plan[1].toolChange);
    EXPECT_EQ(plan[1].toolChange->nextTool, "laser module");
    EXPECT_TRUE(plan[1].toolChange->laserModule);
    EXPECT_EQ(plan[1].notes.back(), LaserModuleOutput::combinedNote);
    // Combining renames the files as well: "-router-1-A" from the basic plan becomes "-1-A".
    EXPECT_EQ(plan[0].suffix, "-1-A");
    EXPECT_EQ(plan[1].suffix, "-2-B");

    const PostProcessor laserPost = *JobOutputMachines::jobLaserPost(c);
    // The plan for the laser post has to be empty, because the burn is already in the router file
    // and would otherwise be exported twice.
    EXPECT_TRUE(LaserModulePlan::apply(c, ExportPlan::basic(c, laserPost), laserPost).empty());

    // one file, two parts: rendering marks the laser start, simulation has two programs
    const auto rendered = ExportFile::renderMarked(plan[1], routerPost);
    ASSERT_TRUE(rendered.laserStart);
    EXPECT_FALSE(ExportFile::renderMarked(plan[0], routerPost).laserStart);
    const auto programs = LaserModulePlan::cutPrograms(plan[1], routerPost, 5000);
    ASSERT_TRUE(programs);
    ASSERT_EQ(programs->size(), 2u);
    // The two programs are the rendered file cut in two. Joined again they must give the same
    // text, so the cut neither drops nor repeats a character.
    EXPECT_EQ((*programs)[0].text + (*programs)[1].text, rendered.text);
    // With position 0, rfind can match only at the very start, so a result of 0 means the laser
    // program begins with this text.
    EXPECT_EQ((*programs)[1].text.rfind("(Untitled", 0), 0u);
    EXPECT_EQ((*programs)[1].maxPower, 1000);
    EXPECT_EQ((*programs)[1].toolpathNames, (std::vector<std::string>{"Burn"}));
    EXPECT_EQ((*programs)[1].toolpathLines.size(), 1u);
    // A file without a laser part has nothing to split, so cutPrograms returns nothing instead of
    // a single program.
    EXPECT_FALSE(LaserModulePlan::cutPrograms(plan[0], routerPost, 5000));
    const auto lines = LaserModulePlan::runSheetLines(c, plan[1], MachineKind::router);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 2u);
}

// With these codes the router file still ends parked for the module, but the burn is planned
// separately under the laser post. The router files keep "-router-" in their suffixes.
TEST(LaserModulePlan, NextWaveCodesNeverCombine) {
    ModuleJob j(LaserModule::Codes::nextWave);
    const auto c = j.context();
    EXPECT_FALSE(JobOutputMachines::moduleCombines(c));
    const PostProcessor routerPost = *JobOutputMachines::jobRouterPost(c);
    const auto plan = LaserModulePlan::apply(c, ExportPlan::basic(c, routerPost), routerPost);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_FALSE(plan[1].laserPart);
    ASSERT_TRUE(plan[1].toolChange);
    EXPECT_TRUE(plan[1].toolChange->laserModule);
    EXPECT_EQ(plan[1].suffix, "-router-2-B");
    const auto park = LaserModulePlan::runSheetLines(c, plan[1], MachineKind::router);
    ASSERT_TRUE(park);
    EXPECT_EQ(park->front().rfind("Laser module next: the file ends parked ", 0), 0u);

    const PostProcessor laserPost = *JobOutputMachines::jobLaserPost(c);
    const auto laserPlan = LaserModulePlan::apply(c, ExportPlan::basic(c, laserPost), laserPost);
    ASSERT_EQ(laserPlan.size(), 1u);
    EXPECT_EQ(laserPlan[0].notes.front(), LaserModuleOutput::nextWaveNote(j.project.job));
    // The module sits on the router that has just cut, so the note about switching to a laser must
    // not appear.
    EXPECT_EQ(std::count(laserPlan[0].notes.begin(), laserPlan[0].notes.end(), RunSheetStep::switchToLaser), 0);
}

// Three cases in which apply() must not add a park: a custom post, a post the job doesn't run
// with, and a job without a laser.
TEST(LaserModulePlan, OtherPostsAreLeftAlone) {
    ModuleJob j;
    const auto c = j.context();
    // a custom post: no park, no combining
    PostProcessor mach3 = *PostProcessorRegistry::shared().post("mach3-mm");
    j.project.job.routerPostID = mach3.id;
    const auto cc = j.context();
    const PostProcessor stored = *JobOutputMachines::jobRouterPost(cc);
    // Makes sure the job's post ID really led to the custom post; with a built-in one the
    // comparison below would test something else.
    ASSERT_EQ(stored.dialect, PostProcessor::Dialect::custom);
    const auto basic = ExportPlan::basic(cc, stored);
    EXPECT_EQ(describeParks(basic), describeParks(LaserModulePlan::apply(cc, basic, stored)));
    // a format that is neither the job's nor the router's run post
    const auto shark = PostProcessor::sharkMM();
    const auto sharkPlan = ExportPlan::basic(c, shark);
    // writesJobCNC tells whether a post is the one the job's router runs. For any other post,
    // apply() leaves even the last file without a park.
    EXPECT_FALSE(LaserModulePlan::writesJobCNC(c, shark));
    EXPECT_FALSE(LaserModulePlan::apply(c, sharkPlan, shark).back().toolChange);
    // no module: nothing
    j.project.job.laser = JobLaser::none();
    // The router still has its module fitted. The job must choose it too before it counts as the
    // job's laser.
    EXPECT_FALSE(JobOutputMachines::jobLaserModule(j.context()));
}

// The settings hold plain strings, and the word "none" stands for a deliberate choice of no
// machine, as distinct from a setting never written.
TEST(JobOutputMachinesTable, NewJobsAndRemembering) {
    MemorySettingsStore s;
    Project p;
    ResultTable results;
    const auto registry = testRegistry();
    RouterMachine r = RouterMachine::generic();
    const ExportContext c{p, results, *registry, s, {r}, r, {}, std::nullopt, {}, {},
                          PostProcessorRegistry::shared().all()};

    s.setValue("job.lastRouter", std::string("none"));
    s.setValue("cnc.post", std::string("grbl-mm"));
    JobSetup none;
    JobOutputMachines::applyNewJobMachines(c, none);
    EXPECT_TRUE(none.noRouter);
    // "grbl-mm" is remembered, but a post has no use without a router and is not copied to the
    // job.
    EXPECT_FALSE(none.routerPostID);

    s.setValue("job.lastRouter", r.id.string());
    JobSetup chosen;
    JobOutputMachines::applyNewJobMachines(c, chosen);
    EXPECT_EQ(chosen.routerID, r.id);
    EXPECT_EQ(chosen.routerPostID, "grbl-mm");

    // the module is remembered but the router has none fitted: no laser to fall back to
    s.setValue("job.lastLaser", std::string("cncModule"));
    JobSetup module;
    JobOutputMachines::applyNewJobMachines(c, module);
    EXPECT_FALSE(module.laser);

    JobOutputMachines::rememberLaserPost(s, std::nullopt);
    EXPECT_EQ(s.string("job.lastLaserPost"), "");
    JobSetup remembered;
    remembered.noRouter = true;
    remembered.laser = JobLaser::none();
    // Writes the same word "none" that applyNewJobMachines reads above, so a job without a router
    // is followed by another one without.
    JobOutputMachines::rememberJobMachines(s, remembered);
    EXPECT_EQ(s.string("job.lastRouter"), "none");
    EXPECT_EQ(s.string("job.lastLaser"), "none");

    // a job without a router has no router post
    p.job.noRouter = true;
    // `c` was built before the job lost its router and sees the change because it refers to `p`.
    EXPECT_FALSE(JobOutputMachines::jobRouterPost(c));
    EXPECT_FALSE(JobOutputMachines::jobRouterPostIsProfile(c));
}

} // namespace
