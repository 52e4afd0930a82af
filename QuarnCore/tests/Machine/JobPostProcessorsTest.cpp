/*
 * Checks which post processor a job gets: whether a post suits a router or laser, which one is
 * used for sending, and what the user is told when the two differ. A post made for another
 * controller is replaced by the job's own format when sending, while saving still writes the
 * chosen one. Further tests cover stored ids that are not found, the default laser profile of a
 * machine, and the titled groups in which posts are listed.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/JobPostProcessors.h"

namespace quarn {
namespace {

namespace JM = JobMachines;

// A controller model, when given, outranks the flavor: grbl11 with the Marlin model is treated as
// a Marlin controller below.
RouterMachine flavorRouter(GrblFlavor flavor, std::optional<ControllerModel> model = std::nullopt) {
    RouterMachine r = RouterMachine::generic();
    r.name = "Bench";
    r.controller = flavor;
    r.controllerModel = model;
    return r;
}

// The post starts with a tool change pause and absolute off, so a test can see runPost change
// both. Its outer name gets " .nc" added while the inner one stays bare; the run note quotes the
// bare name.
PostProcessor customPost(std::string id, std::optional<CustomPost::Origin> origin, std::string name = "Mine") {
    PostProcessor p(std::move(id), name + " .nc", "nc", Units::millimeters, true, true, 5, "M30",
                    PostProcessor::Dialect::custom, 0.02);
    CustomPost c;
    c.id = "x";
    c.name = name;
    c.basedOn = origin;
    c.toolChange = CustomPost::ToolChangeMode::pause;
    c.absolute = false;
    p.custom = c;
    return p;
}

TEST(JobPostProcessors, WhichPostsSuitWhichRouter) {
    const auto grbl = flavorRouter(GrblFlavor::grbl11);
    const auto marlin = flavorRouter(GrblFlavor::grbl11, ControllerModel::marlin);
    const auto shark = flavorRouter(GrblFlavor::nextWave);
    const auto users = customPost("custom-abc", CustomPost::Origin::grbl);
    // The user's own post suits all three routers, although it is based on GRBL.
    for (const auto& r : {grbl, marlin, shark}) EXPECT_TRUE(JM::postSuits(users, r));
    EXPECT_TRUE(JM::postSuits(PostProcessor::grblMM(), grbl));
    EXPECT_FALSE(JM::postSuits(PostProcessor::grblMM(), marlin));
    EXPECT_FALSE(JM::postSuits(PostProcessor::grblMM(), shark));
    EXPECT_TRUE(JM::postSuits(PostProcessor::laserPost(LaserMachine::generic()), shark));
    // Having custom settings is not enough to suit every router: with this id and origin the
    // Carbide post is refused for the Shark, while the Mach3 one below is accepted.
    EXPECT_FALSE(JM::postSuits(customPost("carbide-mm", CustomPost::Origin::carbide), shark));
    EXPECT_TRUE(JM::postSuits(customPost("mach3-mm", CustomPost::Origin::mach3), shark));

    const auto m = JM::postMismatch(PostProcessor::grblMM(), marlin);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->headline, "Check the post processor");
    EXPECT_EQ(m->message, "GRBL (mm) .nc is made for GRBL controllers, and the Bench has a Marlin controller. Fine if "
                          "you know it reads this format; otherwise choose one for its controller.");
    EXPECT_FALSE(JM::postMismatch(PostProcessor::sharkMM(), shark));
}

TEST(JobPostProcessors, TheRunPostAndItsNote) {
    const auto grbl = flavorRouter(GrblFlavor::grbl11);
    // Spindle codes off and an arc tolerance of 0 mark the job's own settings, so they can be
    // recognized after another post is chosen.
    PostProcessor own = PostProcessor::grblMM().withSpindleCodes(false, 0);
    own.arcTolerance = 0;
    EXPECT_EQ(JM::runPost(own, std::nullopt, grbl), own);

    // The chosen post supplies the id and format, while spindle codes and arc tolerance are
    // carried over from the job's own post.
    const auto run = JM::runPost(own, PostProcessor::sharkMM(), grbl);
    EXPECT_EQ(run.id, "shark-mm");
    EXPECT_FALSE(run.spindleCodes);
    EXPECT_EQ(run.arcTolerance, 0);
    EXPECT_EQ(JM::runNote(PostProcessor::sharkMM(), grbl), std::nullopt);

    // Mach3 is not sent to a GRBL router: the job's own post is used unchanged, and the note says
    // why.
    const auto mach3 = customPost("mach3-mm", CustomPost::Origin::mach3, "Mach3 (mm)");
    EXPECT_EQ(JM::runPost(own, mach3, grbl), own);
    EXPECT_EQ(JM::runNote(mach3, grbl), "Sending in GRBL's own format \u2014 \u201CMach3 (mm)\u201D is made for "
                                        "another controller. Save G-code still writes it.");

    // The Carbide post can be streamed to GRBL, but with changes: the pause set by the helper
    // becomes none, its text is empty, and absolute is turned on.
    const auto carbide = customPost("carbide-mm", CustomPost::Origin::carbide);
    const auto streamed = JM::runPost(own, carbide, grbl);
    ASSERT_TRUE(streamed.custom);
    EXPECT_TRUE(streamed.custom->absolute);
    EXPECT_EQ(streamed.custom->toolChange, CustomPost::ToolChangeMode::none);
    EXPECT_TRUE(streamed.custom->toolChangeText.empty());

    // The same Carbide post is not sent to a Marlin router, so suitability depends on the pair and
    // not on the post alone.
    const auto marlin = flavorRouter(GrblFlavor::grbl11, ControllerModel::marlin);
    EXPECT_EQ(JM::runPost(own, carbide, marlin), own);
    EXPECT_EQ(JM::runNote(PostProcessor::grblMM(), marlin),
              "Sending in Marlin's own format \u2014 \u201CGRBL (mm) .nc\u201D is made for another controller. Save "
              "G-code still writes it.");
}

TEST(JobPostProcessors, StoredPostsAndMissingNotes) {
    JobSetup job;
    job.routerPostID = "laser:X";
    const std::vector<PostProcessor> posts{PostProcessor::grblMM(), PostProcessor::laserPost(LaserMachine::generic())};
    // The id is in the list but belongs to a laser post, so it does not count as a stored router
    // post. For the same reason routerPosts keeps one of the two.
    job.routerPostID = posts[1].id;
    EXPECT_FALSE(JM::storedRouterPost(job, posts));
    EXPECT_EQ(JM::routerPosts(posts).size(), 1u);
    job.routerPostID = "mach3-mm";
    job.routerPostName = "Mach3 (mm) .tap";
    EXPECT_EQ(JM::missingPostNote(job, posts, std::string("GRBL (mm) .nc")),
              "This job was set up to write \u201CMach3 (mm) .tap\u201D, which isn't on this computer. Using GRBL (mm) .nc.");
    // A job without a router has no router post to miss, so the note goes away although the stored
    // id still matches nothing.
    job.noRouter = true;
    EXPECT_EQ(JM::missingPostNote(job, posts, std::nullopt), std::nullopt);

    // No name is stored beside this id, so the note speaks of "a laser post processor" instead of
    // quoting one.
    job.laserPostID = "gone-laser";
    EXPECT_EQ(JM::missingLaserPostNote(job, std::nullopt),
              "This job was set up to write a laser post processor, which isn't on this computer. Choose a laser post "
              "processor in Job Setup.");
    // Turning the laser off silences the note while the stored id stays in the job.
    job.laser = JobLaser::none();
    EXPECT_EQ(JM::missingLaserPostNote(job, std::nullopt), std::nullopt);
    // The profile is looked up from the id alone: it is found even though the job's laser is still
    // none.
    job.laserPostID = "masso-laser";
    EXPECT_EQ(JM::storedLaserProfile(job)->id, "masso-laser");
}

TEST(JobPostProcessors, LaserProfilesForAMachine) {
    LaserMachine laser = LaserMachine::generic();
    laser.name = "Diode";
    laser.controller = GrblFlavor::nextWave;
    // Model and flavor disagree here, and the model decides; once it is reset, the Next Wave
    // flavor does.
    laser.controllerModel = ControllerModel::marlin;
    EXPECT_EQ(JM::defaultLaserProfile(laser).id, "marlin-laser");
    laser.controllerModel.reset();
    EXPECT_EQ(JM::defaultLaserProfile(laser).id, "nextwave-laser");
    EXPECT_FALSE(JM::defaultLaserProfile(laser).layout);

    // Suiting a machine and being sent to it are separate questions. MASSO raises no mismatch, yet
    // the run note says that the Shark's own format is sent.
    EXPECT_TRUE(JM::laserPostSuits(LaserProfile::masso(), laser));
    EXPECT_FALSE(JM::laserPostMismatch(LaserProfile::masso(), laser));
    EXPECT_EQ(JM::laserRunNote(LaserProfile::masso(), laser),
              "Sending the Shark's own laser format \u2014 \u201CMASSO G3 laser\u201D files are for their controller. "
              "Save G-code still writes them.");
    const auto m = JM::laserPostMismatch(LaserProfile::grbl(), laser);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, "GRBL laser is made for GRBL lasers, and the Diode is on a Next Wave controller. Fine if you "
                          "know it reads this format; otherwise choose one for its controller.");
    // With no profile stored, the machine's default is used; a given profile wins even when its
    // controller is a different one.
    EXPECT_EQ(JM::laserPost(laser, std::nullopt).dialect, PostProcessor::Dialect::nextWaveLaser);
    EXPECT_EQ(JM::laserPost(laser, LaserProfile::masso()).laserProfileID(), "masso-laser");

    const auto groups = JM::laserPostGroups(LaserProfile::all());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "File only");
    EXPECT_EQ(groups[1].title, "GRBL and GRBL-based");
    EXPECT_EQ(groups[2].title, "Next Wave");
    EXPECT_EQ(groups[1].items.front().name, "FluidNC laser");
}

TEST(JobPostProcessors, PostGroups) {
    std::vector<PostProcessor> posts = PostProcessor::builtins();
    posts.push_back(customPost("custom-b", std::nullopt, "Beta"));
    // Added after "Beta" but listed before it below, since names are sorted without regard to
    // case.
    posts.push_back(customPost("custom-a", std::nullopt, "alpha"));
    posts.push_back(customPost("mach3-mm", CustomPost::Origin::mach3, "Mach3 (mm)"));
    posts.push_back(customPost("odd", std::nullopt, "Odd"));
    const auto groups = JM::postGroups(posts);
    std::vector<std::string> titles;
    for (const auto& g : groups) titles.push_back(g.title);
    // "Other" is an action-like word and goes after every named family.
    EXPECT_EQ(titles, (std::vector<std::string>{"File only", "GRBL and GRBL-based", "Next Wave", "Yours", "Other"}));
    EXPECT_EQ(groups[3].items[0].name, "alpha .nc");
    // Names are sorted within a group, which puts the inch post ahead of the mm one.
    EXPECT_EQ(groups[1].items[0].id, "grbl-inch");
}

} // namespace
} // namespace quarn
