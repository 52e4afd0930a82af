/*
 * Matches each wall-cleanup loop with the rough loops running close to it, then keeps tab state
 * per group while cutting goes on. The constructor samples the final loops, asks a spatial hash
 * for the nearest rough loop and merges the matches in a union-find, so each connected set becomes
 * one group. `begin` has to run before `addTabs` and `finalOrder`, since both work on the started
 * loops it creates, and `centers` reads what it stored. Group positions go through `at()`, so one
 * out of range throws.
 */
#include "QuarnCore/Toolpaths/FinishPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/CornerRelief.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"

namespace quarn {

namespace {

// Uses floor rather than truncation so that cells on both sides of zero stay distinct: with a cell
// of 1, (-0.5, 2.5) lands in column -1, row 2. The row is narrowed to 32 bits first, because a
// sign-extended negative row would overwrite the column bits.
std::uint64_t cellKey(Vec2 p, double cell) {
    const auto x = static_cast<std::int64_t>(std::floor(p.x / cell));
    const auto y = static_cast<std::int64_t>(std::floor(p.y / cell));
    return (static_cast<std::uint64_t>(x) << 32) | static_cast<std::uint32_t>(y);
}

std::uint64_t cellKey(std::int64_t x, std::int64_t y) {
    return (static_cast<std::uint64_t>(x) << 32) | static_cast<std::uint32_t>(y);
}

// Squared distance to the closed loop, closing segment included through the modulo. An empty loop
// gives infinity, so it never wins a comparison against a real one.
double loopDistanceSquared(Vec2 p, const std::vector<Vec2>& loop) {
    double best = std::numeric_limits<double>::infinity();
    const std::size_t n = loop.size();
    if (n == 1) return (p - loop[0]).lengthSquared();
    for (std::size_t i = 0; i < n; ++i) best = std::min(best, distanceSquared(p, loop[i], loop[(i + 1) % n]));
    return best;
}

// Samples a segment may need; bounded so a huge segment in a tiny cell cannot
// ask for unbounded work.
std::size_t sampleCount(double length, double step) {
    // A length of 10 with a step of 3 gives 4 samples. The negated test also catches NaN and zero
    // length, so callers can divide by the result.
    const double k = std::ceil(length / step);
    if (!(k >= 1)) return 1;
    return static_cast<std::size_t>(std::min(k, 1e6));
}

// The smaller index always stays root. The plan numbers rough loops before final loops, so a set
// holding at least one rough loop has a rough loop as its root, and the group lookup relies on
// that.
struct UnionFind {
    std::vector<std::size_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    }
    std::size_t root(std::size_t i) const {
        while (parent[i] != i) i = parent[i];
        return i;
    }
    void join(std::size_t a, std::size_t b) {
        const std::size_t ra = root(a), rb = root(b);
        if (ra == rb) return;
        if (ra < rb) parent[rb] = ra;
        else parent[ra] = rb;
    }
};

} // namespace

LoopProximity::LoopProximity(std::vector<std::vector<Vec2>> loops_, double cell_) : loops(std::move(loops_)), cell(cell_) {
    // A cell of no size would put every point at an infinite cell index.
    if (!(cell > 0) || !std::isfinite(cell)) cell = 1;
    // Files each segment under the cells its samples fall in, half a cell apart at most unless the
    // sample cap is reached. A cell that is only clipped between two samples can be missed; the
    // wider search in `nearest` makes up for it.
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const auto& loop = loops[i];
        const std::size_t n = loop.size();
        for (std::size_t s = 0; s < n; ++s) {
            const Vec2 a = loop[s], b = loop[(s + 1) % n];
            const std::size_t k = sampleCount(a.distance(b), cell * 0.5);
            std::optional<std::uint64_t> previous;
            for (std::size_t j = 0; j <= k; ++j) {
                const std::uint64_t key = cellKey(a.lerp(b, static_cast<double>(j) / static_cast<double>(k)), cell);
                if (previous == key) continue;
                buckets[key].emplace_back(i, s);
                previous = key;
            }
        }
    }
}

// Looks two cells out each way: a hit within one cell size has a sample at most a quarter cell
// further along, so 1.25 cells away at worst. This holds only while `within` is no larger than the
// cell and the sample cap was not reached.
std::optional<std::size_t> LoopProximity::nearest(Vec2 p, double within) const {
    const auto cx = static_cast<std::int64_t>(std::floor(p.x / cell));
    const auto cy = static_cast<std::int64_t>(std::floor(p.y / cell));
    double best = within * within;
    std::optional<std::size_t> found;
    for (std::int64_t x = cx - 2; x <= cx + 2; ++x)
        for (std::int64_t y = cy - 2; y <= cy + 2; ++y) {
            const auto it = buckets.find(cellKey(x, y));
            if (it == buckets.end()) continue;
            for (const auto& [loop, seg] : it->second) {
                const auto& l = loops[loop];
                const double d = distanceSquared(p, l[seg], l[(seg + 1) % l.size()]);
                // `best` starts at the limit itself, so a loop exactly `within` away is still
                // accepted while nothing is found. On equal distances the lower position wins,
                // whatever order the buckets are visited in.
                if (d < best || (d == best && (!found || loop < *found))) {
                    best = d;
                    found = loop;
                }
            }
        }
    return found;
}

FinishPlan::FinishPlan(std::vector<Loop> finals_, std::vector<Loop> rough_, double reach)
    : finals(std::move(finals_)), rough(std::move(rough_)) {
    const std::size_t nR = rough.size(), nF = finals.size();
    // Nodes 0 to nR-1 are rough loops and nR+j is final loop j. With three rough loops, final 0 is
    // node 3; if its samples come near rough 0 and rough 2, all three end up under root 0.
    UnionFind sets(nR + nF);
    // The cell must not be smaller than `reach`, or `nearest` could overlook a loop within it.
    const LoopProximity proximity(rough, std::max(0.5, reach));
    std::vector<bool> touched(nF, false), covered(nF, true), matched(nR, false);

    for (std::size_t j = 0; j < nF; ++j) {
        const auto& loop = finals[j];
        const std::size_t n = loop.size();
        for (std::size_t s = 0; s < n; ++s) {
            const Vec2 a = loop[s], b = loop[(s + 1) % n];
            const std::size_t k = sampleCount(a.distance(b), 0.5 * reach);
            // Stops before the segment's end, which is the next segment's first sample.
            for (std::size_t t = 0; t < k; ++t) {
                const Vec2 p = a.lerp(b, static_cast<double>(t) / static_cast<double>(k));
                if (const auto i = proximity.nearest(p, reach)) {
                    sets.join(*i, nR + j);
                    touched[j] = true;
                    matched[*i] = true;
                } else {
                    // One sample without a rough loop in reach is enough to lose the covered mark,
                    // even when the rest of the loop matched.
                    covered[j] = false;
                }
            }
        }
    }
    // A rough loop that no sample chose still needs a final loop, so it joins the one with the
    // nearest vertex. Distances here run from vertex to vertex, not to segments. Without any final
    // loops, each rough loop forms a group of its own.
    if (nF > 0) {
        for (std::size_t i = 0; i < nR; ++i) {
            if (matched[i]) continue;
            std::size_t bestJ = 0;
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < nF; ++j)
                for (const Vec2 a : rough[i])
                    for (const Vec2 b : finals[j]) {
                        const double d = (a - b).lengthSquared();
                        if (d < best) {
                            best = d;
                            bestJ = j;
                        }
                    }
            sets.join(i, nR + bestJ);
            touched[bestJ] = true;
        }
    }

    std::map<std::size_t, std::size_t> groupOfRoot;
    for (std::size_t i = 0; i < nR; ++i) {
        const std::size_t r = sets.root(i);
        // The size is read before the insertion, so a new root gets the position of the group
        // appended next, and a known root keeps its old one. Groups are therefore numbered by
        // their first rough loop.
        auto [it, fresh] = groupOfRoot.emplace(r, groups.size());
        if (fresh) groups.emplace_back();
        Group& g = groups[it->second];
        g.roughs.push_back(i);
        g.remaining += 1;
        groupOf.emplace_back(it->second);
    }
    // Runs after the rough loops so that `groupOf` is indexed by rough position first, with the
    // orphans' empty entries behind. `finals` and `covered` are filled in step and must stay
    // parallel.
    for (std::size_t j = 0; j < nF; ++j) {
        const auto it = touched[j] ? groupOfRoot.find(sets.root(nR + j)) : groupOfRoot.end();
        if (it != groupOfRoot.end()) {
            groups[it->second].finals.push_back(j);
            groups[it->second].covered.push_back(covered[j]);
        } else {
            orphans.push_back(j);
            groupOf.emplace_back(std::nullopt);
        }
    }
}

// Call it once per group: `begun` is set but not tested here, and a second call would append every
// final loop to `started` again.
void FinishPlan::begin(std::size_t gi, Vec2 start, const TabSettings& tabs, double toolDiameter, bool relieved) {
    Group& g = groups.at(gi);
    g.begun = true;
    for (const std::size_t f : g.finals) {
        Loop loop = points::rotatedToStart(finals[f], start);
        if (relieved) loop = CornerRelief::startOffTip(loop);
        std::vector<Tab> intervals;
        // Tabs are arc ranges from the loop's first point, so they can be worked out only after
        // the start has been moved.
        if (tabs.enabled) intervals = ProfileStrategy::tabIntervals(loop, tabs, toolDiameter, relieved);
        StartedFinal sf{loop, intervals, {}};
        const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(loop, true);
        for (const Tab& t : intervals) {
            // A tab from 10 to 16 has its centre at arc 13. The centre is kept as a point because
            // arc positions mean nothing on a rough loop, which has its own start and length.
            const Vec2 c = ToolpathGenerator::point(loop, cum, (t.lo + t.hi) * 0.5);
            sf.centers.push_back(c);
            // `front()` is valid because groups are created only from rough loops, so none is
            // without one.
            std::size_t bestRough = g.roughs.front();
            double best = loopDistanceSquared(c, rough[bestRough]);
            for (const std::size_t r : g.roughs) {
                const double d = loopDistanceSquared(c, rough[r]);
                if (d < best) {
                    best = d;
                    bestRough = r;
                }
            }
            g.centers[bestRough].push_back(c);
        }
        g.started.push_back(std::move(sf));
    }
}

std::optional<std::vector<Vec2>> FinishPlan::centers(std::size_t roughPosition, std::size_t gi) const {
    const Group& g = groups.at(gi);
    const auto it = g.centers.find(roughPosition);
    // An entry exists only once a centre was assigned, so none means no tab of the started finals
    // lies nearest to this rough loop.
    if (it == g.centers.end()) return std::nullopt;
    return it->second;
}

void FinishPlan::addTabs(const std::vector<Vec2>& cs, std::size_t gi, double half, bool relieved) {
    Group& g = groups.at(gi);
    // Before `begin` there are no started loops, and the centres are dropped.
    if (cs.empty() || g.started.empty()) return;
    std::map<std::size_t, std::vector<Vec2>> collected;
    for (const Vec2 c : cs) {
        std::size_t best = 0;
        if (g.started.size() > 1) {
            double bestD = loopDistanceSquared(c, g.started[0].loop);
            for (std::size_t m = 1; m < g.started.size(); ++m) {
                const double d = loopDistanceSquared(c, g.started[m].loop);
                if (d < bestD) {
                    bestD = d;
                    best = m;
                }
            }
        }
        // Collected per final loop first, so that each is restarted once with all its new centres.
        collected[best].push_back(c);
    }
    for (auto& [m, added] : collected) {
        StartedFinal& sf = g.started[m];
        std::vector<Vec2> all = sf.centers;
        all.insert(all.end(), added.begin(), added.end());
        auto clear = ProfileStrategy::startClearOfTabs(sf.loop, all, half, relieved);
        // Loop, tabs and centres are replaced together: the tab ranges count from the new start
        // and would be wrong on the old loop.
        sf = StartedFinal{std::move(clear.loop), std::move(clear.tabs), std::move(all)};
    }
}

// Greedy order: each step takes the untaken loop whose first point is nearest, then continues from
// there, since a closed loop ends where it began. With starts at x = 5, 2 and 6 and the tool at 0,
// the order is 1, 0, 2. Ties go to the lower position.
std::vector<std::size_t> FinishPlan::finalOrder(std::size_t gi, Vec2 start) const {
    const Group& g = groups.at(gi);
    std::vector<std::size_t> order;
    std::vector<bool> taken(g.started.size(), false);
    Vec2 at = start;
    for (std::size_t step = 0; step < g.started.size(); ++step) {
        std::optional<std::size_t> best;
        double bestD = 0;
        for (std::size_t m = 0; m < g.started.size(); ++m) {
            if (taken[m] || g.started[m].loop.empty()) continue;
            const double d = (g.started[m].loop.front() - at).lengthSquared();
            if (!best || d < bestD) {
                best = m;
                bestD = d;
            }
        }
        if (!best) break;
        taken[*best] = true;
        order.push_back(*best);
        at = g.started[*best].loop.front();
    }
    // Empty started loops (none in practice) still take their turn last.
    for (std::size_t m = 0; m < g.started.size(); ++m)
        if (!taken[m]) order.push_back(m);
    return order;
}

} // namespace quarn
