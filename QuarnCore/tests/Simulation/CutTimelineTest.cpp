/*
 * Builds timelines from short G-code texts and checks what they answer about time, distance,
 * position, tool and toolpath markers. The programs play one after another, and segment indices
 * run on across them. Most expected values rest on simple feeds: F60 moves 1 mm each second and
 * F600 moves 10 mm, so times can be worked out by hand. The scrub tests come last and use the same
 * timeline queries, turning a drag in pixels into a distance along the path and that distance back
 * into a time.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimulationTestSupport.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Simulation/CutTimeline.h"
#include "QuarnCore/Simulation/ScrubMapping.h"

using namespace quarn;
using Kind = MotionSegment::Kind;

namespace {

// The name is what the tool tests compare, so programs that must be told apart need different
// names.
Tool named(std::string name, ToolType type = ToolType::endMill) {
    Tool t;
    t.name = std::move(name);
    t.type = type;
    t.diameter = 3;
    return t;
}

// No maximum power is given here, so a test that expects a power has to set maxPower on the result
// before it builds the timeline.
CutProgram timelineProgram(std::string text, Vec3 offset = {}, Tool tool = named("mill")) {
    return CutProgram("program", std::move(text), std::move(tool), {}, {}, offset, 6000, std::nullopt);
}

using simtest::expectVec3Near;

// Copies the segments in play order, so an index here is the same index that the timeline's own
// queries take.
std::vector<CutTimeline::Segment> segmentsOf(const CutTimeline& tl) {
    std::vector<CutTimeline::Segment> out;
    for (std::size_t i = 0; i < tl.segmentCount(); ++i) out.push_back(tl.segment(i));
    return out;
}

TEST(CutProgram, BoardOffsetFollowsTheJobOrigin) {
    struct Case {
        XYOrigin xy;
        ZOrigin z;
        Vec3 expected;
    };
    // The offset is where the job origin lies, seen from the board's bottom left corner at the top
    // face. With the origin at the machine bed, the 18 mm board gives z = -18.
    const Case cases[] = {
        {XYOrigin::bottomLeft, ZOrigin::materialTop, {0, 0, 0}},
        {XYOrigin::bottomRight, ZOrigin::materialTop, {400, 0, 0}},
        {XYOrigin::topLeft, ZOrigin::materialTop, {0, 300, 0}},
        {XYOrigin::topRight, ZOrigin::machineBed, {400, 300, -18}},
        {XYOrigin::center, ZOrigin::machineBed, {200, 150, -18}},
    };
    for (const Case& c : cases) {
        JobSetup job;
        job.width = 400;
        job.height = 300;
        job.thickness = 18;
        job.xyOrigin = c.xy;
        job.zOrigin = c.z;
        EXPECT_EQ(CutProgram::boardOffset(job), c.expected) << job.xyOrigin.rawValue();
        // A tile position shifts x and y only. For the top right origin the result is (400 + 600,
        // 300 + 250, -18) = (1000, 550, -18).
        const Vec3 tiled = CutProgram::boardOffset(job, {600, 250});
        EXPECT_EQ(tiled, Vec3(c.expected.x + 600, c.expected.y + 250, c.expected.z));
    }
}

// The dwell timeline below counts on the first default: its G4 P5 lasts 5 s, not 5 ms. It has to
// arm the beam itself, because the beam starts unarmed.
TEST(CutProgram, InitialiserLeavesTheReaderSettingsAtTheirDefaults) {
    const CutProgram p = timelineProgram("G1 X1");
    EXPECT_FALSE(p.dwellMilliseconds);
    EXPECT_EQ(p.units, Units::millimeters);
    EXPECT_TRUE(p.laserMode);
    EXPECT_FALSE(p.beamArmed);
}

TEST(CutTimeline, ProgramsFollowOneAnotherOnTheBoard) {
    // The second program's coordinates are relative to (100, 50, -18) and
    // its first move starts where the first program ended.
    const CutTimeline tl({timelineProgram("G0 X10 Y0\nG1 Z-1 F600\nG1 X20\n", {0, 0, 0}),
                          timelineProgram("G1 X5 Y5 F600\n", {100, 50, -18})},
                         5);
    ASSERT_EQ(tl.segmentCount(), 4u);
    const auto s = segmentsOf(tl);
    expectVec3Near(s[0].motion.start, {0, 0, 5}, "starts over the first offset at safe height");
    expectVec3Near(s[2].motion.end, {20, 0, -1}, "end of the first program");
    expectVec3Near(s[3].motion.start, {20, 0, -1}, "the second program continues from there");
    // X5 Y5 becomes (100 + 5, 50 + 5). The line has no Z word, so the bit stays at board height -1
    // and is not moved by the program's z offset of -18.
    expectVec3Near(s[3].motion.end, {105, 55, -1}, "and lands in its own frame");
    EXPECT_EQ(s[3].program, 1);
    // Running sums show that segments leave no gap: each starts at the moment and path distance
    // where the one before it ended, also across the change of program.
    double time = 0, travelled = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_DOUBLE_EQ(s[i].startTime, time) << i;
        EXPECT_DOUBLE_EQ(tl.distanceBefore(i), travelled) << i;
        time = s[i].endTime();
        travelled += s[i].motion.length();
    }
    EXPECT_DOUBLE_EQ(tl.duration(), time);
    EXPECT_DOUBLE_EQ(tl.pathLength(), travelled);
}

// A feed move before any feed rate is drawn but takes no time, and the
// timeline says where the first one is.
TEST(CutTimeline, MovesBeforeAnyFeedRateTakeNoTime) {
    const CutTimeline tl({timelineProgram("G0 X10 Y0\nG1 X20\nG1 X30 F600\n", {0, 0, 0}),
                          timelineProgram("G1 X5\n", {0, 0, 0})},
                         0);
    ASSERT_EQ(tl.segmentCount(), 4u);
    EXPECT_DOUBLE_EQ(tl.segment(1).motion.seconds, 0);
    EXPECT_DOUBLE_EQ(tl.segment(2).motion.seconds, 1);
    // The F600 of the first program does not carry over, so this move has no feed rate of its own
    // and takes no time.
    EXPECT_DOUBLE_EQ(tl.segment(3).motion.seconds, 0);
    EXPECT_EQ(tl.untimed(), (CutTimeline::Untimed{0, 1}));
    EXPECT_FALSE(CutTimeline({timelineProgram("G1 X5 F600\n", {0, 0, 0})}, 0).untimed());
}

TEST(CutTimeline, ArcCentresMoveWithTheProgram) {
    const CutTimeline tl({timelineProgram("G1 X0 Y0 Z-1 F600\nG2 X10 Y0 I5 J0\n", {50, 60, 0})}, 0);
    ASSERT_EQ(tl.segmentCount(), 2u);
    // I5 J0 counts from the arc's start, which the offset has put at (50, 60, -1).
    expectVec3Near(*tl.segment(1).motion.center, {55, 60, -1}, "arc centre");
    EXPECT_NEAR(tl.segment(1).motion.sweep(), -M_PI, 1e-12);
}

TEST(CutTimeline, MarkersOpenAtTheFirstMotionOfEachToolpath) {
    std::string text = "(header)\n\nG21\nG1 X1 F60\n";        // first motion on line 3
    for (int line = 4; line < 120; ++line) text += "M8\n"; // nothing moves
    text += "G1 X2\nG1 X3\n";                               // lines 120 and 121
    CutProgram p = timelineProgram(text);
    p.toolpathNames = {"Rough"};
    p.toolpathLines = {0, 120};
    // A first program so that the markers' times are not zero.
    const CutTimeline tl({timelineProgram("G1 X0 Y-5 F60\n"), p}, 0);
    ASSERT_EQ(tl.segmentCount(), 4u);
    const auto s = segmentsOf(tl);
    // The first program lists no toolpaths, which gives -1.
    EXPECT_EQ(s[0].toolpath, -1);
    EXPECT_EQ(s[1].toolpath, 0);
    EXPECT_EQ(s[2].toolpath, 1);
    EXPECT_EQ(s[3].toolpath, 1);
    // The first program moves 5 mm at 60 mm/min, so "Rough" opens at 5 s; its single 1 mm move
    // puts the next marker at 6 s. The 1 is the program's index.
    EXPECT_EQ(tl.markers(), (std::vector<CutTimeline::Marker>{{"Rough", 1, s[1].startTime},
                                                              {"Toolpath 2", 1, s[2].startTime}}));

    // Several toolpaths may open at one motion; one after the last motion gets none.
    CutProgram q = timelineProgram("G1 X1 F60\n\n\nG1 X2\n");
    q.toolpathNames = {"a", "b", "c", "d"};
    q.toolpathLines = {0, 1, 2, 9};
    const CutTimeline tq({q}, 0);
    ASSERT_EQ(tq.markers().size(), 3u);
    EXPECT_EQ(tq.markers()[1].name, "b");
    EXPECT_EQ(tq.markers()[1].time, tq.segment(1).startTime);
    EXPECT_EQ(tq.markers()[2].time, tq.segment(1).startTime);
    EXPECT_EQ(tq.segment(1).toolpath, 2);
}

// 60 mm/min: a 10 mm move takes 10 s. Line 0 cuts 10 mm in 10 s, line 1
// dwells 5 s, line 2 cuts 20 mm in 20 s.
CutTimeline dwellTimeline() {
    CutProgram p = timelineProgram("G1 X10 F60\nG4 P5\nG1 X10 Y20\n");
    p.maxPower = 1000;
    // Takes the place of an M3 in the text: with it, S500 of 1000 gives power 0.5.
    p.beamArmed = true;
    p.text = "S500 G1 X10 F60\nG4 P5\nG1 X10 Y20\n";
    return CutTimeline({p}, 0);
}

TEST(CutTimeline, QueriesOverMovesAndADwell) {
    const CutTimeline tl = dwellTimeline();
    ASSERT_EQ(tl.segmentCount(), 3u);
    EXPECT_DOUBLE_EQ(tl.duration(), 35);
    EXPECT_DOUBLE_EQ(tl.pathLength(), 30);

    struct Case {
        double time;
        std::size_t segment;
        double fraction;
        double distance;
    };
    // A time on a boundary belongs to the segment that starts there: 10 s is the dwell at fraction
    // 0, not the cut at 1. Only the last segment reaches fraction 1, and times outside the
    // timeline clamp to its ends.
    const Case cases[] = {
        {-4, 0, 0, 0},    {0, 0, 0, 0},      {5, 0, 0.5, 5},     {10, 1, 0, 10},
        {12.5, 1, 0.5, 10}, {15, 2, 0, 10}, {25, 2, 0.5, 20},   {35, 2, 1, 30}, {99, 2, 1, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tl.segmentIndex(c.time), c.segment) << c.time;
        EXPECT_DOUBLE_EQ(tl.fraction(c.segment, c.time), c.fraction) << c.time;
        EXPECT_DOUBLE_EQ(tl.distance(c.time), c.distance) << c.time;
    }
    // The distance where the dwell sits maps to the end of the move before it.
    EXPECT_DOUBLE_EQ(tl.timeAtDistance(10), 10);
    EXPECT_DOUBLE_EQ(tl.timeAtDistance(20), 25);
    EXPECT_DOUBLE_EQ(tl.timeAtDistance(-1), 0);
    EXPECT_DOUBLE_EQ(tl.timeAtDistance(31), 35);
    // Steps are taken in distance: 25 s is 20 mm along, 12 mm back is 8 mm, reached at 8 s.
    EXPECT_DOUBLE_EQ(tl.timeFrom(25, -12), 8);
    // The dwell sits at 10 mm; 5 mm on is 15 mm, which is 5 s into the last cut.
    EXPECT_DOUBLE_EQ(tl.timeFrom(12, 5), 20); // from inside the dwell
    EXPECT_THROW((void)tl.fraction(3, 0), std::out_of_range);

    const auto st = tl.state(25);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->position, Vec3(10, 10, 0));
    EXPECT_EQ(st->segment, 2u);
    EXPECT_EQ(st->line, 2);
    EXPECT_EQ(st->kind, Kind::cut);
    EXPECT_DOUBLE_EQ(st->feed, 60);
    EXPECT_DOUBLE_EQ(st->power, 0.5);
    EXPECT_EQ(tl.state(11)->kind, Kind::dwell);
    ASSERT_NE(tl.tool(3), nullptr);
    EXPECT_EQ(tl.tool(3)->name, "mill");
}

TEST(CutTimeline, EmptyTimelineAnswersNothing) {
    // Having no programs and having a program without motion must give the same answers.
    for (const CutTimeline& tl : {CutTimeline({}, 5), CutTimeline({timelineProgram("(nothing moves)\nM3\n")}, 5)}) {
        EXPECT_EQ(tl.segmentCount(), 0u);
        EXPECT_TRUE(tl.markers().empty());
        EXPECT_EQ(tl.duration(), 0);
        EXPECT_FALSE(tl.segmentIndex(1));
        EXPECT_EQ(tl.distance(1), 0);
        EXPECT_EQ(tl.timeAtDistance(1), 0);
        EXPECT_FALSE(tl.state(1));
        EXPECT_EQ(tl.tool(1), nullptr);
    }
}

TEST(CutTimeline, ToolFollowsTheProgram) {
    const CutTimeline tl({timelineProgram("G1 X10 F60\n", {}, named("first")), timelineProgram("G1 X20 F60\n", {}, named("second"))},
                         0);
    EXPECT_EQ(tl.tool(5)->name, "first");
    EXPECT_EQ(tl.tool(15)->name, "second");
}

TEST(ScrubMapping, BlendAndMillimetresPerPixel) {
    struct Case {
        double speed;
        double blend;
        double mmPerPixel; // 500 px track over a 5000 mm path
    };
    // The blend is logarithmic between speeds 20 and 2000, so 200 lies halfway. The step then goes
    // geometrically from 0.01 to 5000 / 500 = 10 mm per pixel: 0.01 × √1000 ≈ 0.32.
    const Case cases[] = {
        {0, 0, 0.01}, {20, 0, 0.01}, {200, 0.5, 0.01 * std::sqrt(1000.0)}, {2000, 1, 10}, {9000, 1, 10},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ScrubMapping::blend(c.speed), c.blend, 1e-12) << c.speed;
        EXPECT_NEAR(ScrubMapping::millimetresPerPixel(c.speed, 500, 5000, false), c.mmPerPixel, 1e-9) << c.speed;
        // The last argument holds the fine step at any speed.
        EXPECT_DOUBLE_EQ(ScrubMapping::millimetresPerPixel(c.speed, 500, 5000, true), 0.01) << c.speed;
    }
    // Without a track the whole path is the coarse step; never finer than fine.
    EXPECT_NEAR(ScrubMapping::millimetresPerPixel(2000, 0, 300, false), 300, 1e-9);
    // A path of no length would make the coarse step 0, so the fine step acts as the floor.
    EXPECT_NEAR(ScrubMapping::millimetresPerPixel(2000, 500, 0, false), 0.01, 1e-12);
}

TEST(ScrubMapping, TimeMovesAlongThePath) {
    const CutTimeline tl = dwellTimeline();
    // Slow: 0.01 mm per pixel, 100 px forward from 5 s is 1 mm, 1 s.
    EXPECT_NEAR(ScrubMapping::time(5, 100, 10, 300, tl, false), 6, 1e-9);
    EXPECT_NEAR(ScrubMapping::time(5, -100, 10, 300, tl, false), 4, 1e-9);
    // Fast: the whole 30 mm across 300 px; 10 mm on from 5 mm is past the dwell.
    EXPECT_NEAR(ScrubMapping::time(5, 100, 5000, 300, tl, false), 20, 1e-9);
    // With nothing to scrub the answer is 0, not the 5 s passed in.
    EXPECT_EQ(ScrubMapping::time(5, 100, 10, 300, CutTimeline({}, 0), false), 0);
}

} // namespace
