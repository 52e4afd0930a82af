/*
 * Exercises the vector clean-up from its single steps up to whole projects. Joining and bit
 * reshaping are called directly, with a report to count into and a map that says which output ids
 * stand for an input id. The map starts as the identity and is rewritten as paths merge, vanish or
 * get new ids. The pipeline tests run the steps together, and the project tests check that the
 * result reaches both the path list and the toolpaths' id lists. A slow, plain pair scan serves as
 * the yardstick for the join.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Vectors/VectorOptimizer.h"

using namespace quarn;
namespace vo = quarn::VectorOptimizer;

namespace {

// A fresh random id is drawn on each call, so a test has to keep the path it built in order to
// look it up later.
VectorPath open(std::vector<Vec2> pts, std::optional<Uuid> group = std::nullopt) {
    return VectorPath(Uuid::random(), std::move(pts), false, group);
}
VectorPath closed(std::vector<Vec2> pts, std::optional<Uuid> group = std::nullopt) {
    return VectorPath(Uuid::random(), std::move(pts), true, group);
}
// The first corner is not repeated at the end; the closed flag supplies the last edge.
std::vector<Vec2> rect(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }
std::vector<Vec2> circle(Vec2 c, double r, int n) {
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return pts;
}
// The starting map for a step: each path still stands for itself. An entry whose list becomes
// empty means that the path was removed.
vo::Replacements identity(const std::vector<VectorPath>& paths) {
    vo::Replacements r;
    for (const auto& p : paths) r[p.id] = {p.id};
    return r;
}
std::vector<Uuid> idsOf(const std::vector<VectorPath>& paths) {
    std::vector<Uuid> ids;
    for (const auto& p : paths) ids.push_back(p.id);
    return ids;
}

// The eight numbers are paths before and after, nodes before and after, gaps joined, paths closed,
// shapes removed and groups reshaped. A zero in the last four leaves no text. Gap, path and shape
// follow their number, while vectors and nodes stay plural even for 1. The reshaped count shows
// only as a phrase, without its number.
TEST(VectorOptimizerReport, Summary) {
    struct Case {
        vo::Report report;
        const char* text;
    };
    const std::vector<Case> cases{
        {{14, 9, 512, 220, 3, 1, 0, 2},
         "14 \u2192 9 vectors, 512 \u2192 220 nodes, 3 gaps joined, 1 path closed, narrow detail removed."},
        {{}, "0 \u2192 0 vectors, 0 \u2192 0 nodes."},
        {{1, 1, 1, 1, 1, 2, 1, 0}, "1 \u2192 1 vectors, 1 \u2192 1 nodes, 1 gap joined, 2 paths closed, 1 small shape removed."},
        {{3, 0, 12, 0, 0, 0, 3, 1}, "3 \u2192 0 vectors, 12 \u2192 0 nodes, 3 small shapes removed, narrow detail removed."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.report.summary(), c.text);
}

TEST(VectorOptimizerOptions, JsonHasAllFourKeys) {
    const vo::Options o{0.05, 0.1, 0.5, 3.175};
    const auto j = o.toJson();
    EXPECT_EQ(j.size(), 4u);
    EXPECT_EQ(vo::Options::fromJson(j), o);
    EXPECT_EQ(std::hash<vo::Options>{}(vo::Options::fromJson(j)), std::hash<vo::Options>{}(o));
    for (const char* key : {"simplifyTolerance", "joinGap", "minShapeSize", "bitDiameter"}) {
        // Each key is spoiled on its own: leaving it out must throw rather than fall back to a
        // default, and a number written as text must not be converted.
        auto missing = j;
        missing.erase(key);
        EXPECT_THROW(vo::Options::fromJson(missing), DecodingError) << key;
        auto text = j;
        text[key] = "0.1";
        EXPECT_THROW(vo::Options::fromJson(text), DecodingError) << key;
    }
}

// --- joining -----------------------------------------------------------------

TEST(VectorOptimizerJoin, FirstQualifyingPairInScanOrderNotTheClosest) {
    // A's end is 0.05 from B's start and 0.01 from C's start.
    const VectorPath a = open({{0, 0}, {1, 0}}), b = open({{1.05, 0}, {2, 0}}), c = open({{1, 0.01}, {1, 1}});
    // B comes before C in the input and 0.05 is within the gap of 0.1, so B is taken at once; the
    // nearer C is not weighed against it.
    vo::Report report;
    auto repl = identity({a, b, c});
    const auto out = vo::joinOpenPaths({a, b, c}, 0.1, report, repl);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, a.id);
    EXPECT_EQ(out[0].points(), (std::vector<Vec2>{{0, 0}, {1, 0}, {1.05, 0}, {2, 0}}));
    // C's ends are far from the joined path's ends (A's start, B's end).
    EXPECT_EQ(out[1].id, c.id);
    EXPECT_EQ(report.gapsJoined, 1);
    EXPECT_EQ(repl[b.id], std::vector<Uuid>{a.id});
    EXPECT_EQ(repl[a.id], std::vector<Uuid>{a.id});
}

TEST(VectorOptimizerJoin, EndPairCases) {
    // A keeps its direction in each row, and B is the one turned round where needed. For
    // last-last, B's points (1, 1), (1, 0.05) are reversed before they follow A's.
    struct Case {
        const char* name;
        std::vector<Vec2> b;
        std::vector<Vec2> merged;
    };
    // A runs (0, 0) -> (1, 0); B is placed so that each end pair wins in turn.
    const std::vector<Case> cases{
        {"last-first", {{1, 0.05}, {1, 1}}, {{0, 0}, {1, 0}, {1, 0.05}, {1, 1}}},
        {"last-last", {{1, 1}, {1, 0.05}}, {{0, 0}, {1, 0}, {1, 0.05}, {1, 1}}},
        {"first-last", {{0, 1}, {0, 0.05}}, {{0, 1}, {0, 0.05}, {0, 0}, {1, 0}}},
        {"first-first", {{0, 0.05}, {0, 1}}, {{0, 1}, {0, 0.05}, {0, 0}, {1, 0}}},
        // Both ends of A equally near: the earlier case wins.
        {"tie", {{1, 0.05}, {0, 0.05}}, {{0, 0}, {1, 0}, {1, 0.05}, {0, 0.05}}},
    };
    for (const auto& c : cases) {
        const VectorPath a = open({{0, 0}, {1, 0}});
        vo::Report report;
        // Only A is in the map, so the join has to cope with an id that is not listed there.
        auto repl = identity({a});
        const auto out = vo::joinOpenPaths({a, open(c.b)}, 0.1, report, repl);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].points(), c.merged) << c.name;
    }
}

TEST(VectorOptimizerJoin, SharedEndIsNotDoubledAndLoopsClose) {
    vo::Report report;
    const VectorPath a = open({{0, 0}, {5, 0}}), b = open({{5, 0}, {5, 5}});
    auto repl = identity({a, b});
    auto out = vo::joinOpenPaths({a, b}, 0.1, report, repl);
    ASSERT_EQ(out.size(), 1u);
    // Putting the two lists end to end gives (5, 0) twice in a row; one of them must go.
    EXPECT_EQ(out[0].points(), (std::vector<Vec2>{{0, 0}, {5, 0}, {5, 5}}));
    EXPECT_FALSE(out[0].closed());

    // Three sides and a last side that ends on the start: the joins close the ring.
    report = {};
    const std::vector<VectorPath> sides{open({{0, 0}, {5, 0}}), open({{5, 0}, {5, 5}}), open({{5, 5}, {0, 5}}),
                                        open({{0, 5}, {0, 0}})};
    repl = identity(sides);
    out = vo::joinOpenPaths(sides, 0.1, report, repl);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].closed());
    EXPECT_EQ(out[0].points().size(), 4u);
    // Four sides need three joins. The last one brings the path back exactly to (0, 0), which
    // closes it as part of the join, so it is not counted again as a path closed.
    EXPECT_EQ(report.gapsJoined, 3);
    EXPECT_EQ(report.pathsClosed, 0);
}

TEST(VectorOptimizerJoin, ClosingANearlyClosedPath) {
    vo::Report report;
    const VectorPath three = open({{0, 0}, {5, 0}, {5, 5}, {0.05, 0}});
    vo::Replacements repl;
    auto out = vo::joinOpenPaths({three}, 0.1, report, repl);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].closed());
    EXPECT_EQ(out[0].points().size(), 4u);  // no point added; the closing edge spans the gap
    EXPECT_EQ(report.pathsClosed, 1);
    EXPECT_EQ(report.gapsJoined, 0);

    report = {};
    // By distance alone these ends would qualify, but a path needs at least three points to be
    // closed.
    out = vo::joinOpenPaths({open({{0, 0}, {0.05, 0}})}, 0.1, report, repl);
    EXPECT_FALSE(out[0].closed());
    EXPECT_EQ(report.pathsClosed, 0);
}

TEST(VectorOptimizerJoin, OutputKeepsInputOrder) {
    const VectorPath ring = closed(rect(10, 10, 2, 2));
    // A single point is too short to join and a ring has no free ends, so both pass through in
    // place. B goes into A's slot and its own last slot disappears.
    const VectorPath dot = open({{3, 3}});
    const VectorPath a = open({{0, 0}, {1, 0}}), far = open({{50, 50}, {60, 50}}), b = open({{1, 0}, {2, 1}});
    vo::Report report;
    auto repl = identity({ring, a, dot, far, b});
    const auto out = vo::joinOpenPaths({ring, a, dot, far, b}, 0.1, report, repl);
    EXPECT_EQ(idsOf(out), (std::vector<Uuid>{ring.id, a.id, dot.id, far.id}));
    EXPECT_EQ(out[2].points().size(), 1u);
}

// The join as the scan over ordered pairs defines it, restarted after every join.
std::vector<VectorPath> referenceJoin(std::vector<VectorPath> paths, double g, vo::Report& report,
                                      vo::Replacements& repl) {
    // Remembers the input slots by id, because splitting the paths into two lists loses their
    // order. A joined path keeps the id of its earlier part and so sorts back to that part's slot.
    std::map<Uuid, std::size_t> position;
    for (std::size_t k = 0; k < paths.size(); ++k) position.emplace(paths[k].id, k);
    std::vector<VectorPath> others, work;
    // The split is made once. A path that cleaning closes later stays in work and can still be
    // joined to another.
    for (auto& p : paths) (!p.closed() && p.points().size() >= 2 ? work : others).push_back(p);
    // After a join the scan starts again from the first pair, since the new ends may reach a path
    // that was passed over. Each join removes one path, so the loop ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < work.size() && !joined; ++i)
            for (std::size_t j = 0; j < work.size() && !joined; ++j) {
                if (i == j) continue;
                const auto& a = work[i].points();
                const auto& b = work[j].points();
                // The order is the tie-break: min_element returns the first of equal minima, so
                // a's end is preferred to its start. The four distances are the same whichever
                // path is called a, so a pair is accepted at its first meeting and the earlier
                // path survives.
                const double d[4] = {(a.back() - b.front()).lengthSquared(), (a.back() - b.back()).lengthSquared(),
                                     (a.front() - b.back()).lengthSquared(), (a.front() - b.front()).lengthSquared()};
                const int k = static_cast<int>(std::min_element(d, d + 4) - d);
                if (d[k] > g * g) continue;
                // b is the one reversed, so a keeps its direction. The result is built in a
                // separate list before work[i] is overwritten, since a may refer to its points.
                std::vector<Vec2> rb(b.rbegin(), b.rend()), m;
                if (k == 0) { m = a; m.insert(m.end(), b.begin(), b.end()); }
                if (k == 1) { m = a; m.insert(m.end(), rb.begin(), rb.end()); }
                if (k == 2) { m = b; m.insert(m.end(), a.begin(), a.end()); }
                if (k == 3) { m = rb; m.insert(m.end(), a.begin(), a.end()); }
                const Uuid aid = work[i].id, bid = work[j].id;
                work[i].setPoints(m);
                // Drops the point that both parts share. It may also close the path when the ends
                // meet, and then the last point goes and the path has a different end.
                work[i] = work[i].cleaned(1e-6);
                // All lists are searched, not just b's own entry, because b may already stand for
                // paths merged into it. If B went into A and A now goes into X, both entries end
                // up as X.
                for (auto& [key, list] : repl)
                    if (std::find(list.begin(), list.end(), bid) != list.end()) {
                        std::erase(list, bid);
                        if (std::find(list.begin(), list.end(), aid) == list.end()) list.push_back(aid);
                    }
                // Erasing shifts the indexes after j, so both loops have to stop here; setting
                // joined does that.
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(j));
                ++report.gapsJoined;
                joined = true;
            }
    }
    // Closing waits until no more joins are possible, so that a path is not shut while another
    // could still extend it. Paths that cleaning has closed are skipped and not counted.
    for (auto& p : work) {
        auto pts = p.points();
        if (p.closed() || pts.size() < 3 || (pts.front() - pts.back()).lengthSquared() > g * g) continue;
        // Only an exact repeat is dropped. Ends 0.05 apart both stay, and the closing edge runs
        // between them.
        if (pts.front() == pts.back()) pts.pop_back();
        p.setPoints(pts);
        p.setClosed(true);
        ++report.pathsClosed;
    }
    others.insert(others.end(), work.begin(), work.end());
    std::stable_sort(others.begin(), others.end(),
                     [&](const VectorPath& x, const VectorPath& y) { return position[x.id] < position[y.id]; });
    return others;
}

// Fragments of random walks, shuffled, some reversed, with gaps around the join distance.
std::vector<VectorPath> fragments(unsigned seed, int walks, double spread) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<VectorPath> out;
    for (int w = 0; w < walks; ++w) {
        Vec2 p(unit(rng) * spread, unit(rng) * spread);
        // One to six pieces per walk, each with one to three edges.
        const int pieces = 1 + static_cast<int>(unit(rng) * 6);
        for (int k = 0; k < pieces; ++k) {
            std::vector<Vec2> pts{p};
            const int n = 1 + static_cast<int>(unit(rng) * 3);
            for (int s = 0; s < n; ++s) {
                p = p + Vec2(unit(rng) - 0.3, unit(rng) - 0.5);
                pts.push_back(p);
            }
            // p stays at the end of the walk even when the stored piece is turned round. The next
            // piece therefore starts near it, and the different end pairs can all come up.
            if (unit(rng) < 0.4) std::reverse(pts.begin(), pts.end());
            out.push_back(open(pts));
            // At most 0.07 on each axis, so even along the diagonal the gap is about 0.099, just
            // inside the 0.1 used for joining. Neighbouring pieces can thus join unless another
            // end gets there first.
            p = p + Vec2(unit(rng) * 0.14 - 0.07, unit(rng) * 0.14 - 0.07);
        }
    }
    std::shuffle(out.begin(), out.end(), rng);
    // A ring in the middle of the list shows whether paths left out of the join keep their place
    // among the joined ones.
    if (!out.empty()) out.insert(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2), closed(rect(0, 0, 3, 3)));
    return out;
}

TEST(VectorOptimizerJoin, IndexedScanMatchesThePairScan) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        // Crowded sheets, where many ends compete, and sparse ones.
        const auto input = fragments(seed, 40, seed % 2 ? 6.0 : 40.0);
        vo::Report expectedReport, report;
        auto expectedRepl = identity(input), repl = identity(input);
        const auto expected = referenceJoin(input, 0.1, expectedReport, expectedRepl);
        const auto out = vo::joinOpenPaths(input, 0.1, report, repl);
        EXPECT_EQ(report, expectedReport) << "seed " << seed;
        EXPECT_EQ(repl, expectedRepl) << "seed " << seed;
        ASSERT_EQ(out.size(), expected.size()) << "seed " << seed;
        for (std::size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(out[k].id, expected[k].id) << "seed " << seed << " path " << k;
            EXPECT_EQ(out[k].points(), expected[k].points()) << "seed " << seed << " path " << k;
            EXPECT_EQ(out[k].closed(), expected[k].closed()) << "seed " << seed << " path " << k;
        }
    }
}

// Cleaning can close a joined path and give it a new end; a path earlier in
// the list that meets that end is the next pair, as a restarted scan finds.
TEST(VectorOptimizerJoin, EarlierPathMeetsTheNewEndOfAJoinedPath) {
    const VectorPath x = open({{5, 5.05}, {6, 8}});
    // A and B join first, and the end of that path lies 0.00005 from its start. Cleaning drops it,
    // so the end becomes (5, 5), which is 0.05 from X's start. X stands first in the list and
    // keeps its id, with the ring's points placed before its own.
    const VectorPath a = open({{0, 0}, {5, 0}}), b = open({{5, 0}, {5, 5}, {0.00005, 0}});
    vo::Report report;
    auto repl = identity({x, a, b});
    const auto out = vo::joinOpenPaths({x, a, b}, 0.1, report, repl);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, x.id);
    EXPECT_EQ(out[0].points(), (std::vector<Vec2>{{0, 0}, {5, 0}, {5, 5}, {5, 5.05}, {6, 8}}));
    EXPECT_EQ(report.gapsJoined, 2);
    EXPECT_EQ(repl[a.id], std::vector<Uuid>{x.id});
    EXPECT_EQ(repl[b.id], std::vector<Uuid>{x.id});
}

TEST(VectorOptimizerJoin, UnusableCoordinatesAreNeverJoined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each point of bad holds a NaN, so its distance to anything is NaN, which is neither above
    // nor below the gap. A check that only turns away distances above the gap would let it join.
    // It stands first so that it is met before the good pair.
    const VectorPath bad = open({{nan, 0}, {1, nan}}), a = open({{0, 0}, {1, 0}}), b = open({{1, 0}, {2, 0}});
    vo::Report report;
    auto repl = identity({bad, a, b});
    const auto out = vo::joinOpenPaths({bad, a, b}, 0.1, report, repl);
    EXPECT_EQ(idsOf(out), (std::vector<Uuid>{bad.id, a.id}));
    EXPECT_EQ(report.gapsJoined, 1);
}

// --- reshaping -----------------------------------------------------------------

double totalArea(const std::vector<VectorPath>& paths) {
    double a = 0;
    for (const auto& p : paths) a += points::signedArea(p.points());
    return a;
}

TEST(VectorOptimizerReshape, NarrowProtrusionGoesAndCornersRound) {
    // A 10 mm square with a 0.6 mm wide, 3 mm long tongue on its right side.
    const VectorPath shape = closed({{0, 0}, {10, 0}, {10, 4.7}, {13, 4.7}, {13, 5.3}, {10, 5.3}, {10, 10}, {0, 10}});
    vo::Report report;
    auto repl = identity({shape});
    // A radius of 0.5 needs a width of 1 and the tongue has 0.6, so it must go. Its area of 1.8
    // would break the area check below, which allows only 0.1.
    const auto out = vo::reshapeForBit({shape}, 0.5, report, repl);
    ASSERT_EQ(out.size(), 1u);
    // Unlike a joined path, a reshaped one gets a new id, so the map is what links it to the
    // original.
    EXPECT_NE(out[0].id, shape.id);
    EXPECT_TRUE(out[0].closed());
    EXPECT_FALSE(out[0].curve());
    EXPECT_EQ(report.groupsReshaped, 1);
    EXPECT_EQ(repl[shape.id], std::vector<Uuid>{out[0].id});
    const Rect2 b = points::bounds(out[0].points());
    EXPECT_LT(b.maxX, 10.1);
    // Four corners lose (1 - pi/4) r^2 each.
    EXPECT_NEAR(std::abs(totalArea(out)), 100 - 4 * (1 - std::numbers::pi / 4) * 0.25, 0.1);
    // The corner arc has its centre at (9.5, 9.5). The point (9.95, 9.95) is 0.64 from it, beyond
    // the radius of 0.5, and is cut away; (9.8, 9.8) is 0.42 from it and stays.
    EXPECT_FALSE(points::contains(out[0].points(), {9.95, 9.95}));
    EXPECT_TRUE(points::contains(out[0].points(), {9.8, 9.8}));
}

TEST(VectorOptimizerReshape, ThinStripVanishes) {
    const VectorPath strip = closed(rect(0, 0, 20, 0.8));
    const VectorPath line = open({{0, 5}, {3, 5}});
    vo::Report report;
    auto repl = identity({strip, line});
    // The strip is 0.8 wide, less than the 1 that this radius needs, so nothing is left of it. Its
    // map entry stays with an empty list, and its group still counts as reshaped. The open line
    // passes through.
    const auto out = vo::reshapeForBit({strip, line}, 0.5, report, repl);
    EXPECT_EQ(idsOf(out), std::vector<Uuid>{line.id});
    EXPECT_TRUE(repl[strip.id].empty());
    EXPECT_EQ(report.groupsReshaped, 1);
}

TEST(VectorOptimizerReshape, CircleComesBackAsTheSameCircle) {
    const VectorPath c = closed(circle({5, 5}, 4, 90));
    vo::Report report;
    vo::Replacements repl;
    const auto out = vo::reshapeForBit({c}, 0.5, report, repl);
    ASSERT_EQ(out.size(), 1u);
    // Shrinking by 0.5 without growing back would leave a radius of 3.5, far outside this
    // tolerance.
    for (const Vec2& p : out[0].points()) EXPECT_NEAR(p.distance({5, 5}), 4, 0.05);
}

TEST(VectorOptimizerReshape, GroupsAndLayersAreReshapedApart) {
    // Two squares sharing an edge: merged only when in the same group and layer.
    const Uuid g1 = Uuid::random(), g2 = Uuid::random(), layer = Uuid::random();
    struct Case {
        const char* name;
        std::optional<Uuid> groupA, groupB, layerB;
        std::size_t shapes;
    };
    const std::vector<Case> cases{
        {"ungrouped", std::nullopt, std::nullopt, std::nullopt, 1},
        {"different groups", g1, g2, std::nullopt, 2},
        {"different layers", std::nullopt, std::nullopt, layer, 2},
    };
    for (const auto& c : cases) {
        VectorPath a = closed(rect(0, 0, 5, 5), c.groupA), b = closed(rect(5, 0, 5, 5), c.groupB);
        // A has no layer in any row, so this value alone decides whether the layers differ.
        b.layerID = c.layerB;
        vo::Report report;
        auto repl = identity({a, b});
        const auto out = vo::reshapeForBit({a, b}, 0.5, report, repl);
        ASSERT_EQ(out.size(), c.shapes) << c.name;
        EXPECT_EQ(report.groupsReshaped, static_cast<std::int64_t>(c.shapes)) << c.name;
        for (const auto& p : out) {
            // A merged shape can be listed under both squares. That is expected only in the
            // ungrouped row, where both have the same group and layer, so either branch gives the
            // same answer.
            const bool fromB = std::find(repl[b.id].begin(), repl[b.id].end(), p.id) != repl[b.id].end();
            EXPECT_EQ(p.layerID, fromB ? c.layerB : std::nullopt) << c.name;
            EXPECT_EQ(p.groupID, fromB ? c.groupB : c.groupA) << c.name;
        }
    }
}

// --- the pipeline --------------------------------------------------------------

TEST(VectorOptimizer, EmptyInput) {
    const auto r = vo::optimize({}, {0.05, 0.1, 0.5, 3});
    EXPECT_TRUE(r.paths.empty());
    EXPECT_EQ(r.report, vo::Report{});
    EXPECT_EQ(r.report.summary(), "0 \u2192 0 vectors, 0 \u2192 0 nodes.");
}

TEST(VectorOptimizer, WithEveryStepOffOnlyCleans) {
    const VectorPath dup = open({{0, 0}, {0, 0}, {1, 0}, {2, 1}});
    const VectorPath nearlyClosed = open({{0, 0}, {4, 0}, {4, 4}, {0.00005, 0}});
    const auto r = vo::optimize({dup, nearlyClosed}, {});
    ASSERT_EQ(r.paths.size(), 2u);
    EXPECT_EQ(r.paths[0].points().size(), 3u);
    EXPECT_TRUE(r.paths[1].closed());
    // Each path loses one of its four points: dup its repeat, the other its last point, 0.00005
    // from the start. Closing a path by cleaning is not counted, so the closed count stays 0.
    EXPECT_EQ(r.report, (vo::Report{2, 2, 8, 6, 0, 0, 0, 0}));
}

TEST(VectorOptimizer, NodeCountsFollowKnotsOfCurves) {
    // Four arcs through five knots, flattened into many points.
    const PathCurve k({0, 0}, {PathSegment::arc({2, 2}, 0.4), PathSegment::arc({4, 0}, 0.4), PathSegment::arc({6, 2}, 0.4),
                               PathSegment::arc({8, 0}, 0.4)});
    const VectorPath p(Uuid::random(), k, false);
    // Guards the test itself: if flattening gave just five points, counting points instead of
    // knots would pass unnoticed.
    ASSERT_GT(p.points().size(), 5u);
    const auto r = vo::optimize({p}, {});
    EXPECT_EQ(r.report.pointsBefore, 5);
    EXPECT_EQ(r.report.pointsAfter, 5);
}

TEST(VectorOptimizer, SmallShapesByLengthOrBounds) {
    const VectorPath shortLine = open({{0, 0}, {0.4, 0}});
    const VectorPath thinRect = closed(rect(5, 5, 0.4, 3));
    const VectorPath speck = closed(rect(9, 9, 0.3, 0.3));
    // The line is 0.4 long, under the limit of 0.5. The speck goes by its bounds, as its outline
    // is 1.2 long. One narrow side is not enough: the 0.4 by 3 rectangle stays.
    const auto r = vo::optimize({shortLine, thinRect, speck}, {0, 0, 0.5, 0});
    EXPECT_EQ(idsOf(r.paths), std::vector<Uuid>{thinRect.id});
    EXPECT_EQ(r.report.shapesRemoved, 2);
    EXPECT_TRUE(r.replacements.at(shortLine.id).empty());
    EXPECT_TRUE(r.replacements.at(speck.id).empty());
    EXPECT_EQ(r.report.summary(), "3 \u2192 1 vectors, 10 \u2192 4 nodes, 2 small shapes removed.");
}

TEST(VectorOptimizer, FitsCurvesToDensePolylinesOnly) {
    std::vector<Vec2> arc;
    // 41 points about 0.5 apart on a circle of radius 10, enough for a fit. The triangle and the
    // two-point line must come back equal in full.
    for (int k = 0; k <= 40; ++k) arc.push_back(Vec2(std::cos(k * 0.05), std::sin(k * 0.05)) * 10);
    const VectorPath dense = open(arc), triangle = closed({{0, 0}, {1, 0}, {0, 1}}), two = open({{0, 0}, {5, 5}});
    const auto r = vo::optimize({dense, triangle, two}, {0.05, 0, 0, 0});
    ASSERT_EQ(r.paths.size(), 3u);
    ASSERT_TRUE(r.paths[0].curve());
    EXPECT_LT(r.report.pointsAfter, r.report.pointsBefore);
    EXPECT_EQ(r.paths[1], triangle);
    EXPECT_EQ(r.paths[2], two);
}

// --- optimising part of a project ---------------------------------------------------

ToolpathSpec specFor(std::vector<Uuid> ids) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.pathIDs = std::move(ids);
    return s;
}

TEST(VectorOptimizerApply, ReplacesTargetsInPlaceAndRepointsToolpaths) {
    const VectorPath keepFirst = closed(rect(50, 50, 5, 5));
    const VectorPath a = open({{0, 0}, {1, 0}}), b = open({{1.05, 0}, {2, 0}}), speck = open({{9, 9}, {9.1, 9}});
    const VectorPath last = closed(rect(60, 60, 5, 5));
    // B stands after last, so the result shows that the joined path takes A's slot. The second
    // toolpath names an untargeted path twice, to check that repeats are dropped there too.
    Project project(Project::defaultJob(), {keepFirst, a, speck, last, b},
                    {specFor({a.id, b.id, speck.id}), specFor({keepFirst.id, keepFirst.id})});
    // B starts 0.05 after A, within the gap of 0.1, and the speck is 0.1 long, under the limit of
    // 0.5.
    const auto r = vo::apply(project, {a.id, b.id, speck.id}, {0, 0.1, 0.5, 0});
    EXPECT_EQ(idsOf(*project.paths), (std::vector<Uuid>{keepFirst.id, a.id, last.id}));
    EXPECT_EQ(project.paths->at(1).points().size(), 4u);
    // The joined path once, the removed speck gone, and repeats dropped elsewhere.
    EXPECT_EQ(project.toolpaths->at(0).pathIDs, std::vector<Uuid>{a.id});
    EXPECT_EQ(project.toolpaths->at(1).pathIDs, std::vector<Uuid>{keepFirst.id});
    EXPECT_EQ(r.report.summary(), "3 \u2192 1 vectors, 6 \u2192 4 nodes, 1 gap joined, 1 small shape removed.");
}

TEST(VectorOptimizerApply, EmptySetMeansEveryPathAndUnknownIdsMeanNone) {
    const VectorPath a = open({{0, 0}, {1, 0}}), b = open({{1, 0}, {2, 0}});
    Project all(Project::defaultJob(), {a, b}, {});
    vo::apply(all, {}, {0, 0.1, 0, 0});
    EXPECT_EQ(all.paths->size(), 1u);

    Project none(Project::defaultJob(), {a, b}, {specFor({b.id, a.id, b.id})});
    // Unlike an empty set, a set of unknown ids selects nothing. The paths stay and the report is
    // all zeros, yet the toolpath's b, a, b still loses its repeat and keeps the order of first
    // use.
    const auto r = vo::apply(none, {Uuid::random()}, {0, 0.1, 0, 0});
    EXPECT_EQ(idsOf(*none.paths), (std::vector<Uuid>{a.id, b.id}));
    EXPECT_EQ(none.toolpaths->at(0).pathIDs, (std::vector<Uuid>{b.id, a.id}));
    EXPECT_EQ(r.report, vo::Report{});
}

// Paths that pictures, models, texts and arrays name by id are never replaced,
// so pruning cannot take the records with them.
TEST(VectorOptimizerApply, ReferencedPathsStayAsTheyAre) {
    const VectorPath frame = closed(rect(0, 0, 0.3, 0.3));     // a speck by size
    const VectorPath modelFrame = closed(rect(5, 0, 20, 10));   // would be reshaped
    const VectorPath curve = open({{0, 30}, {0.2, 30}});        // a short line
    const VectorPath source = open({{0, 40}, {0.2, 40}});
    const VectorPath plain = open({{0, 50}, {0.2, 50}});
    Project project(Project::defaultJob(), {frame, modelFrame, curve, source, plain}, {specFor({frame.id, plain.id})});
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = frame.id;
    project.images = std::vector<PlacedImage>{image};
    PlacedModel model;
    model.id = Uuid::random();
    model.frameID = modelFrame.id;
    project.models = std::vector<PlacedModel>{model};
    TextBlock text;
    text.id = Uuid::random();
    text.curveID = curve.id;
    project.textBlocks = std::vector<TextBlock>{text};
    PathArray array;
    array.sourcePathIDs = {source.id};
    project.arrays = std::vector<PathArray>{array};

    EXPECT_EQ(vo::referencedPaths(project), (std::set<Uuid>{frame.id, modelFrame.id, curve.id, source.id}));
    // The empty set would select all five paths, but the four referenced ones are held back. That
    // leaves plain, 0.2 long and under the limit of 0.5, so the report counts one path before and
    // one removed.
    const auto r = vo::apply(project, {}, {0, 0, 0.5, 1});
    EXPECT_EQ(idsOf(*project.paths), (std::vector<Uuid>{frame.id, modelFrame.id, curve.id, source.id}));
    // Compared in full, since reshaping would have rounded its corners and given it a new id.
    EXPECT_EQ(project.paths->at(1), modelFrame);
    EXPECT_EQ(project.toolpaths->at(0).pathIDs, std::vector<Uuid>{frame.id});
    EXPECT_EQ(r.report.pathsBefore, 1);
    EXPECT_EQ(r.report.shapesRemoved, 1);
}

} // namespace
