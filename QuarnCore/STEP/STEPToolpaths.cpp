/*
 * Works through the same placed faces in three passes, for pockets, through holes and the outside
 * profile, and adds the toolpaths in that order. Each pass collects path ids, picks a bit by the
 * smaller side of the bounding box, and hands both to one helper that fills in the shared
 * settings. The toolpaths refer to paths by id alone, so the paths themselves must stay with the
 * caller. One containment test decides both which holes are filled and which outlines are
 * outermost.
 */
#include "QuarnCore/STEP/STEPToolpaths.h"

#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Geometry/PointList.h"

namespace quarn::STEPToolpaths {

namespace {

Rect2 pathBounds(const VectorPath& p) {
    if (p.curve()) return p.curve()->bounds();
    return points::bounds(p.points());
}

double smallerSide(const VectorPath& p) {
    Rect2 b = pathBounds(p);
    return std::min(b.width(), b.height());
}

// The sign of the area depends on the winding direction, so it is dropped before sizes are
// compared.
double pathArea(const VectorPath& p) { return std::fabs(points::signedArea(p.points())); }

// Settings shared by the suggestions, starting at the top surface with a fresh id. Callers vary
// the name, kind, bit, paths, depth, side and tabs.
ToolpathSpec commonSpec(std::string name, ToolpathKind kind, Tool tool, std::vector<Uuid> ids, double cutDepth,
                        ProfileSide side, bool tabs) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = std::move(name);
    s.kind = std::move(kind);
    s.tool = std::move(tool);
    s.pathIDs = std::move(ids);
    s.startDepth = 0;
    s.cutDepth = cutDepth;
    s.side = side;
    s.direction = CutDirection::climb;
    s.tabs = {tabs, 4, 6.35, 3.175};
    s.peckDepth = 0;
    s.vStepover = 0.15;
    return s;
}

} // namespace

double distanceToRing(Vec2 q, const std::vector<Vec2>& ring) {
    // An empty ring leaves this at infinity, so no point counts as near it. Squared distances are
    // compared, with one root at the end.
    double best = INFINITY;
    for (std::size_t i = 0; i < ring.size(); ++i)
        best = std::min(best, distanceSquared(q, ring[i], ring[(i + 1) % ring.size()]));
    return std::sqrt(best);
}

// Gives depths an exact key, so that rounding noise does not split a pocket: 6 and 6.00001 both
// become 60000.
std::int64_t depthKey(double depthMM) { return std::int64_t(std::llround(depthMM * 10000)); }

std::string length(double mm, Units units) {
    if (units == Units::inches) return fmt::format("{:.3f} in", mm / 25.4);
    return fmt::format("{:.1f} mm", mm);
}

Tool tool(bool isNarrow) {
    Tool t = Tool::defaults().at(isNarrow ? 1 : 0);
    // The copy gets its own id, so it is not confused with the default tool it came from.
    t.id = Uuid::random();
    t.angle = 90;
    t.group.reset();
    t.tipRadius = 0;
    t.flatDiameter = 0;
    t.neckDiameter = 0;
    t.profile.clear();
    t.laserPower = 0;
    t.fluteLength = 0;
    t.materials.reset();
    t.copiedFrom.reset();
    t.shank.reset();
    return t;
}

// Goes from cheap rejections to finer tests: bounds, area, the centre of a's box, a's vertices,
// and last the distance to b's edge. Bounds may overshoot by 0.001 and equal areas pass, so a path
// lies within an identical one.
bool inside(const VectorPath& a, const VectorPath& b) {
    Rect2 ra = pathBounds(a), rb = pathBounds(b);
    if (ra.minX < rb.minX - 0.001 || ra.minY < rb.minY - 0.001 || ra.maxX > rb.maxX + 0.001 ||
        ra.maxY > rb.maxY + 0.001)
        return false;
    if (pathArea(b) + 1e-6 < pathArea(a)) return false;
    const auto& pb = b.points();
    if (points::contains(pb, ra.center())) return true;
    const auto& pa = a.points();
    std::size_t in = 0;
    for (auto p : pa)
        if (points::contains(pb, p)) ++in;
    if (in * 2 >= pa.size()) return true;
    if (pb.empty()) return false;
    // Handles outlines that run along b's edge, where point containment can go either way: a still
    // passes if each of its vertices is within 0.001 of the edge.
    for (auto p : pa)
        if (!(distanceToRing(p, pb) < 0.001)) return false;
    return true;
}

Suggestions suggest(const std::vector<PlacedFace>& faces, double thickness, Units units,
                    const std::vector<VectorPath>& outline) {
    Suggestions out;
    // Pockets, one per depth below the top.
    std::vector<std::int64_t> keys;
    // The map orders groups by depth, while keys keeps the order in which depths first appear;
    // pockets are suggested in that second order.
    std::map<std::int64_t, std::vector<const PlacedFace*>> groups;
    for (const auto& f : faces) {
        // Faces at the top need no pocket.
        if (!(f.face.depth > 1e-6)) continue;
        auto key = depthKey(f.face.depth);
        if (!groups.count(key)) keys.push_back(key);
        groups[key].push_back(&f);
    }
    for (auto key : keys) {
        const auto& group = groups[key];
        double depth = group.front()->face.depth;
        bool isNarrow = false;
        std::vector<Uuid> ids;
        for (const auto* f : group) {
            // One narrow face is enough to give the whole pocket the small bit.
            if (smallerSide(f->outer) < narrow) isNarrow = true;
            ids.push_back(f->outer.id);
            for (const auto& h : f->holes) ids.push_back(h.id);
        }
        out.toolpaths.push_back(commonSpec("Pocket " + length(depth, units), ToolpathKind::pocket, tool(isNarrow),
                                           std::move(ids), depth, ProfileSide::outside, false));
    }

    // Holes that no deeper face fills go through the part.
    std::vector<const VectorPath*> wide, small;
    for (const auto& f : faces) {
        for (const auto& h : f.holes) {
            bool filled = false;
            for (const auto& g : faces)
                if (g.face.depth > f.face.depth + 1e-6 && inside(g.outer, h)) {
                    filled = true;
                    break;
                }
            if (filled) continue;
            (smallerSide(h) < narrow ? small : wide).push_back(&h);
        }
    }
    // Wide holes come before small ones, each group as a single toolpath with its own bit.
    for (bool isNarrow : {false, true}) {
        const auto& pass = isNarrow ? small : wide;
        if (pass.empty()) continue;
        Tool t = tool(isNarrow);
        std::vector<Uuid> ids;
        std::size_t tight = 0;
        for (const auto* h : pass) {
            ids.push_back(h->id);
            // A bit as wide as the hole has no room to move around inside it, so equality counts
            // as tight.
            if (smallerSide(*h) <= t.diameter + 1e-6) ++tight;
        }
        // Copied now because t is moved from in the next statement, while the notes below still
        // need the name.
        std::string toolName = t.name;
        out.toolpaths.push_back(commonSpec(pass.size() == 1 ? "Hole through" : "Holes through", ToolpathKind::profile,
                                           std::move(t), std::move(ids), thickness, ProfileSide::inside, false));
        if (tight == 1)
            out.notes.push_back("A hole is no wider than the " + toolName + " bit; drill it or pick a smaller bit.");
        else if (tight > 1)
            out.notes.push_back(fmt::format("{} holes are no wider than the {} bit; drill them or pick a smaller bit.",
                                            tight, toolName));
    }

    // The outside profile.
    std::vector<const VectorPath*> boundary;
    // A supplied outline takes precedence; without one, the outer paths that lie within no other
    // face's outer path form the boundary.
    if (!outline.empty()) {
        for (const auto& p : outline) boundary.push_back(&p);
    } else {
        for (const auto& f : faces) {
            bool within = false;
            for (const auto& g : faces)
                if (g.outer.id != f.outer.id && inside(f.outer, g.outer)) {
                    within = true;
                    break;
                }
            if (!within) boundary.push_back(&f.outer);
        }
    }
    if (!boundary.empty()) {
        bool isNarrow = false;
        std::vector<Uuid> ids;
        for (const auto* p : boundary) {
            if (smallerSide(*p) < narrow) isNarrow = true;
            ids.push_back(p->id);
        }
        // Cut to the full thickness, this pass separates the part from the stock, and it is the
        // one suggestion that turns tabs on.
        out.toolpaths.push_back(commonSpec("Outside profile", ToolpathKind::profile, tool(isNarrow), std::move(ids),
                                           thickness, ProfileSide::outside, true));
    }
    return out;
}

} // namespace quarn::STEPToolpaths
