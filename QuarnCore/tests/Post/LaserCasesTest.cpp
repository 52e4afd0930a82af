// Laser layouts, the laser writers' edge cases and the laser posts and profiles.
#include <gtest/gtest.h>

#include "PostTestSupport.h"
#include "QuarnCore/Laser/LaserProfile.h"

namespace quarn {
namespace {

using namespace posttest;

// The id is fixed because the tests of post ids compare it letter for letter.
LaserMachine machine(bool dynamic = true, bool zAxis = false) {
    LaserMachine m = LaserMachine::generic();
    m.id = *Uuid::parse("5A3B1E0C-0000-4000-8000-000000000001");
    m.name = "Shop Laser";
    m.dynamicPower = dynamic;
    m.hasZAxis = zAxis;
    return m;
}

Tool beam(double power = 0.5, double speed = 1200) {
    Tool t;
    t.name = "Beam";
    t.laserPower = power;
    t.feedRate = speed;
    t.plungeRate = speed;
    return t;
}

// A dot is a feed move that carries a dwell in milliseconds, so 250 is written as P0.250. Without
// a power of its own it burns at the tool's power.
Move dot(double x, double y, double ms, std::optional<float> power = std::nullopt) {
    Move m = feedTo(x, y, 0);
    m.dwell = ms;
    m.power = power;
    return m;
}

PostProcessor quiet(PostProcessor p) {
    p.includeComments = false;
    return p;
}

// Gives the lines after the first one equal to the marker, leaving the marker itself out. If the
// marker is missing the result is empty, so the comparison fails on a readable list.
std::vector<std::string> bodyAfter(const std::string& text, const std::string& marker) {
    auto lines = crlfLines(text);
    auto at = std::find(lines.begin(), lines.end(), marker);
    return {at == lines.end() ? lines.end() : at + 1, lines.end()};
}

TEST(LaserLayouts, PowerWordsByScale) {
    LaserLayout whole = LaserLayout::grbl();
    whole.scale = LaserLayout::PowerScale::wholeNumber(255);
    LaserLayout fraction = LaserLayout::grbl();
    fraction.scale = LaserLayout::PowerScale::fraction();
    const LaserMachine m = machine();
    struct Row {
        // A temporary layout bound to this reference lives as long as the table, because the rows
        // are brace-initialised aggregates. Filling the rows through a constructor would end that.
        const LaserLayout& layout;
        double power;
        const char* word;
    };
    // Power is clamped to 0 to 1 before scaling, and NaN counts as 0. On the 255 scale 0.5 gives
    // 127.5, written 128. The fractions pin rounding to four decimals with trailing zeros dropped:
    // 0.0625 survives whole, while 0.99996 becomes 1 and 0.00004 becomes 0.
    const Row rows[] = {
        {whole, 0.5, "128"},      {whole, 1.3, "255"},       {whole, -0.2, "0"},
        {LaserLayout::grbl(), 0.25, "250"},                   {LaserLayout::grbl(), std::nan(""), "0"},
        {fraction, 0.5, "0.5"},   {fraction, 0.25, "0.25"},  {fraction, 0.001, "0.001"},
        {fraction, 0.0625, "0.0625"}, {fraction, 0.99996, "1"}, {fraction, 0.00004, "0"},
        {fraction, 2, "1"},       {fraction, -1, "0"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.layout.sWord(r.power, m), r.word) << r.power;
    EXPECT_EQ(whole.fullPowerWord(m), "255");
    EXPECT_EQ(fraction.fullPowerWord(m), "1");
    EXPECT_EQ(LaserLayout::grbl().fullPower(m), 1000);
    // The two layouts differ only in their scale, so the hash has to take the scale in.
    EXPECT_NE(std::hash<LaserLayout>{}(whole), std::hash<LaserLayout>{}(fraction));
}

// M4 lowers the power with the speed, so a dot at a standstill needs constant power. The expected
// text switches to M3 for each dwell and returns to M4 S0 afterwards.
TEST(GrblLaserCases, DotsBurnAtAStandstill) {
    const auto p = quiet(PostProcessor::laserPost(machine()));
    const auto text = p.render(signJob(), {toolpath("Dots", beam(), {dot(10, 10, 250), dot(10, 10, 250, 0.9f), feedTo(20, 10, 0), dot(20, 10, 100)}, "laser-cut")});
    // The second dot sits where the first one was, so it writes no motion, only its own S900 from
    // the power 0.9. The feed rate stands on a line of its own before the first dot, which is why
    // the later cut to X20 carries no F.
    EXPECT_EQ(bodyAfter(text, "M4 S0"),
              (std::vector<std::string>{"G0 X10.000 Y10.000 S0", "G1 F1200.0", "M3 S500", "G4 P0.250", "M4 S0",
                                        "M3 S900", "G4 P0.250", "M4 S0", "G1 X20.000 S500", "M3 S500", "G4 P0.100",
                                        "M4 S0", "M5", "G0 X0.000 Y0.000", "M2"}));
}

TEST(GrblLaserCases, LayoutsChooseTheWords) {
    LaserMachine m = machine(true, true);
    // Heights are measured from the focus height: travel at 0 is written as Z2.000 and the cut to
    // -1 as Z1.000.
    m.focusHeight = 2;
    const std::vector<PostToolpath> tps{toolpath("Cut", beam(), {rapid(10, 10, 0), feedTo(20, 10, 0), feedTo(20, 20, -1), dot(20, 20, 50)}, "laser-cut")};
    // Marlin: inline power on every cut, no S0 on travel but F, dots left out, LF, semicolons, metric.
    PostProcessor marlin = LaserProfile::marlin().post(m);
    marlin.units = Units::inches; // the layout still writes millimetres
    const std::string text = marlin.render(signJob(), tps);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("; Dots and pierces are left out: this controller fires the laser only while moving\n"),
              std::string::npos);
    // Half power comes out as S128, half of 255 rounded up. The line break at the front of the
    // expected text makes G21 match as a whole line.
    EXPECT_NE(text.find("\nG21\nM3 I S0\n; Cut: 1200.0 mm/min, 50% power\nG0 Z2.000 F6000.0\nG0 X10.000 Y10.000 F6000.0\nG1 X20.000 S128 F1200.0\n"
                        "G1 Y20.000 Z1.000 S128\nM5 I\nG0 X0.000 Y0.000 F6000.0\n"),
              std::string::npos)
        << text;
    // xTool M1: focus move for the thickness, and the warning when it is thicker than the range.
    JobSetup thick = signJob();
    // The sample job is 18 mm thick, over the 17 mm range, so the focus move stays at Z0 and the
    // warning stands before it.
    const std::string m1 = LaserProfile::xtoolM1().post(machine()).render(thick, {});
    EXPECT_NE(m1.find("(The material is thicker than the 17.000 mm focus range: focus by hand)\r\nG0 Z0.000\r\nM104 X2"),
              std::string::npos) << m1;
    // Within the range the move is the thickness less the range: 3 - 17 = -14.
    thick.thickness = 3;
    EXPECT_NE(LaserProfile::xtoolM1().post(machine()).render(thick, {}).find("\r\nG0 Z-14.000\r\n"), std::string::npos);
    // MASSO: two-digit words, S on every cut, its own on and off lines.
    const std::string masso = quiet(LaserProfile::masso().post(machine())).render(
        signJob(), {toolpath("Cut", beam(), {rapid(10, 10, 0), feedTo(20, 10, 0), feedTo(20, 20, 0)}, "laser-cut")});
    // S500 is repeated on the second cut although the power is the same, but F and the unchanged X
    // are still left out.
    EXPECT_EQ(bodyAfter(masso, "T111 M06"),
              (std::vector<std::string>{"M03 S0", "G00 X10.000 Y10.000 S0", "G01 X20.000 S500 F1200.0",
                                        "G01 Y20.000 S500", "M05", "G00 X0.000 Y0.000", "M30"}));
}

// The start of the program writes M4 S0 for the machine's dynamic mode, and each toolpath then
// changes only what differs from the state before it. The scored line needs M3 and no air, the cut
// needs M8 and M4 again, and the fill needs only M9.
TEST(GrblLaserCases, PowerModeAndAirAssistSwitchPerToolpath) {
    LaserMachine m = machine(true);
    m.airAssist = LaserMachine::AirAssist::m8;
    PostToolpath constant = toolpath("Score", beam(), {rapid(0, 0, 0), feedTo(5, 0, 0)}, "laser-cut");
    constant.spec.parameters.set("powerMode", "constant");
    constant.spec.parameters.set("airAssist", false);
    const PostToolpath cut = toolpath("Cut", beam(), {rapid(0, 5, 0), feedTo(5, 5, 0)}, "laser-cut");
    // Neither this toolpath nor the cut sets an air assist parameter, yet the cut gets M8 and the
    // fill M9, so the default depends on the toolpath kind.
    const PostToolpath fill = toolpath("Fill", beam(), {rapid(0, 9, 0), feedTo(5, 9, 0)}, "laser-fill");
    const auto text = PostProcessor::laserPost(m).render(signJob(), {constant, cut, fill});
    const auto lines = bodyAfter(text, "M4 S0");
    // Travel carries S0 only when the last S was not 0 already. The first two travels follow M3 S0
    // and M4 S0 and need none; the fill has no mode change before it, so its G0 must clear the
    // S500 of the cut.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "(Score: 1200.0 mm/min, 50% power, constant power M3)", "M3 S0", "G0 X0.000 Y0.000",
                         "G1 X5.000 S500 F1200.0", "(Cut: 1200.0 mm/min, 50% power)", "M8", "M4 S0",
                         "G0 X0.000 Y5.000", "G1 X5.000 S500", "(Fill: 1200.0 mm/min, 50% power)", "M9",
                         "G0 X0.000 Y9.000 S0", "G1 X5.000 S500", "M5", "G0 X0.000 Y0.000", "M2"}));
}

TEST(NextWaveLaserCases, RunsTravelAndNotes) {
    LaserMachine m = machine(true);
    m.controller = GrblFlavor::nextWave;
    // A cut at zero power stays inside the run: it is written as a G01 with S0, and the next cut
    // goes back to S500 without a new notice or M3.
    Move unpowered = feedTo(40, 10, 0);
    unpowered.power = 0;
    // 1270 mm/min is 50 in/min exactly, which keeps the expected feed free of rounding.
    PostToolpath tp = toolpath("Cut", beam(0.5, 1270),
                               {rapid(10, 10, 0), feedTo(20, 10, 0), unpowered, feedTo(50, 10, 0), rapid(60, 30, 0),
                                rapid(70, 30, 0), feedTo(70, 40, 0), dot(70, 40, 250, 0.9f)},
                               "laser-cut");
    // This mode still ends in constant power on a Next Wave controller, and the toolpath comment
    // says why.
    tp.spec.parameters.set("powerMode", "laser");
    const std::string text = PostProcessor::laserPost(m).render(signJob(), {tp});
    EXPECT_NE(text.find("(Cut: 50.0 in/min, 50% power, constant power M3 {this controller has no M4})"),
              std::string::npos);
    const auto lines = bodyAfter(text, "(Cut: 50.0 in/min, 50% power, constant power M3 {this controller has no M4})");
    const std::string notice = PostProcessor::nextWaveLaserNotice;
    // The first travel goes up to the safe height, 5 mm or 0.1969 in, and then down to the work.
    // The travel between the runs stays at Z0 with S0. The dot at the end belongs to the second
    // run, so it changes only the power, waits and turns it off.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "G00 Z0.1969", "G00 X0.3937 Y0.3937 Z0.1969", "G1 X0.3937 Y0.3937 Z0.0000", notice, "S0",
                         "M3", "S500", "G01 X0.7874 Y0.3937 Z0.0000 S500", "G01 X1.5748 Y0.3937 Z0.0000 S0",
                         "G01 X1.9685 Y0.3937 Z0.0000 S500", "S0", "G00 X2.7559 Y1.1811 Z0.0000", notice, "S0", "M3",
                         "S500", "G01 X2.7559 Y1.5748 Z0.0000 S500", "S900", "G04 P0.250", "S0", "G00  Z0.8000",
                         "G00  X0.0000  Y0.0000", "M02"}));
}

// The machine's own post takes its id from the machine, and a profile adds its own id after a
// colon, so one machine can have several posts that do not collide. Only posts made from a profile
// report a profile id.
TEST(LaserPosts, MadeForAMachineAndAProfile) {
    const LaserMachine m = machine();
    const auto grbl = PostProcessor::laserPost(m);
    EXPECT_EQ(grbl.id, "laser:5A3B1E0C-0000-4000-8000-000000000001");
    EXPECT_EQ(grbl.name, "Shop Laser (GRBL laser) .nc");
    EXPECT_EQ(grbl.programEnd, "M2");
    EXPECT_FALSE(grbl.spindleCodes);
    EXPECT_EQ(grbl.laserProfileID(), std::nullopt);
    EXPECT_EQ(grbl.laserFullPower(), 1000);
    // A router post has no laser scale, so it answers with nothing instead of a number.
    EXPECT_EQ(PostProcessor::grblMM().laserFullPower(), std::nullopt);

    LaserMachine shark = m;
    shark.controller = GrblFlavor::nextWave;
    const auto nw = PostProcessor::laserPost(shark);
    EXPECT_EQ(nw.name, "Shop Laser (Next Wave laser) .tap");
    EXPECT_EQ(nw.units, Units::inches);
    EXPECT_EQ(nw.dialect, PostProcessor::Dialect::nextWaveLaser);

    const auto masso = LaserProfile::masso().post(m);
    EXPECT_EQ(masso.id, grbl.id + ":masso-laser");
    EXPECT_EQ(masso.name, "Shop Laser (MASSO laser) .nc");
    EXPECT_EQ(masso.programEnd, "M30");
    EXPECT_EQ(masso.laserProfileID(), "masso-laser");
    EXPECT_EQ(masso.laserFullPower(), 1000);
    const auto marlin = LaserProfile::marlin().post(m);
    EXPECT_EQ(marlin.programEnd, std::nullopt);
    EXPECT_EQ(marlin.maxLineLength, 95);
    EXPECT_EQ(marlin.fileExtension, "gcode");
    EXPECT_TRUE(LaserProfile::smoothie().post(m).laserFiresWithoutOn());
    // The profile decides the dialect: the GRBL profile gives GRBL laser output even on a machine
    // set to Next Wave.
    EXPECT_EQ(LaserProfile::grbl().post(shark).dialect, PostProcessor::Dialect::grblLaser);

    LaserMachine marlinMachine = m;
    marlinMachine.controllerModel = ControllerModel::marlin;
    // For streaming, the controller model picks the profile. A machine with no special model gets
    // the same post as laserPost.
    EXPECT_EQ(PostProcessor::streamedLaser(marlinMachine).laserProfileID(), "marlin-laser");
    EXPECT_EQ(PostProcessor::streamedLaser(m), grbl);

    EXPECT_EQ(LaserProfile::all().size(), 11u);
    // Pins the place in the list as well as the lookup, so adding a profile before this one breaks
    // the test. Lookup by id is exact, as the capitals in the next check show.
    EXPECT_EQ(LaserProfile::profile("marlin-laser"), LaserProfile::all()[7]);
    EXPECT_EQ(LaserProfile::profile("GRBL-LASER"), std::nullopt);
    EXPECT_EQ(LaserProfile::nextWave().fileExtension(), "tap");
    EXPECT_EQ(LaserProfile::xtoolM1().fileExtension(), "gc");
    EXPECT_EQ(LaserProfile::marlin().liveFamily(), ControllerFamily::marlin);
    EXPECT_EQ(LaserProfile::slb().liveFamily(), std::nullopt);
}

TEST(LaserPosts, DispatchForcesTheUnitsOfTheLaserDialects) {
    LaserMachine shark = machine();
    shark.controller = GrblFlavor::nextWave;
    PostProcessor nw = PostProcessor::laserPost(shark);
    // Units changed after the post was made must not reach the output of this dialect: the text
    // still says G20. The line ends around it make sure that it stands alone on its line.
    nw.units = Units::millimeters;
    EXPECT_NE(nw.render(signJob(), {}).find("\r\nG20\r\n"), std::string::npos);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

using namespace posttest;

TEST(GrblLaserCases, EndingsAndHeightsByLayout) {
    LaserMachine m = LaserMachine::generic();
    m.name = "Z";
    // Smoothie: no on or off line, so the park carries S0 while the last S is still unknown.
    PostProcessor smoothie = LaserProfile::smoothie().post(m);
    smoothie.includeComments = false;
    // No laser-on line comes before the park, so nothing has set S yet and the move has to do it.
    EXPECT_EQ(smoothie.render(signJob(), {}), joinCRLF({"G90", "G21", "G0 X0.000 Y0.000 S0", "M2"}));

    // A machine with Z: travel heights go on their own line with S0, burning heights ride on the cut.
    m.hasZAxis = true;
    m.focusHeight = 1;
    PostProcessor p = PostProcessor::laserPost(m);
    p.includeComments = false;
    const std::string text = p.render(
        signJob(), {toolpath("Cut", [] {
                        Tool t;
                        t.laserPower = 1;
                        t.feedRate = 600;
                        return t;
                    }(),
                             {rapid(5, 5, 2), plunge(5, 5, 0), feedTo(9, 5, -0.5)}, "laser-cut")});
    // The focus height of 1 is added to each Z: 2 becomes 3.000, 0 becomes 1.000 and -0.5 becomes
    // 0.500. The plunge is written as a G0, and the height below it rides on the G1. Full power of
    // 1 gives S1000.
    EXPECT_EQ(text, joinCRLF({"G90", "G21", "M4 S0", "G0 Z3.000 S0", "G0 X5.000 Y5.000", "G0 Z1.000",
                              "G1 X9.000 Z0.500 S1000 F600.0", "M5", "G0 X0.000 Y0.000", "M2"}));
}

// Two cuts split by a rapid make two runs. Each one has to open with the notice, S0, M3 and its
// power, and close with S0 before the next travel, so the beam is never carried over a rapid.
TEST(NextWaveLaserCases, EveryRunIsAnnouncedAndClosed) {
    LaserMachine m = LaserMachine::generic();
    m.controller = GrblFlavor::nextWave;
    PostProcessor p = PostProcessor::laserPost(m);
    p.includeComments = false;
    Tool t;
    t.laserPower = 0.25;
    t.feedRate = 1270;
    const std::string text =
        p.render(signJob(), {toolpath("A", t, {rapid(0, 0, 0), feedTo(25.4, 0, 0), rapid(50.8, 0, 0), feedTo(76.2, 0, 0)}, "laser-fill")});
    const std::string notice = PostProcessor::nextWaveLaserNotice;
    // A power of 0.25 gives S250, and 1270 mm/min gives F50.0, written once at the start. The
    // targets are whole inches: 25.4, 50.8 and 76.2 mm are 1, 2 and 3.
    EXPECT_EQ(text, joinCRLF({"G90", "G20", "F50.0", "G00 Z0.1969", "G00 X0.0000 Y0.0000 Z0.1969",
                              "G1 X0.0000 Y0.0000 Z0.0000", notice, "S0", "M3", "S250",
                              "G01 X1.0000 Y0.0000 Z0.0000 S250", "S0", "G00 X2.0000 Y0.0000 Z0.0000", notice, "S0",
                              "M3", "S250", "G01 X3.0000 Y0.0000 Z0.0000 S250", "S0", "G00  Z0.8000",
                              "G00  X0.0000  Y0.0000", "M02"}));
}

} // namespace
} // namespace quarn
