#include <gtest/gtest.h>

#include <cmath>

#include "LaserStrategyFixture.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserMachine.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

using namespace quarn;
using namespace quarn::lasertest;

namespace {

double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double l2 = ab.dot(ab);
    const double t = l2 <= 0 ? 0 : std::clamp((p - a).dot(ab) / l2, 0.0, 1.0);
    return (p - (a + ab * t)).length();
}

// Renders the moves with the GRBL laser post, reads the program back and
// checks that it burns the same stretches at the same powers.
void expectSameBurns(const ToolpathSpec& spec, const std::vector<Move>& moves) {
    const LaserMachine machine = LaserMachine::generic();
    JobSetup job;
    job.thickness = 6;
    ToolpathResult result;
    result.tool = spec.tool;
    result.moves = moves;
    const PostProcessor post = PostProcessor::laserPost(machine);
    const std::string text = post.render(job, {PostToolpath{spec, result}});
    // Arcs are fitted within the post's tolerance; printed values round to 0.0005.
    const double near = post.arcTolerance + 1e-3;
    GcodeMotion::Start start;
    start.maxPower = machine.maxPower;
    start.rapidRate = 6000;
    start.laserMode = true;
    const auto segments = GcodeMotion::parse(text, start);

    const auto planned = burns(moves, spec.tool.laserPower);
    double plannedLength = 0;
    for (const Burn& b : planned) plannedLength += b.a.distance(b.b);
    double readLength = 0;
    const double sStep = 1.0 / static_cast<double>(machine.maxPower);
    for (const MotionSegment& s : segments) {
        if (s.kind != MotionSegment::Kind::cut || s.power <= 0) continue;
        readLength += s.length();
        const Vec2 mid = s.point(0.5).xy();
        bool matched = false;
        for (const Burn& b : planned)
            if (segmentDistance(mid, b.a, b.b) < near && std::fabs(b.power - s.power) <= sStep) matched = true;
        EXPECT_TRUE(matched) << "burn at " << mid.x << "," << mid.y << " power " << s.power;
    }
    EXPECT_NEAR(readLength, plannedLength, 1e-3 * static_cast<double>(planned.size() + 1));
}

TEST(LaserPostRoundTrip, CutWithRampsPierceAndTabs) {
    ToolpathSpec s = laserSpec("laser-cut", ProfileSide::outside, 0.2);
    s.tool.laserPower = 0.6;
    s.tabs = {true, 2, 3, 1};
    s.parameters.set("rampLength", 2.0);
    s.parameters.set("pierceTime", 100.0);
    s.parameters.set("leadIn", 1.0);
    const LaserRun r = generateWith(*std::make_shared<LaserCutStrategy>(), s, {rect(10, 10, 30, 20)});
    ASSERT_FALSE(r.moves.empty());
    expectSameBurns(s, r.moves);
}

TEST(LaserPostRoundTrip, FillAndOutline) {
    ToolpathSpec s = laserSpec("laser-fill");
    s.tool.laserPower = 0.45;
    s.parameters.set("mode", "fillLine");
    s.parameters.set("linePower", 0.9);
    s.parameters.set("lineInterval", 0.5);
    s.parameters.set("scanAngle", 30.0);
    Points hole = rect(15, 15, 5, 5);
    std::reverse(hole.begin(), hole.end());
    const LaserRun r = generateWith(LaserEngraveStrategy(), s, {rect(10, 10, 20, 15), hole});
    ASSERT_FALSE(r.moves.empty());
    expectSameBurns(s, r.moves);
}

} // namespace
