/*
 * Decides the order of shapes within a toolpath and of toolpaths within a job. For shapes,
 * precomputed areas and boxes feed a pairwise containment count, and the inside-first orders use
 * that count up as they output loops, so a loop is released once the loops inside it are out. For
 * toolpaths, a sort on priority and layer position gives the base order, and the router order can
 * then gather toolpaths that share a bit inside runs of equal priority and layer. The last two
 * Project methods work the other way round: they rewrite stored priorities, and one of them also
 * layers and list positions, so that the sort yields a wanted order.
 */
#include "QuarnCore/Toolpaths/CutOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

namespace quarn {

namespace CutOrder {

namespace {

const std::string insideDetail =
    "Shapes that sit inside other shapes (holes, inner details) are cut before the shape around them.";

// Shoelace sum over the closed loop. The absolute value makes the result independent of winding,
// so a 10 by 10 square gives 100 drawn either way; fewer than three points enclose nothing and
// give 0.
double area(const Loop& l) {
    if (l.size() < 3) return 0;
    double s = 0;
    for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++) s += l[j].x * l[i].y - l[i].x * l[j].y;
    return std::abs(s) / 2;
}

// Edges count as inside, so this cheap test never rejects a point that the exact test after it
// would accept.
bool inBox(const Rect2& r, Vec2 p) { return p.x >= r.minX && p.x <= r.maxX && p.y >= r.minY && p.y <= r.maxY; }

struct Shape {
    double area;
    Rect2 box;
};

// Worked out once per loop because the containment tests compare every pair. Entries share the
// index of their loop, and an empty loop gets a default box so the indices stay aligned.
std::vector<Shape> shapes(const std::vector<Loop>& loops) {
    std::vector<Shape> out;
    out.reserve(loops.size());
    for (const Loop& l : loops) out.push_back({area(l), l.empty() ? Rect2{} : points::bounds(l)});
    return out;
}

// Whether loop b lies inside loop a.
bool liesInside(const std::vector<Loop>& loops, const std::vector<Shape>& s, std::size_t a, std::size_t b) {
    // The strictly larger area keeps containment one-way: two identical loops are not inside each
    // other, and no cycle of loops waiting on one another can arise.
    if (loops[a].size() <= 2 || loops[b].empty() || !(s[a].area > s[b].area)) return false;
    // One vertex stands for the whole of b, which relies on the loops not crossing each other.
    const Vec2 p = loops[b].front();
    return inBox(s[a].box, p) && evenOddContains(loops[a], p);
}

// Squared distance to the nearest vertex, not to the nearest edge; enough for comparing loops. An
// empty loop yields infinity.
double distanceTo(const Loop& l, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    for (const Vec2 q : l) best = std::min(best, (q - p).lengthSquared());
    return best;
}

// Needs a loop with at least one point, since it starts from the front. On a tie the earlier
// vertex stays.
Vec2 nearestPoint(const Loop& l, Vec2 p) {
    Vec2 best = l.front();
    double bestD = (best - p).lengthSquared();
    for (const Vec2 q : l)
        if (const double d = (q - p).lengthSquared(); d < bestD) {
            best = q;
            bestD = d;
        }
    return best;
}

} // namespace

// Uses the same key as the laser descriptor, but here the default is off; a toolpath must be read
// with the descriptor that fits its kind to get the right default.
const ParameterDescriptor& insideFirstProfile() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean(
        "insideFirst", "Inside before outside", false,
        "Holes and inner details first, so a part stays held while its holes are cut.", insideDetail,
        std::string(orderSection));
    return d;
}

const ParameterDescriptor& insideFirstLaser() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean(
        "insideFirst", "Inside before outside", true,
        "Holes and inner details first, so a part doesn't drop out before its holes are cut.", insideDetail,
        std::string(orderSection));
    return d;
}

const ParameterDescriptor& optimiseTravel() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean(
        "optimiseTravel", "Shortest travel", true,
        "Cuts the shapes in the order that keeps the moves between them short.",
        "Off: the shapes are cut in the order the vectors were drawn or imported.", std::string(orderSection));
    return d;
}

const std::set<ToolpathKind>& travelKinds() {
    static const std::set<ToolpathKind> kinds{ToolpathKind("profile"), ToolpathKind("laser-cut")};
    return kinds;
}

bool optimizesTravel(const Project& project) {
    const std::set<ToolpathKind>& kinds = travelKinds();
    return std::all_of(project.toolpaths->begin(), project.toolpaths->end(), [&](const ToolpathSpec& s) {
        return !kinds.contains(s.kind) || s.parameters.boolValue(optimiseTravel());
    });
}

void setOptimizeTravel(Project& project, bool on) {
    const std::set<ToolpathKind>& kinds = travelKinds();
    const bool any = std::any_of(project.toolpaths->begin(), project.toolpaths->end(),
                                 [&](const ToolpathSpec& s) { return kinds.contains(s.kind); });
    // Leaves before mutate() when no toolpath would take the value, so the list is not touched for
    // nothing.
    if (!any) return;
    for (ToolpathSpec& s : project.toolpaths.mutate())
        if (kinds.contains(s.kind)) s.parameters.set(optimiseTravel().key, on);
}

bool evenOddContains(const Loop& loop, Vec2 p) {
    bool inside = false;
    const std::size_t n = loop.size();
    if (n == 0) return false;
    // j trails k by one and starts at the last point, so the closing edge is tested too.
    for (std::size_t k = 0, j = n - 1; k < n; j = k++) {
        const Vec2 a = loop[k], b = loop[j];
        // An edge counts only if its ends fall on different sides of p.y under a strict
        // comparison. A ray through a shared vertex is therefore not counted twice by accident,
        // and horizontal edges drop out, which keeps the division below from being by zero.
        if ((p.y < a.y) != (p.y < b.y)) {
            const double x = a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y);
            // Counts crossings to the right of p. In a square from 0 to 10, the point (5, 5) has
            // one such crossing, at x = 10, and ends up inside; (-5, 5) has two and ends up
            // outside.
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

bool cutsThrough(const ToolpathSpec& spec, const JobSetup& job) {
    const std::string& k = spec.kind.rawValue;
    if (k != "profile" && k != "pocket" && k != "drill") return false;
    // The tolerance lets a depth that falls short of the thickness by rounding alone still count
    // as through.
    return ProfileStrategy::effectiveCutDepth(spec) >= job.thickness - 1e-9;
}

std::vector<ToolpathSpec> groupedByBit(const std::vector<ToolpathSpec>& ordered,
                                       const std::vector<std::int64_t>& runKeys, const JobSetup& job) {
    std::vector<ToolpathSpec> result;
    result.reserve(ordered.size());
    // Holds pointers into ordered, which must stay unchanged until the last flush.
    std::vector<const ToolpathSpec*> pending;
    auto flush = [&] {
        std::vector<std::vector<const ToolpathSpec*>> groups;
        for (const ToolpathSpec* s : pending) {
            // Groups appear in the order their bit is first met, and specs keep their order within
            // a group. Bits A, B, A, C become A, A, B, C.
            auto g = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& group) { return group.front()->tool == s->tool; });
            if (g == groups.end())
                groups.push_back({s});
            else
                g->push_back(s);
        }
        if (!result.empty()) {
            const Tool& held = result.back().tool;
            auto g = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& group) { return group.front()->tool == held; });
            // Starts with the bit already in use to spare a change. With B held, groups A, B, C
            // turn into B, A, C; the rotation leaves the other groups in their order.
            if (g != groups.end() && g != groups.begin()) std::rotate(groups.begin(), g, g + 1);
        }
        for (const auto& group : groups)
            for (const ToolpathSpec* s : group) result.push_back(*s);
        pending.clear();
    };
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // Specs beyond the end of runKeys get key 0, so a short or empty list is accepted and
        // those specs form one run.
        const auto key = [&](std::size_t k) { return k < runKeys.size() ? runKeys[k] : 0; };
        if (i > 0 && key(i) != key(i - 1)) flush();
        if (cutsThrough(ordered[i], job)) {
            // Everything waiting goes out before the through-cut, and later specs start a new
            // batch. Dropping this flush would let shallower work slip behind the cut that frees
            // the part.
            flush();
            result.push_back(ordered[i]);
        } else {
            pending.push_back(&ordered[i]);
        }
    }
    flush();
    return result;
}

// Containment takes precedence over travel: with inside set, optimise only chooses among the loops
// that are free. The starting point matters only when optimise is on.
std::vector<Loop> orderLoops(const std::vector<Loop>& loops, Vec2 from, bool inside, bool optimise) {
    if (inside) return optimise ? insideFirst(loops, from) : holesFirstKeepingOrder(loops);
    if (optimise) return ToolpathGenerator::orderNearest(loops, from, true);
    return loops;
}

Containment insideLoops(const std::vector<Loop>& loops) {
    const auto s = shapes(loops);
    Containment c{std::vector<std::size_t>(loops.size(), 0), std::vector<std::vector<std::size_t>>(loops.size())};
    for (std::size_t i = 0; i < loops.size(); ++i) {
        // Loops of two points or fewer enclose nothing, so they never wait for others, though they
        // can themselves be inside a larger loop.
        if (loops[i].size() <= 2) continue;
        for (std::size_t j = 0; j < loops.size(); ++j)
            if (j != i && liesInside(loops, s, i, j)) {
                // Both sides are recorded together: i waits for one more loop, and outputting j
                // will later take that one off. For a ring holding two holes, the ring's count is
                // 2 and each hole releases the ring.
                ++c.waiting[i];
                c.releases[j].push_back(i);
            }
    }
    return c;
}

std::vector<Loop> insideFirst(const std::vector<Loop>& loops, Vec2 from) {
    Containment c = insideLoops(loops);
    std::vector<std::size_t> remaining(loops.size());
    std::iota(remaining.begin(), remaining.end(), 0);
    std::vector<Loop> out;
    out.reserve(loops.size());
    Vec2 current = from;
    while (!remaining.empty()) {
        // If no loop were free, every remaining one becomes a candidate, so each pass still
        // removes one and the walk ends.
        const bool anyFree = std::any_of(remaining.begin(), remaining.end(), [&](auto i) { return c.waiting[i] == 0; });
        std::size_t pick = remaining.size();
        double bestD = 0;
        for (std::size_t r = 0; r < remaining.size(); ++r) {
            const std::size_t i = remaining[r];
            if (anyFree && c.waiting[i] != 0) continue;
            const double d = distanceTo(loops[i], current);
            // The first candidate is taken whatever its distance, so an empty loop, at infinite
            // distance, can still be picked and pick is a valid index after the scan.
            if (pick == remaining.size() || d < bestD) {
                pick = r;
                bestD = d;
            }
        }
        const std::size_t chosen = remaining[pick];
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
        // Nested loops count at every level: with A around B around C, A starts at 2 and B at 1.
        // Cutting C lowers both, then cutting B frees A.
        for (const std::size_t k : c.releases[chosen])
            if (c.waiting[k] > 0) --c.waiting[k];
        out.push_back(loops[chosen]);
        // The next search starts from the vertex of this loop nearest to the old position, taken
        // as where the cut begins and ends. An empty loop leaves the position alone.
        if (!loops[chosen].empty()) current = nearestPoint(loops[chosen], current);
    }
    return out;
}

std::vector<Loop> holesFirstKeepingOrder(const std::vector<Loop>& loops) {
    Containment c = insideLoops(loops);
    std::vector<std::size_t> remaining(loops.size());
    std::iota(remaining.begin(), remaining.end(), 0);
    std::vector<Loop> out;
    out.reserve(loops.size());
    while (!remaining.empty()) {
        // Searching from the front after each pick sends a loop out as soon as it is free, ahead
        // of later ones. An outline, its hole and a separate shape, in that order, come out as
        // hole, outline, separate shape.
        auto it = std::find_if(remaining.begin(), remaining.end(), [&](auto i) { return c.waiting[i] == 0; });
        if (it == remaining.end()) it = remaining.begin();
        const std::size_t chosen = *it;
        remaining.erase(it);
        for (const std::size_t k : c.releases[chosen])
            if (c.waiting[k] > 0) --c.waiting[k];
        out.push_back(loops[chosen]);
    }
    return out;
}

std::vector<Loop> inSourceOrder(const std::vector<Loop>& loops, const std::vector<Loop>& sources) {
    // With no source or just one there is nothing to group, so the loops keep their order.
    if (sources.size() < 2) return loops;
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    keys.reserve(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        // An empty loop has no point to measure from and is filed under the first source.
        std::size_t source = 0;
        if (!loops[i].empty()) {
            const Vec2 p = loops[i].front();
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t s = 0; s < sources.size(); ++s) {
                const Loop& src = sources[s];
                double d = std::numeric_limits<double>::infinity();
                for (std::size_t k = 0; k < src.size(); ++k)
                    d = std::min(d, distanceSquared(p, src[k], src[(k + 1) % src.size()]));
                // The strict comparison gives a tie to the earlier source.
                if (d < best) {
                    best = d;
                    source = s;
                }
            }
        }
        keys.emplace_back(source, i);
    }
    // The loop's own index is the second part of the key, so loops of one source keep their
    // relative order even though std::sort is not stable.
    std::sort(keys.begin(), keys.end());
    std::vector<Loop> out;
    out.reserve(loops.size());
    for (const auto& k : keys) out.push_back(loops[k.second]);
    return out;
}

std::vector<bool> holes(const std::vector<Loop>& loops) {
    const auto s = shapes(loops);
    std::vector<bool> out(loops.size(), false);
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].empty()) continue;
        std::size_t count = 0;
        for (std::size_t k = 0; k < loops.size(); ++k)
            if (k != i && liesInside(loops, s, k, i)) ++count;
        // With three nested loops the counts from outside in are 0, 1 and 2, so only the middle
        // one is a hole and the innermost is an island again.
        out[i] = count % 2 == 1;
    }
    return out;
}

} // namespace CutOrder

// Toolpath order, as members of the document ------------------------------------

namespace {

// Each toolpath's cut key, the same as Project::cutKey, with one pass over the
// paths for all of them: finding each toolpath's layer by scanning every path
// made ordering a large job cost toolpaths × paths.
std::vector<std::pair<CutKey, std::size_t>> sortedCutKeys(const Project& project,
                                                          const std::vector<ToolpathSpec>& specs) {
    const std::vector<Layer>& layers = *project.layers;
    const std::vector<Uuid> layerIDs = LayerMembership::layerIDsOfToolpaths(layers, project.paths, specs);
    std::vector<std::pair<CutKey, std::size_t>> keys;
    keys.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ToolpathSpec& s = specs[i];
        const Layer* layer = LayerMembership::layer(layers, layerIDs[i]);
        const auto at = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == layerIDs[i]; });
        // The toolpath's own priority wins over its layer's; with neither, 0 applies. A layer that
        // is not found likewise counts as position 0.
        const std::int64_t priority = s.priority ? *s.priority : layer ? layer->priority : 0;
        keys.emplace_back(CutKey{priority, at == layers.end() ? 0 : static_cast<std::int64_t>(at - layers.begin())}, i);
    }
    // The input index in each pair settles equal keys, so such toolpaths stay in the order they
    // were given.
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

std::vector<ToolpathSpec> Project::cutOrder(const std::vector<ToolpathSpec>& specs) const {
    std::vector<ToolpathSpec> out;
    out.reserve(specs.size());
    for (const auto& k : sortedCutKeys(*this, specs)) out.push_back(specs[k.second]);
    return out;
}

std::vector<ToolpathSpec> Project::routerCutOrder(const std::vector<ToolpathSpec>& specs) const {
    const std::vector<std::pair<CutKey, std::size_t>> keys = sortedCutKeys(*this, specs);
    std::vector<ToolpathSpec> ordered;
    ordered.reserve(specs.size());
    for (const auto& k : keys) ordered.push_back(specs[k.second]);
    if (!cutOrderOptions || !cutOrderOptions->groupByBit) return ordered;
    std::vector<std::int64_t> runs;
    runs.reserve(keys.size());
    // Packs priority and layer position into one number so that a run covers toolpaths equal in
    // both. Priority 2 on layer 3 gives 8195; the pairs stay distinct while layer positions are
    // below 4096.
    for (const auto& k : keys) runs.push_back(k.first.priority * 4096 + k.first.layer);
    return CutOrder::groupedByBit(ordered, runs, job);
}

// Both from and to are positions in ids before anything is taken out. With A, B, C, D, moving
// position 0 to 3 gives B, C, A, D. The new order is then made to hold under the sort by adjusting
// the moved toolpaths' keys, and ties by their list positions.
void Project::moveInCutOrder(const std::vector<Uuid>& ids, const std::set<std::size_t>& from, std::size_t to) {
    std::vector<Uuid> before, moved, after;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (from.contains(i))
            moved.push_back(ids[i]);
        else if (i < to)
            before.push_back(ids[i]);
        else
            after.push_back(ids[i]);
    }
    std::vector<Uuid> order = before;
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), after.begin(), after.end());
    const std::set<Uuid> movedSet(moved.begin(), moved.end());

    auto specIndex = [&](const Uuid& id) -> std::optional<std::size_t> {
        const auto& list = *toolpaths;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id) return i;
        return std::nullopt;
    };
    std::vector<CutKey> keys;
    keys.reserve(order.size());
    for (const Uuid& id : order) {
        const auto i = specIndex(id);
        keys.push_back(i ? cutKey((*toolpaths)[*i]) : CutKey{});
    }

    // A full copy, because a locked layer may be met after earlier toolpaths have already been
    // changed; the move then takes effect for all of them or for none.
    const Project undo = *this;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!movedSet.contains(order[k])) continue;
        const auto index = specIndex(order[k]);
        if (!index) continue;
        const CutKey own = keys[k];
        CutKey target = own;
        // Raises the key to that of the toolpath before it, which already has its new key if it
        // was moved too.
        if (k > 0 && keys[k - 1] > target) target = keys[k - 1];
        // Then lowers it to the next toolpath that is not being moved. Moved ones are skipped
        // since their keys are still to be settled. A key of priority 5 placed between priorities
        // 0 and 2 comes down to 2.
        for (std::size_t n = k + 1; n < order.size(); ++n)
            if (!movedSet.contains(order[n])) {
                if (keys[n] < target) target = keys[n];
                break;
            }
        if (target == own) continue;
        ToolpathSpec& spec = toolpaths.mutate()[*index];
        if (target.layer != own.layer) {
            const Layer* present = LayerMembership::layer(*layers, layerID(spec));
            const auto& list = *layers;
            if ((present && present->locked) || target.layer < 0 ||
                static_cast<std::size_t>(target.layer) >= list.size() ||
                list[static_cast<std::size_t>(target.layer)].locked) {
                *this = undo;
                return;
            }
            spec.layerID = list[static_cast<std::size_t>(target.layer)].id;
            spec.fromLayer = false;
        }
        // Compared after the layer change, so an explicit priority is written only if the toolpath
        // does not already have the wanted one.
        if (priority(spec) != target.priority) spec.priority = target.priority;
        keys[k] = target;
    }

    // The toolpaths in ids trade places among the list slots they already hold, so those not in
    // ids keep their positions. This settles the order between equal keys.
    std::vector<std::size_t> slots;
    const auto& list = *toolpaths;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::find(ids.begin(), ids.end(), list[i].id) != ids.end()) slots.push_back(i);
    std::vector<ToolpathSpec> collected;
    for (const Uuid& id : order)
        for (const ToolpathSpec& s : list)
            if (s.id == id) collected.push_back(s);
    // An id given twice is collected twice but has one slot; the counts then differ and the list
    // order is left as it is.
    if (collected.size() != slots.size()) return;
    auto& mutableList = toolpaths.mutate();
    for (std::size_t i = 0; i < slots.size(); ++i) mutableList[slots[i]] = std::move(collected[i]);
}

// Walks ids in the given order and gives each toolpath a pair of priority and layer position above
// the one before. It takes the layer's own priority where that suffices and an explicit one
// otherwise, and returns the ids whose setting changed.
std::vector<Uuid> Project::orderShallowToDeep(const std::vector<Uuid>& ids) {
    std::vector<Uuid> changed;
    std::int64_t s = 0;
    std::int64_t h = 0;
    bool first = true;
    for (const Uuid& id : ids) {
        const auto& list = *toolpaths;
        const auto it = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& t) { return t.id == id; });
        if (it == list.end()) continue;
        const std::size_t at = static_cast<std::size_t>(it - list.begin());
        const auto p = static_cast<std::int64_t>(layerIndex(*it));
        const Layer* layer = LayerMembership::layer(*layers, layerID(*it));
        const std::int64_t u = layer ? layer->priority : 0;
        // s and h are the previous toolpath's priority and layer position. The layer's priority
        // serves if it ranks later; otherwise s rises by one, unless the layer position alone
        // already puts this one later. Three toolpaths on one layer of priority 0 get 0, 1 and 2.
        if (first || u > s || (u == s && p > h))
            s = u;
        else if (h >= p)
            s = s + 1;
        h = p;
        first = false;
        // A priority equal to the layer's is stored as unset, so the toolpath goes on following
        // its layer.
        const std::optional<std::int64_t> wanted = u == s ? std::nullopt : std::optional<std::int64_t>(s);
        if (it->priority == wanted) continue;
        toolpaths.mutate()[at].priority = wanted;
        changed.push_back(id);
    }
    return changed;
}

} // namespace quarn
