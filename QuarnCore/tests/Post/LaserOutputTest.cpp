/*
 * Pins one short program for each of the two laser dialects in full, so that a change in any word,
 * space or line end shows up. The programs are rendered with comments off and the marks on, which
 * also fixes the line where the toolpath starts.
 */
#include <gtest/gtest.h>

#include "PostTestSupport.h"
#include "QuarnCore/Laser/LaserProfile.h"

namespace quarn {
namespace {

using namespace posttest;

// Sets each value the expected text depends on, so new defaults of the generic machine can't
// change it.
LaserMachine diode() {
    LaserMachine m = LaserMachine::generic();
    m.name = "Diode";
    m.maxPower = 1000;
    m.dynamicPower = true;
    m.hasZAxis = false;
    m.airAssist = LaserMachine::AirAssist::none;
    return m;
}

Tool laserTool(double power, double feedRate) {
    Tool t;
    t.name = "Laser";
    t.laserPower = power;
    t.feedRate = feedRate;
    t.plungeRate = feedRate;
    return t;
}

PostProcessor quietLaser(const LaserMachine& m) {
    PostProcessor p = PostProcessor::laserPost(m);
    p.includeComments = false;
    return p;
}

TEST(GrblLaser, WritesTheExampleByteForByte) {
    JobSetup job = signJob();
    const auto r = quietLaser(diode()).renderMarked(
        job, {toolpath("Cut", laserTool(0.8, 1200), {rapid(10, 10, 0), feedTo(50, 10, 0), feedTo(50, 40, 0)},
                       "laser-cut")});
    // 0.8 of a full power of 1000 is S800. The second cut repeats neither S nor F nor X, since
    // none of them changed.
    EXPECT_EQ(r.text, joinCRLF({"G90", "G21", "M4 S0", "G0 X10.000 Y10.000 S0", "G1 X50.000 S800 F1200.0",
                                "G1 Y40.000", "M5", "G0 X0.000 Y0.000", "M2"}));
    // Lines count from 0, after G90, G21 and M4 S0.
    EXPECT_EQ(r.toolpathLines, std::vector<std::int64_t>{3});
}

TEST(NextWaveLaser, WritesTheExampleByteForByte) {
    LaserMachine m = diode();
    m.controller = GrblFlavor::nextWave;
    JobSetup job = signJob();
    // 5.08 mm is exactly 0.2 in, so the travel height reads Z0.2000.
    job.safeZ = 5.08;
    const auto r = quietLaser(m).renderMarked(
        job, {toolpath("Cut", laserTool(0.5, 1270), {rapid(25.4, 25.4, 0), feedTo(50.8, 25.4, 0)}, "laser-cut")});
    EXPECT_EQ(r.text, joinCRLF({"G90", "G20", "F50.0", "G00 Z0.2000", "G00 X1.0000 Y1.0000 Z0.2000",
                                "G1 X1.0000 Y1.0000 Z0.0000", "$DLDanger! Laser File Detected.", "S0", "M3", "S500",
                                "G01 X2.0000 Y1.0000 Z0.0000 S500", "S0", "G00  Z0.8000", "G00  X0.0000  Y0.0000",
                                "M02"}));
    // The mark points at the lift to the travel height, the first line that belongs to the
    // toolpath.
    EXPECT_EQ(r.toolpathLines, std::vector<std::int64_t>{3});
}

} // namespace
} // namespace quarn
