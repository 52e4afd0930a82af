/*
 * Compares PolygonClipper with Clipper 6.4.2 on seeded random input. A seed fixes two operands
 * made of stars, circles, grid rectangles and letters. Both clippers combine them, and the
 * oracle's answer is rechained and stripped of slivers so that the two can be compared loop for
 * loop. Loop counts are checked first, then net area; after that only our own result is searched
 * for crossings and misplaced holes. One generator is passed by reference through the shape
 * builders, so each draw affects the ones after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnVectorToolsPlugin/PolygonClipper.h"
#include "QuarnVectorToolsPlugin/tests/Geometry/ClipperOracle.h"
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"

namespace quarn {
namespace {

using namespace quarn::vectortest;
using PolygonClipper::FillRule;
using PolygonClipper::Operation;

// One random shape: a star, a circle at 0.01 mm chords, a rectangle on a
// coarse grid (so rectangles overlap, share edges and touch at corners), or a
// few letters of the benchmark sign.
TestLoops randomShape(std::mt19937_64& rng) {
    // Adding, removing or moving a draw changes the shapes behind existing seeds. The
    // distribution's algorithm is left to the standard library, so a seed is only repeatable with
    // the same one.
    std::uniform_real_distribution<double> unit(0, 1);
    const int kind = int(rng() % 4);
    const Vec2 c(20 * unit(rng), 20 * unit(rng));
    TestLoops out;
    if (kind == 0) {
        TestLoop star;
        const int tips = 3 + int(rng() % 12);
        // The inner radius is 0.2 to 0.8 of the outer one, so tips and notches stay distinct and
        // the star never collapses onto its centre.
        const double outer = 3 + 8 * unit(rng), inner = outer * (0.2 + 0.6 * unit(rng)), turn = unit(rng);
        for (int k = 0; k < 2 * tips; ++k) {
            const double a = std::numbers::pi * k / tips + turn;
            star.push_back(c + Vec2(std::cos(a), std::sin(a)) * (k % 2 ? inner : outer));
        }
        out.push_back(star);
    } else if (kind == 1) {
        out.push_back(circlePoints(c, 1 + 6 * unit(rng), 0.01));
    } else if (kind == 2) {
        // Whole-number corners are exact in double, so the edges of two rectangles can coincide
        // exactly and not just nearly. Corners start at 0 to 7 and sizes run from 1 to 6, so no
        // coordinate passes 13.
        const double x = double(rng() % 8), y = double(rng() % 8), w = double(1 + rng() % 6), h = double(1 + rng() % 6);
        out.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    } else {
        // One letter of the benchmark sign, with its windows or hole, near the others.
        const double size = 4 + 6 * unit(rng);
        for (const auto& l : BenchmarkFixtures::letter(static_cast<int>(rng() % 4), c - Vec2(size, size) * 0.5, size))
            out.push_back(TestLoop(l.begin(), l.end()));
    }
    // Some loops run clockwise, which matters under the positive rule.
    if (rng() % 4 == 0)
        for (TestLoop& l : out) std::reverse(l.begin(), l.end());
    return out;
}

TestLoops randomOperand(std::mt19937_64& rng) {
    TestLoops out;
    // The loops of up to three shapes are pooled in one operand, so an operand may overlap itself
    // and the fill rule matters even before the two are combined.
    const int n = 1 + int(rng() % 3);
    for (int i = 0; i < n; ++i)
        for (TestLoop& l : randomShape(rng)) out.push_back(std::move(l));
    return out;
}

// A null b runs the oracle on a alone, which is how the clean case is checked. Both operands are
// read under the same fill rule.
TestLoops oracle(const TestLoops& a, const TestLoops* b, ClipperLib::ClipType type, FillRule rule) {
    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    clipper.AddPaths(toOracle(a), ClipperLib::ptSubject, true);
    if (b) clipper.AddPaths(toOracle(*b), ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    const auto fill = rule == FillRule::evenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftPositive;
    clipper.Execute(type, solution, fill, fill);
    return rechainedAtTouchingVertices(fromOracle(solution));
}

// Needs at least one point: with none, the extents stay infinite and the result is infinity.
double diagonalSquared(const TestLoops& ls) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const TestLoop& l : ls)
        for (Vec2 p : l) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    return (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
}

// Holes are dropped like outer loops, since the area is taken without its sign. Operands spanning
// 20 by 20 mm have a squared diagonal of 800, so the caller's limit is then 8e-8.
TestLoops withoutSlivers(TestLoops ls, double minArea) {
    std::erase_if(ls, [&](const TestLoop& l) { return l.size() < 3 || std::abs(shoelace(l)) <= minArea; });
    return ls;
}

// The areas and sizes of the three smallest loops, to tell a dropped sliver
// from a misread region.
std::string smallestLoops(const TestLoops& ls) {
    std::vector<std::pair<double, std::size_t>> a;
    for (const TestLoop& l : ls) a.emplace_back(std::abs(shoelace(l)), l.size());
    std::sort(a.begin(), a.end());
    std::ostringstream s;
    s.precision(3);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, a.size()); ++i) s << a[i].first << " (" << a[i].second << " points) ";
    return s.str();
}

struct OracleOperation {
    const char* name;
    ClipperLib::ClipType type;
    Operation operation;
    // When set, both operands go to clean as one loop set and the operation field is not used;
    // type still selects what the oracle runs.
    bool clean;
};

// 300 seeded cases per operation and rule against Clipper 6.4.2.
TEST(PolygonClipperOracle, SeededCasesMatchClipper) {
    const std::vector<OracleOperation> operations = {
        {"union", ClipperLib::ctUnion, Operation::union_, false},
        {"intersection", ClipperLib::ctIntersection, Operation::intersection, false},
        {"difference", ClipperLib::ctDifference, Operation::difference, false},
        {"xor", ClipperLib::ctXor, Operation::xor_, false},
        {"clean", ClipperLib::ctUnion, Operation::union_, true},
    };
    // Shared by all rules and operations: after five failures the seed loops stop running, which
    // keeps the long failure texts readable.
    int failures = 0;
    for (const FillRule rule : {FillRule::evenOdd, FillRule::positive})
        for (const OracleOperation& op : operations)
            for (std::uint64_t seed = 1; seed <= 300 && failures < 5; ++seed) {
                // The union and clean rows share ctUnion, so for a given seed and rule they get
                // the same operands, once kept apart and once pooled.
                std::mt19937_64 rng(seed * 7919 + unsigned(op.type) * 31 + unsigned(rule));
                const TestLoops a = randomOperand(rng), b = randomOperand(rng);
                TestLoops both = a;
                both.insert(both.end(), b.begin(), b.end());
                const TestLoops ours = op.clean ? PolygonClipper::clean(both, rule)
                                                : PolygonClipper::compute(a, b, op.operation, rule);
                // The clipper drops loops below its minimum area, 1e-10 of the
                // input's squared diagonal; the oracle's answer is read alike.
                const TestLoops theirs = withoutSlivers(
                    op.clean ? oracle(both, nullptr, op.type, rule) : oracle(a, &b, op.type, rule), 1e-10 * diagonalSquared(both));
                const double area = netArea(theirs);
                // The second term allows for a boundary shifted by about 1e-6 along its whole
                // length. An area of 100 with a perimeter of 50 may differ by 1e-5 + 5e-5 = 6e-5.
                // If both results are empty, both sides are zero and the strict comparison passes.
                const double allowed = 1e-7 * std::abs(area) + 1e-6 * perimeterOf(theirs);
                std::string problem;
                if (countLoops(ours) != countLoops(theirs))
                    problem = "loop counts " + std::to_string(countLoops(ours).outer) + "/" +
                              std::to_string(countLoops(ours).holes) + " against " +
                              std::to_string(countLoops(theirs).outer) + "/" + std::to_string(countLoops(theirs).holes) +
                              ", smallest loops " + smallestLoops(ours) + " against " + smallestLoops(theirs);
                else if (std::abs(netArea(ours) - area) > allowed)
                    problem = "area " + std::to_string(netArea(ours)) + " against " + std::to_string(area);
                else if (const std::string crossing = firstCrossing(ours); !crossing.empty())
                    problem = crossing;
                else if (const std::string hole = holeOutsideItsOuter(ours); !hole.empty())
                    problem = hole;
                if (!problem.empty()) {
                    ++failures;
                    ADD_FAILURE() << op.name << (rule == FillRule::evenOdd ? " even-odd" : " positive") << ", seed "
                                  << seed << ": " << problem << "\na = " << describe(a) << "\nb = " << describe(b) << "\nours = " << describe(ours) << "\ntheirs = " << describe(theirs);
                }
            }
}

} // namespace
} // namespace quarn
