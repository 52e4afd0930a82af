/*
 * Generates a laser cut and a laser fill with many options switched on at once, then passes each
 * spec and its moves to the shared expectSameBurns check. Combining the options makes their moves
 * meet in one program, where a change of power or a pause has to survive next to the others.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LaserStrategyFixture.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

using namespace quarn;
using namespace quarn::lasertest;

namespace {

TEST(LaserPostRoundTrip, CutWithRampsPierceAndTabs) {
    ToolpathSpec s = laserSpec("laser-cut", ProfileSide::outside, 0.2);
    s.tool.laserPower = 0.6;
    s.tabs = {true, 2, 3, 1};
    s.parameters.set("rampLength", 2.0);
    s.parameters.set("pierceTime", 100.0);
    s.parameters.set("leadIn", 1.0);
    const LaserRun r = generateWith(*std::make_shared<LaserCutStrategy>(), s, {rect(10, 10, 30, 20)});
    // An empty list would leave nothing to compare, so the test stops before the check could pass
    // on it.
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
    // The hole lies wholly inside the outer rectangle and is turned to run the opposite way round
    // from it.
    Points hole = rect(15, 15, 5, 5);
    std::reverse(hole.begin(), hole.end());
    const LaserRun r = generateWith(LaserEngraveStrategy(), s, {rect(10, 10, 20, 15), hole});
    ASSERT_FALSE(r.moves.empty());
    expectSameBurns(s, r.moves);
}

} // namespace
