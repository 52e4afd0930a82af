/*
 * Drives CutAnimation through AnimationHarness, where builds, seeks and the main thread's clock
 * move when a test runs them, so the states in between can be checked. The usual path is a load
 * with a key, a build that delivers the timeline and stock, then transport calls such as setTime,
 * setPlaying and step. A change of time leaves material work in the seek queue until seek runs it.
 * The readout tests mostly call readoutFor and ProgramLines directly with states made by hand.
 */
#include <gtest/gtest.h>

#include "QuarnUI/preview/CutAnimation.h"
#include "QuarnUI/tests/Preview/AnimationFixture.h"

namespace quarn {
namespace {

using testing::AnimationHarness;
using testing::animationJob;
using testing::animationLaser;
using testing::animationMill;
using testing::animationProgram;
using testing::grooveText;
using testing::shortText;

// The key alone decides whether a load is new work. The second load carries program B, yet no
// build is queued and the duration, the stock object and the title stay those of A, so a caller
// has to change the key whenever the programs change.
TEST(CutAnimationLoad, TheSameKeyDoesNothingEvenWithOtherPrograms) {
    AnimationHarness h;
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    const double d = h.anim.duration();
    ASSERT_GT(d, 0);
    const auto stock = h.anim.stock();
    h.load("a", {animationProgram("B", shortText)});
    EXPECT_TRUE(h.builds->tasks.empty());
    EXPECT_FALSE(h.anim.preparing());
    EXPECT_EQ(h.anim.duration(), d);
    EXPECT_EQ(h.anim.stock(), stock);
    EXPECT_EQ(h.anim.programTitles(), std::vector<std::string>{"A"});
}

TEST(CutAnimationLoad, ANewKeyWhilePlayingResumesAfterTheBuildAtTheSameFraction) {
    AnimationHarness h;
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    h.anim.setTime(0.4 * h.anim.duration());
    h.anim.setPlaying(true);
    h.load("b", {animationProgram("B", shortText)});
    // A new key stops playback at once, and playWhenReady holds the wish to play until the
    // finished build turns it back into playing.
    EXPECT_FALSE(h.anim.playing());
    EXPECT_TRUE(h.anim.preparing());
    EXPECT_TRUE(h.anim.playWhenReady());
    h.build();
    EXPECT_FALSE(h.anim.preparing());
    EXPECT_TRUE(h.anim.playing());
    // The place is kept as a fraction and not in seconds, since B's duration can differ from A's:
    // 40% through A becomes 40% through B.
    EXPECT_NEAR(h.anim.time(), 0.4 * h.anim.duration(), 1e-9);
    EXPECT_EQ(h.anim.programTitles(), std::vector<std::string>{"B"});
}

// The fraction is fixed by the load that interrupts a finished animation. Here b takes 0.5 and
// hands it on to c, so the 0.2 set on the old timeline while b was building does not count.
TEST(CutAnimationLoad, ANewKeyDuringABuildKeepsThatBuildsFraction) {
    AnimationHarness h;
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    h.anim.setTime(0.5 * h.anim.duration());
    h.load("b", {animationProgram("B", shortText)});
    // The old timeline still answers while the build runs.
    h.anim.setTime(0.2 * h.anim.duration());
    h.load("c", {animationProgram("C", grooveText), animationProgram("C2", shortText)});
    h.build(); // b's build arrives late and is dropped
    EXPECT_EQ(h.anim.programTitles(), (std::vector<std::string>{"C", "C2"}));
    EXPECT_NEAR(h.anim.time(), 0.5 * h.anim.duration(), 1e-9);
}

TEST(CutAnimationLoad, AnEmptyListShowsTheMessageAndClearsTheStock) {
    struct Case {
        std::optional<std::string> given;
        std::string shown;
    };
    // A reason given by the caller is shown word for word; with nullopt the animation falls back
    // to its own general text.
    const Case cases[] = {
        {"This job has laser toolpaths but no laser: choose one in Job Setup.",
         "This job has laser toolpaths but no laser: choose one in Job Setup."},
        {std::nullopt, "Nothing to animate: calculate a toolpath for this machine (and leave it ticked for Save G-code)."},
    };
    for (const Case& c : cases) {
        AnimationHarness h;
        h.load("a", {animationProgram("A", grooveText)});
        h.build();
        ASSERT_TRUE(h.anim.stock());
        ASSERT_FALSE(h.anim.markers().empty());
        h.load("b", {animationProgram("B", shortText)}); // a build under way, cancelled next
        // An empty vector of renders is known to be empty straight away, so the message and the
        // cleared state are there before any build runs.
        h.anim.load(std::vector<CutAnimation::Render>{}, animationJob(), "c", 20'000, 120, 16'000'000, c.given);
        EXPECT_EQ(h.anim.message(), c.shown);
        EXPECT_FALSE(h.anim.stock());
        EXPECT_TRUE(h.anim.markers().empty());
        EXPECT_TRUE(h.anim.programTitles().empty());
        EXPECT_EQ(h.anim.duration(), 0);
        EXPECT_FALSE(h.anim.preparing()) << "a cancelled build leaves no spinner";
        h.build();
        EXPECT_FALSE(h.anim.stock()) << "the cancelled build is dropped";

        // Renders planned on the build's thread that give no programs say the same once built.
        AnimationHarness later;
        later.load("a", {animationProgram("A", grooveText)});
        later.build();
        later.load("d", {}, c.given);
        EXPECT_TRUE(later.anim.preparing());
        later.build();
        EXPECT_EQ(later.anim.message(), c.shown);
        EXPECT_FALSE(later.anim.stock());
        EXPECT_FALSE(later.anim.timeline());
        EXPECT_TRUE(later.anim.markers().empty());
        EXPECT_EQ(later.anim.duration(), 0);
        EXPECT_FALSE(later.anim.preparing());
    }
}

// The end has a small tolerance, bracketed here from both sides: 0.9 µs before the end counts as
// the end and restarts from 0, while 10 µs before it plays on from that exact time.
TEST(CutAnimationTransport, TogglingAtTheEndRestartsFromZero) {
    AnimationHarness h;
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    const double d = h.anim.duration();
    h.anim.setTime(d - 0.0000009);
    h.anim.togglePlay();
    EXPECT_TRUE(h.anim.playing());
    EXPECT_EQ(h.anim.time(), 0);
    h.anim.togglePlay();
    EXPECT_FALSE(h.anim.playing());
    h.anim.setTime(d - 0.00001);
    h.anim.togglePlay();
    EXPECT_TRUE(h.anim.playing());
    EXPECT_EQ(h.anim.time(), d - 0.00001);
}

TEST(CutAnimationTransport, StepsGoBySegmentStarts) {
    AnimationHarness h;
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    const CutTimeline& tl = *h.anim.timeline();
    std::vector<CutTimeline::Segment> segments;
    for (std::size_t i = 0; i < tl.segmentCount(); ++i) segments.push_back(tl.segment(i));
    // Three segments make k at least 1, so segments[k - 1] exists below.
    ASSERT_GE(segments.size(), 3u);
    const std::size_t k = segments.size() - 2;
    // Starting half-way into segment k, the first step back lands on that segment's own start and
    // the second reaches the one before. The first step also pauses the playback started here.
    h.anim.setTime(segments[k].startTime + 0.5 * segments[k].motion.seconds);
    h.anim.setPlaying(true);
    h.anim.step(-1);
    EXPECT_FALSE(h.anim.playing());
    EXPECT_EQ(h.anim.time(), segments[k].startTime);
    h.anim.step(-1);
    EXPECT_EQ(h.anim.time(), segments[k - 1].startTime);
    h.anim.step(1);
    EXPECT_EQ(h.anim.time(), segments[k - 1].endTime());
    const auto& last = segments.back();
    h.anim.setTime(last.startTime + 0.25 * last.motion.seconds);
    // No later segment starts after this one, so the step goes to the end of the animation.
    h.anim.step(1);
    EXPECT_EQ(h.anim.time(), h.anim.duration());
    h.anim.setTime(0);
    h.anim.step(-1);
    EXPECT_EQ(h.anim.time(), 0) << "the first segment has nothing before it";
}

TEST(CutAnimationTransport, TheClockAdvancesByWallTimeTimesSpeedCappedPerTick) {
    AnimationHarness h;
    EXPECT_EQ(h.anim.speed(), 10);
    // Speeds are held between 0.25 and 1000: 0.1 rises to the lower limit, 5000 drops to the upper
    // one and 2 passes unchanged.
    for (const auto& [asked, held] : {std::pair{0.1, 0.25}, std::pair{5000.0, 1000.0}, std::pair{2.0, 2.0}}) {
        h.anim.setSpeed(asked);
        EXPECT_EQ(h.anim.speed(), held) << asked;
    }
    h.anim.setSpeed(10);
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    h.anim.setPlaying(true);
    h.main.advance(CutAnimation::tickSeconds);
    // One tick is 0.016 s of wall time, times speed 10.
    EXPECT_NEAR(h.anim.time(), 0.16, 1e-9);
    // A main thread stalled for a second moves the animation 0.1 s × speed.
    h.main.stall = 1.0;
    h.main.advance(CutAnimation::tickSeconds);
    // This tick sees more than 1 s of wall time, but 0.1 s of it counts: 0.1 × 10 adds 1.0 s,
    // where the full stall would have added over 10 s.
    EXPECT_NEAR(h.anim.time(), 0.16 + 1.0, 1e-9);
    // Playing on reaches the end and stops there.
    h.main.advance(h.anim.duration());
    EXPECT_FALSE(h.anim.playing());
    EXPECT_EQ(h.anim.time(), h.anim.duration());
    EXPECT_EQ(h.main.activeTimers(), 0u) << "the clock ends with playback";
}

TEST(CutAnimationTransport, PlayingHoldsTheActivity) {
    AnimationHarness h;
    // Counts its live instances, so the test can see when the animation takes an activity and when
    // it destroys it.
    struct Token : CutAnimation::Activity {
        int* live;
        explicit Token(int* l) : live(l) { ++*live; }
        ~Token() override { --*live; }
    };
    int live = 0;
    std::string reason;
    h.anim.beginActivity = [&](const std::string& r) {
        reason = r;
        return std::make_unique<Token>(&live);
    };
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    h.anim.setPlaying(true);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(reason, "Playing the cutting animation");
    // The pause has to release the token before the test ends: h is declared before live and so
    // destroyed after it, and the token's destructor writes to live.
    h.anim.setPlaying(false);
    EXPECT_EQ(live, 0);
}

TEST(CutAnimationMaterial, OneSeekInFlightKeepsOnlyTheLatestTime) {
    AnimationHarness h;
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    // The build has queued a first seek by itself, and it has not run yet. The three times set
    // next add no task; each replaces the one waiting, which leaves 0.7 × d.
    ASSERT_EQ(h.seeks->tasks.size(), 1u);
    const double d = h.anim.duration();
    for (double f : {0.2, 0.5, 0.7}) h.anim.setTime(f * d);
    EXPECT_EQ(h.seeks->tasks.size(), 1u);
    const std::uint64_t before = h.anim.stock()->revision();
    h.seek();
    ASSERT_EQ(h.seeks->tasks.size(), 1u) << "the latest time follows";
    h.seek();
    EXPECT_TRUE(h.seeks->tasks.empty());
    EXPECT_FALSE(h.anim.engineBusy());
    EXPECT_EQ(h.anim.engine()->playback().time(), 0.7 * d);
    EXPECT_GT(h.anim.stock()->revision(), before);
    // The stock's surface now shows the groove.
    const auto& positions = h.anim.stock()->positions();
    // A rising revision says only that something changed; a vertex below -1.9 shows that material
    // was really cut away.
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](const auto& p) { return p[2] < -1.9f; }));
}

TEST(CutAnimationMaterial, ANewEngineIsNotHeldUpByASeekOnTheOldOne) {
    AnimationHarness h;
    h.load("a", {animationProgram("A", grooveText)});
    h.build();
    // The first build's seek is left unrun on purpose, so the old engine is still busy when the
    // new one arrives.
    ASSERT_TRUE(h.anim.engineBusy());
    const auto old = h.anim.engine();
    h.load("b", {animationProgram("B", shortText)});
    // runAll does the queued build work, and runPending then delivers its result on the main
    // thread, where the engine is replaced.
    h.builds->runAll();
    h.main.runPending();
    ASSERT_NE(h.anim.engine(), old);
    EXPECT_EQ(h.seeks->tasks.size(), 2u) << "the new engine got its own seek";
    h.seek();
    EXPECT_FALSE(h.anim.engineBusy());
}

TEST(CutAnimationReadout, TextsOfTheCurrentMove) {
    const std::string text = "G0 X5 Y5\n  G1 Z-2 F600 \t\nG1 X35\n";
    const CutProgram router = animationProgram("Router file", text, animationMill(), {"Pocket"});
    const CutProgram laser = animationProgram("Laser file", text, animationLaser(), {"Burn"});
    const ProgramLines lines(text);
    using Kind = MotionSegment::Kind;
    struct Case {
        const CutProgram* program;
        Kind kind;
        Vec3 position;
        double power, feed;
        int toolpath;
        std::int64_t line;
        Units units;
        CutAnimation::Readout expected;
    };
    const Case cases[] = {
        {&laser, Kind::cut, Vec3(1, 2, 0), 0.125, 1000, 0, 2, Units::millimeters,
         {"Laser file", "Burn", "G1 X35", 3, "X 1.00  Y 2.00", "1000 mm/min", "Burning 13%"}},
        {&laser, Kind::cut, Vec3(1, 2, 0), 0, 1000, 0, 2, Units::millimeters,
         {"Laser file", "Burn", "G1 X35", 3, "X 1.00  Y 2.00", "1000 mm/min", "Moving"}},
        {&router, Kind::rapid, Vec3(10, 5, -1), 0, 0, -1, 1, Units::millimeters,
         {"Router file", "Start", "G1 Z-2 F600", 2, "X 10.00  Y 5.00  Z -1.00", "", "Rapid in the material"}},
        {&router, Kind::rapid, Vec3(10, 5, 0), 0, 0, 0, 0, Units::millimeters,
         {"Router file", "Pocket", "G0 X5 Y5", 1, "X 10.00  Y 5.00  Z 0.00", "", "Rapid"}},
        {&router, Kind::cut, Vec3(25.4, 0, -2), 0, 1000, 0, 7, Units::inches,
         {"Router file", "Pocket", "", 8, "X 1.0000  Y 0.0000  Z -0.0787", "39.4 in/min", "Cutting"}},
        {&router, Kind::dwell, Vec3(0, 0, 5), 0, 0, 3, 0, Units::millimeters,
         {"Router file", "Start", "G0 X5 Y5", 1, "X 0.00  Y 0.00  Z 5.00", "", "Waiting"}},
    };
    for (const Case& c : cases) {
        CutTimeline::State s;
        s.kind = c.kind;
        s.position = c.position;
        s.power = c.power;
        s.feed = c.feed;
        s.toolpath = c.toolpath;
        s.line = c.line;
        EXPECT_EQ(CutAnimation::readoutFor(s, *c.program, lines, c.units), c.expected) << c.expected.moving;
    }
}

TEST(CutAnimationReadout, ProgramLinesSplitAsTheParserCountsThem) {
    // VT, FF, NEL and the Unicode separators stay inside their line.
    const std::string text = "G0 X1\vY2\r\nG1 X2\fX3\rG1 X4\xC2\x85X5\nG1 X6\xE2\x80\xA8X7\n";
    const ProgramLines lines(text);
    // The CR LF pair is one break, a lone CR is another, and the closing LF starts no fifth line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.line(text, 1), "G1 X2\fX3");
    EXPECT_EQ(lines.line(text, 3), "G1 X6\xE2\x80\xA8X7");
    EXPECT_EQ(ProgramLines("").size(), 0u);

    // The readout of the animation points at the line the move came from.
    AnimationHarness h;
    h.load("a", {animationProgram("A", "G0 X5 Y5 (a\vb)\nG1 Z-1 F600\nG1 X15 F300\n")});
    h.build();
    // The last move comes from the third line. If the vertical tab in the first line's comment
    // counted as a break, the number would be 4.
    h.anim.setTime(h.anim.duration());
    EXPECT_EQ(h.anim.readout().lineNumber, 3);
    EXPECT_EQ(h.anim.readout().line, "G1 X15 F300");
}

} // namespace
} // namespace quarn
