/*
 * Checks how a router with a fitted laser module gets its G-code, either as one file with a stop
 * between the two parts or as separate posts and texts. The combined output is compared with the
 * router and laser programs rendered on their own, so the tests follow the writers and pin only
 * the junction. Other tests cover which post and module may be combined, the wording for the
 * operator, and the posts a router machine hands out.
 */
#include <gtest/gtest.h>

#include "PostTestSupport.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Post/LaserModuleOutput.h"

namespace quarn {
namespace {

using namespace posttest;
namespace LMO = LaserModuleOutput;

// The module must be marked as fitted here, since the tests ask this machine for its module's
// laser post.
RouterMachine bench() {
    RouterMachine r = RouterMachine::generic();
    r.name = "Bench";
    r.laserModule = LaserModule::starting(GrblFlavor::grbl11);
    r.laserModule->fitted = true;
    return r;
}

std::vector<PostToolpath> laserCut() {
    Tool t;
    t.name = "Beam";
    t.laserPower = 0.5;
    t.feedRate = 1200;
    t.plungeRate = 1200;
    return {toolpath("Burn", t, {rapid(10, 10, 0), feedTo(20, 10, 0)}, "laser-cut")};
}

// Goes 3 mm deep from a safe height of 5, so the router part has a real plunge before the park.
std::vector<PostToolpath> routerCut() {
    return {toolpath("Cut", endMill(), {rapid(10, 10, 5), plunge(10, 10, -3), feedTo(20, 10, -3)})};
}

TEST(LaserModuleOutput, TheJunctionJoinsTheRouterAndLaserParts) {
    const RouterMachine router = bench();
    const PostProcessor routerPost = router.post(Units::millimeters);
    // The laser post is made from the router post and takes its units, so both halves of the file
    // agree.
    const PostProcessor laserPost = *router.moduleLaserPost(routerPost);
    const ToolChange parkStop = LMO::park({10, 280, 20});
    // Comments and spindle codes each change the junction on their own, so all four pairings are
    // run.
    for (bool comments : {true, false}) {
        for (bool spindle : {true, false}) {
            PostProcessor rp = routerPost.withSpindleCodes(spindle, 5);
            rp.includeComments = comments;
            const auto c = LMO::render(rp, signJob(), routerCut(), parkStop, std::nullopt, 1, laserPost, signJob(), laserCut());
            const auto lines = crlfLines(c.text);
            const auto routerOnly = crlfLines(rp.render(signJob(), routerCut(), parkStop));
            std::vector<std::string> junction;
            // The junction writes its own M5 only when the router post has no spindle codes. The
            // laser part must not start with a spindle left on.
            if (!spindle) junction.push_back("M5");
            if (comments) junction.push_back("(Fit the laser module, then press Resume)");
            // M0 is expected in all four cases, because the change of tool needs a stop even when
            // no comment explains it.
            junction.push_back("M0");
            // The router part without its program end, then the junction, then the laser part.
            ASSERT_EQ(routerOnly.back(), "M30");
            // The M30 is left out of the count. Had it stayed in the joined file, the program
            // would end before the laser part.
            const std::size_t routerLines = routerOnly.size() - 1;
            EXPECT_TRUE(std::equal(routerOnly.begin(), routerOnly.end() - 1, lines.begin()));
            EXPECT_EQ(std::vector<std::string>(lines.begin() + routerLines, lines.begin() + routerLines + junction.size()), junction);
            // Counted from 0, this is the index of the first line of the laser part, so it equals
            // the number of lines before it.
            EXPECT_EQ(c.laserStart, static_cast<std::int64_t>(routerLines + junction.size()));
            EXPECT_EQ(lines.back(), "M2");
            EXPECT_EQ(c.text.substr(c.text.size() - 4), "M2\r\n");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "M30"), 0);
            const auto laserMarks = laserPost.renderMarked(signJob(), laserCut()).toolpathLines;
            ASSERT_EQ(c.toolpathLines.size(), 2u);
            // Marks from the laser part rendered alone start at 0 and must be shifted by the lines
            // in front. The router's mark needs no shift, as its part comes first.
            EXPECT_EQ(c.toolpathLines[1], laserMarks[0] + c.laserStart);
            EXPECT_EQ(lines[static_cast<std::size_t>(c.toolpathLines[0])], routerOnly[static_cast<std::size_t>(rp.renderMarked(signJob(), routerCut(), parkStop).toolpathLines[0])]);
        }
    }
    EXPECT_NE(LMO::render(routerPost, signJob(), routerCut(), parkStop, std::nullopt, 1, laserPost, signJob(), laserCut())
                  .text.find("(Park to fit the laser module)"),
              std::string::npos);
}

TEST(LaserModuleOutput, RulesAndTexts) {
    LaserModule grblModule = LaserModule::starting(GrblFlavor::grbl11);
    LaserModule sharkModule = LaserModule::starting(GrblFlavor::nextWave);
    // The router post and the module have to speak the same kind of G-code: a mismatch in either
    // direction is refused.
    EXPECT_TRUE(LMO::combines(PostProcessor::grblMM(), grblModule));
    EXPECT_FALSE(LMO::combines(PostProcessor::sharkMM(), grblModule));
    EXPECT_FALSE(LMO::combines(PostProcessor::grblMM(), sharkModule));
    PostProcessor custom = PostProcessor::grblMM();
    custom.dialect = PostProcessor::Dialect::custom;
    // A custom post gets no park stop, whereas a Shark post does even though it can't take a GRBL
    // module into the same file.
    EXPECT_FALSE(LMO::parks(custom));
    EXPECT_TRUE(LMO::parks(PostProcessor::sharkMM()));
    const ToolChange stop = LMO::park({1, 2, 3});
    EXPECT_EQ(stop, ToolChange({1, 2, 3}, "laser module", std::nullopt, true, std::nullopt));

    grblModule.focusHeight = 20;
    EXPECT_EQ(LMO::focusNote(grblModule, Units::millimeters),
              "The laser works 20 mm above the material top: keep the bit's Z zero.");
    // 20 / 25.4 = 0.7874, so inch texts keep four decimals; the millimetre note drops the zeros
    // and says 20.
    EXPECT_EQ(LMO::focusNote(grblModule, Units::inches),
              "The laser works 0.7874 in above the material top: keep the bit's Z zero.");
    EXPECT_EQ(LMO::combinedRunSheetLines(grblModule, {10, 280, 20}, Units::millimeters)[0],
              "Laser module: the file stops parked 10.00 mm across, 280.00 mm up and 20.00 mm above the material top, "
              "with the spindle off.");
    EXPECT_EQ(LMO::parkRunSheetLine({10, 280, 20}, Units::inches),
              "Laser module next: the file ends parked 0.3937 in across, 11.0236 in up and 0.7874 in above the "
              "material top.");
    EXPECT_EQ(LMO::nextRunHint(2), "Next: fit the laser module, then Run 2.");
    JobSetup bed = signJob();
    bed.zOrigin = ZOrigin::machineBed;
    EXPECT_EQ(LMO::nextWaveNote(bed), LMO::nextWaveNoteBed);

    ToolpathSpec spec;
    spec.parameters.set("powerMode", "dynamic");
    EXPECT_FALSE(LMO::unsupported(spec, grblModule));
    // Dynamic power needs M4, which the Next Wave module lacks. An empty result means the toolpath
    // can run, so the assertion must pass before the headline is read.
    ASSERT_TRUE(LMO::unsupported(spec, sharkModule));
    EXPECT_EQ(LMO::unsupported(spec, sharkModule)->headline, "Constant power on this module");
    spec.parameters.set("powerMode", "constant");
    EXPECT_FALSE(LMO::unsupported(spec, sharkModule));
}

TEST(RouterMachinePosts, TheRoutersOwnAndItsModulesPost) {
    RouterMachine r = bench();
    // A GRBL router gives the millimetre post even when inches are asked for. Only the Next Wave
    // router below follows the units.
    EXPECT_EQ(r.post(Units::inches).id, "grbl-mm");
    r.spindle = RouterMachine::Spindle::manual;
    EXPECT_FALSE(r.post(Units::millimeters).spindleCodes);
    // With a spindle switched by hand there is nothing to wait for, so the delay is 0 along with
    // the codes being off.
    EXPECT_EQ(r.post(Units::millimeters).spindleDelay, 0);
    r.spindle = RouterMachine::Spindle::controlled;
    // A negative delay is clamped to 0 instead of reaching the dwell line.
    r.spindleDelay = -2;
    EXPECT_EQ(r.post(Units::millimeters).spindleDelay, 0);
    r.controller = GrblFlavor::nextWave;
    EXPECT_EQ(r.post(Units::inches).id, "shark-inch");
    EXPECT_EQ(r.post(Units::millimeters).id, "shark-mm");

    RouterMachine b = bench();
    const auto laser = b.moduleLaserPost(PostProcessor::grblInch());
    ASSERT_TRUE(laser);
    EXPECT_EQ(laser->name, "Bench's laser module (GRBL laser) .nc");
    EXPECT_EQ(laser->units, Units::inches);
    // With no router post to follow, the module's post falls back to millimetres.
    EXPECT_EQ(b.moduleLaserPost(std::nullopt)->units, Units::millimeters);
    // The codes set on the module decide the laser dialect, even though the router itself is still
    // GRBL.
    b.laserModule->codes = LaserModule::Codes::nextWave;
    EXPECT_EQ(b.moduleLaserPost(PostProcessor::grblMM())->dialect, PostProcessor::Dialect::nextWaveLaser);
    // A Marlin router has no module post at all, so callers must check the result before using it.
    b.controllerModel = ControllerModel::marlin;
    EXPECT_FALSE(b.moduleLaserPost(PostProcessor::grblMM()));
}

} // namespace
} // namespace quarn
