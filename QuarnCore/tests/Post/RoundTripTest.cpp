// The G-code of each built-in post, read back by an independent reader, must
// reach the toolpaths' moves.
#include <cmath>

#include <gtest/gtest.h>

#include "GcodeReader.h"
#include "PostTestSupport.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/DrillStrategy.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {
namespace {

using namespace posttest;

// Renders hand-made and strategy-generated move lists through a post, reads the text back into
// motions and walks the two lists together. The test runs once for each built-in post; a Job pairs
// a name with the function that makes its moves. The cursor next never goes back, so the order of
// the moves counts as well as their positions. A motion must end at a move or, if it is an arc,
// close to the line between two moves; offPath then checks the moves passed over and arcRadiusGap
// the arc's two radii. Moves and motions have different origins, so points are shifted before they
// are compared.
constexpr double pi = 3.141592653589793;

std::vector<Move> profileMoves() {
    std::vector<Move> m{rapid(130, 80, 5), plunge(130, 80, -3)};
    // Fine enough that every chord stays within the arc tolerance of the circle.
    for (int k = 1; k <= 180; ++k) {
        // Two degrees a step at radius 30 leaves each chord at most 30 * (1 - cos 1°), about
        // 0.0046 mm, inside the circle.
        const double a = 2 * pi * k / 180;
        m.push_back(feedTo(100 + 30 * std::cos(a), 80 + 30 * std::sin(a), -3));
    }
    m.push_back(rapid(130, 80, 5));
    return m;
}

// A zigzag clearing at two depths, then a cove cut along X whose floor follows a circle.
std::vector<Move> pocketMoves() {
    std::vector<Move> m{rapid(20, 20, 5)};
    for (double depth : {-2.0, -4.0}) {
        m.push_back(plunge(20, 20, depth));
        for (int row = 0; row <= 6; ++row) {
            const double y = 20 + row * 5;
            // Even rows run from X 20 to 60 and odd rows back. Row 6 is even, so the clearing ends
            // at X 60, Y 50, where the retract below must start.
            const bool forward = row % 2 == 0;
            m.push_back(feedTo(forward ? 20 : 60, y, depth));
            m.push_back(feedTo(forward ? 60 : 20, y, depth));
        }
        m.push_back(rapid(60, 50, 5));
        m.push_back(rapid(20, 20, 5));
    }
    m.push_back(plunge(80, 30, 0));
    for (int k = 1; k <= 40; ++k) {
        const double x = 80 + k;
        const double dx = x - 100;
        // The circle has radius 40 and its centre above X 100, so the floor is at Z 0 for dx = ±20
        // and at 34.64 - 40 = -5.36 in the middle. This curve lies in the XZ plane, unlike the
        // profile's.
        m.push_back(feedTo(x, 30, std::sqrt(40.0 * 40.0 - 20.0 * 20.0) - std::sqrt(40.0 * 40.0 - dx * dx)));
    }
    m.push_back(rapid(120, 30, 5));
    // A helical entry: one and a half turns down 1.5 mm.
    m.push_back(rapid(210, 150, 5));
    m.push_back(plunge(210, 150, 0));
    for (int k = 1; k <= 270; ++k) {
        // Two degrees a step: k = 270 gives a = 3 pi, so the helix ends opposite its start, at X
        // 190 and Z -1.5, and the retract goes up from there.
        const double a = k * pi / 90;
        m.push_back(feedTo(200 + 10 * std::cos(a), 150 + 10 * std::sin(a), -a / (2 * pi)));
    }
    m.push_back(rapid(190, 150, 5));
    return m;
}

std::vector<Move> drillMoves() {
    std::vector<Move> m;
    for (int k = 0; k < 3; ++k) {
        const double x = 30 + 40 * k;
        m.push_back(rapid(x, 150, 5));
        m.push_back(plunge(x, 150, -6));
        // The wait repeats the plunge's target, so it is a move without length. If no motion is
        // written for it, the retract passes over it and offPath finds it at the retract's start,
        // at distance 0.
        Move wait = feedTo(x, 150, -6);
        wait.dwell = 250;
        m.push_back(wait);
        m.push_back(rapid(x, 150, 5));
    }
    return m;
}

// What the strategies make, not hand-made lists: a profile with tabs and a
// ramp, a pocket around an island and pecked holes.
std::vector<Move> generatedMoves(const char* kind) {
    Project project(signJob());
    project.job.units = Units::millimeters;
    Tool tool = endMill();
    tool.stepdown = 3;
    tool.stepover = 0.4;
    ToolpathSpec spec;
    // Stores the curve in the project and returns its id. The specs refer to paths by id, so the
    // path has to be in the project before generate runs.
    const auto add = [&](PathCurve curve) {
        const Uuid id = Uuid::random();
        project.paths.push_back(VectorPath(id, std::move(curve), true));
        return id;
    };
    const std::string k = kind;
    if (k == "profile") {
        spec = ProfileStrategy().defaultSpec("Profile", tool, {add(PathCurve::circle({100, 80}, 30))}, project.job);
        spec.cutDepth = 8;
        spec.tabs = TabSettings{true, 3, 6, 3};
        spec.parameters.set("ramp", true);
        spec.parameters.set("rampAngle", 10.0);
    } else if (k == "pocket") {
        const auto rect = [](double x0, double y0, double x1, double y1) {
            return PathCurve::polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
        };
        // The second rectangle lies wholly inside the first and becomes the island.
        spec = PocketStrategy().defaultSpec("Pocket", tool, {add(rect(20, 20, 90, 70)), add(rect(45, 35, 60, 50))},
                                            project.job);
        spec.cutDepth = 5;
    } else {
        tool.type = ToolType::drill;
        std::vector<Uuid> ids;
        for (int h = 0; h < 3; ++h) ids.push_back(add(PathCurve::circle({30.0 + 40 * h, 150}, 3)));
        spec = DrillStrategy().defaultSpec("Holes", tool, ids, project.job);
        spec.cutDepth = 9;
        // Less than the cut depth of 9, so one peck cannot reach the bottom of a hole.
        spec.peckDepth = 2.5;
    }
    const ToolpathResult r = ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared());
    EXPECT_TRUE(r.warnings.empty()) << kind << ": " << (r.warnings.empty() ? "" : r.warnings.front());
    EXPECT_FALSE(r.moves.empty()) << kind;
    return r.moves.toVector();
}

// Job holds a plain function pointer without arguments, so each kind gets a function of its own.
std::vector<Move> generatedProfile() { return generatedMoves("profile"); }
std::vector<Move> generatedPocket() { return generatedMoves("pocket"); }
std::vector<Move> generatedDrilling() { return generatedMoves("drilling"); }

// Measures the distance from the centre to the arc's start and to its end within the arc's plane,
// and returns how much they differ. The start's distance goes out through radius. The order of the
// two axes does not matter here, as it does in offPath.
double arcRadiusGap(const ReadMotion& m, double& radius) {
    const int a = m.plane == 19 ? 1 : 0, b = m.plane == 17 ? 1 : 2;
    const double r1 = std::hypot(m.from[a] - m.centre[a], m.from[b] - m.centre[b]);
    const double r2 = std::hypot(m.to[a] - m.centre[a], m.to[b] - m.centre[b]);
    radius = r1;
    return std::abs(r1 - r2);
}

// Distance of a move target from the path of a read motion, in mm. For an arc,
// a point on the circle but outside the arc's sweep (as G2 or G3 turns in the
// plane's own axis order) counts as far off.
double offPath(const ReadMotion& m, Vec3 p) {
    if (m.g >= 2) {
        const double q[3] = {p.x, p.y, p.z};
        // G18 takes Z as its first axis and X as its second; swapping them would turn G2 into G3.
        const int a = m.plane == 17 ? 0 : m.plane == 18 ? 2 : 1;
        const int b = m.plane == 17 ? 1 : m.plane == 18 ? 0 : 2;
        double r = 0;
        arcRadiusGap(m, r);
        // Angle from the arc's start to v in the direction of cutting, from 0 up to a full turn.
        // Rounding just below zero stays as it is; otherwise the start point itself would seem
        // almost a full turn away.
        auto turn = [&](const double* v) {
            const double sx = m.from[a] - m.centre[a], sy = m.from[b] - m.centre[b];
            const double vx = v[a] - m.centre[a], vy = v[b] - m.centre[b];
            double t = std::atan2(sx * vy - sy * vx, sx * vx + sy * vy);
            if (m.g == 2) t = -t;
            return t < -1e-9 ? t + 2 * pi : t;
        };
        // On a quarter arc, a point 10 degrees behind the start comes out as 350 degrees, more
        // than the 90 of the end, and is refused even though its radius fits.
        if (turn(q) > turn(m.to) + 1e-6) return 1e9;
        return std::abs(std::hypot(q[a] - m.centre[a], q[b] - m.centre[b]) - r);
    }
    const double d[3] = {m.to[0] - m.from[0], m.to[1] - m.from[1], m.to[2] - m.from[2]};
    const double v[3] = {p.x - m.from[0], p.y - m.from[1], p.z - m.from[2]};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // A motion without length has no direction to project on; t = 0 then measures the distance to
    // its start.
    double t = len2 > 0 ? (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(v[0] - t * d[0], v[1] - t * d[1], v[2] - t * d[2]);
}

double distanceToMoveSegment(Vec3 p, Vec3 a, Vec3 b) {
    const double d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double v[3] = {p.x - a.x, p.y - a.y, p.z - a.z};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = len2 > 0 ? std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len2, 0.0, 1.0) : 0;
    return std::hypot(v[0] - t * d[0], v[1] - t * d[1], v[2] - t * d[2]);
}

struct Job {
    // Also decides whether arcs are expected: the check at the end of the test looks for
    // "drilling" in it.
    const char* name;
    std::vector<Move> (*moves)();
};

class RoundTrip : public ::testing::TestWithParam<PostProcessor> {};

TEST_P(RoundTrip, EveryWrittenPointIsAMoveAndEveryMoveIsReached) {
    const PostProcessor& post = GetParam();
    JobSetup job = signJob();
    job.xyOrigin = XYOrigin::center;
    job.zOrigin = ZOrigin::machineBed;
    // These two take written coordinates back to those of the moves: the profile's plunge to 130,
    // 80, -3 is written as X-20 Y-20 Z15.
    const Vec2 origin{150, 100};
    const double zOff = 18;
    // Half of the last written digit plus one percent, in mm: 0.000505 for three decimals of a
    // millimetre, about 0.00128 for four decimals of an inch.
    const double resolution = post.units == Units::inches ? 0.00005 * 25.4 * 1.01 : 0.0005 * 1.01;

    for (const Job& j : {Job{"profile", profileMoves}, Job{"pocket", pocketMoves}, Job{"drilling", drillMoves},
                         Job{"generated profile", generatedProfile}, Job{"generated pocket", generatedPocket},
                         Job{"generated drilling", generatedDrilling}}) {
        SCOPED_TRACE(std::string(j.name) + " on " + post.id);
        const auto moves = j.moves();
        const auto r = post.renderMarked(job, {toolpath(j.name, endMill(), moves)});
        const auto program = readGcode(r.text);
        EXPECT_TRUE(program.errors.empty()) << program.errors.front();
        ASSERT_EQ(r.toolpathLines.size(), 1u);

        std::size_t next = 0; // the first move not yet reached
        int arcs = 0;
        for (const auto& m : program.motions) {
            if (m.line < r.toolpathLines[0]) continue;
            if (next == moves.size()) break; // the ending
            const Vec3 end{m.to[0] + origin.x, m.to[1] + origin.y, m.to[2] - zOff};
            // Takes the first match from next on, so a repeated point is used up one move at a
            // time and a skipped stretch shows up as moves off the path.
            std::size_t k = next;
            while (k < moves.size() && std::max({std::abs(moves[k].to.x - end.x), std::abs(moves[k].to.y - end.y),
                                                 std::abs(moves[k].to.z - end.z)}) > resolution)
                ++k;
            bool onMove = k < moves.size();
            if (!onMove) {
                // Arcs fitted to a curve may end between two moves: on the moves' polyline, within the tolerance.
                ASSERT_GE(m.g, 2) << "line " << m.line << " ends at no move";
                k = next;
                // Segment k runs from move k - 1 to move k; for k = 0 it shrinks to the first
                // move's point.
                while (k < moves.size() && distanceToMoveSegment(end, moves[k == 0 ? 0 : k - 1].to, moves[k].to) >
                                               post.arcTolerance + 2 * resolution)
                    ++k;
                ASSERT_LT(k, moves.size()) << "line " << m.line << " leaves the moves' path";
            }
            // The moves a line stands for lie on its path.
            for (std::size_t s = next; s < k; ++s) {
                const Vec3 p{moves[s].to.x - origin.x, moves[s].to.y - origin.y, moves[s].to.z + zOff};
                EXPECT_LE(offPath(m, p), post.arcTolerance + 2 * resolution) << "move " << s << ", line " << m.line;
            }
            if (m.g >= 2) {
                ++arcs;
                double radius = 0;
                // Every written arc, hand-made or generated, keeps the post's
                // own written-radius limit when read back.
                const double gap = arcRadiusGap(m, radius);
                // The limit grows with the arc: 0.002 mm up to radius 4, and 0.015 mm at radius
                // 30.
                EXPECT_LE(gap, std::max(0.002, 0.0005 * radius) + 1e-9) << "line " << m.line;
            }
            // An arc that ended on the way to move k has not reached it, so k remains the next
            // move to find.
            next = onMove ? k + 1 : k;
        }
        EXPECT_EQ(next, moves.size()) << "the last move is never reached";
        // Without this, a post that wrote only straight lines would pass with none of the arc
        // checks run.
        if (std::string(j.name).find("drilling") == std::string::npos) {
            EXPECT_GT(arcs, 0) << r.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltinPosts, RoundTrip, ::testing::ValuesIn(PostProcessor::builtins()),
                         [](const auto& info) {
                             std::string n = info.param.id;
                             // GoogleTest does not accept hyphens in parameter names. The ids must
                             // still differ once these are gone.
                             std::erase(n, '-');
                             return n;
                         });

} // namespace
} // namespace quarn
