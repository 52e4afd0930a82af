#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn {

namespace {

// Views, so that a name is told from each without measuring it.
constexpr std::string_view topologyNames[] = {
    "MANIFOLD_SOLID_BREP",   "BREP_WITH_VOIDS",           "FACETED_BREP",  "CLOSED_SHELL", "OPEN_SHELL",
    "ORIENTED_CLOSED_SHELL", "SHELL_BASED_SURFACE_MODEL", "ADVANCED_FACE", "FACE_SURFACE"};

bool inTopology(std::string_view name) {
    return std::any_of(std::begin(topologyNames), std::end(topologyNames),
                       [&](std::string_view n) { return name == n; });
}
bool isSolidName(std::string_view name) {
    return name == "MANIFOLD_SOLID_BREP" || name == "BREP_WITH_VOIDS" || name == "FACETED_BREP";
}
bool isFaceName(std::string_view name) { return name == "ADVANCED_FACE" || name == "FACE_SURFACE"; }

std::string unitWord(double mm) {
    if (std::fabs(mm - 25.4) < 1e-9) return "inches";
    if (std::fabs(mm - 1000) < 1e-9) return "meters";
    if (std::fabs(mm - 10) < 1e-9) return "centimeters";
    return "millimeters";
}

std::string viewDirection(STEPOutlines::View v) {
    switch (v) {
    case STEPOutlines::View::top: return "up";
    case STEPOutlines::View::bottom: return "down";
    case STEPOutlines::View::front: return "to the front";
    case STEPOutlines::View::back: return "to the back";
    case STEPOutlines::View::left: return "to the left";
    case STEPOutlines::View::right: return "to the right";
    }
    return "up";
}

std::int64_t orderKey(double v) { return std::int64_t(std::llround(v * 1e6)); }

bool finiteV3(V3 p) {
    // Points past a billion millimetres are not of any part a machine could cut.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::fabs(p.x) <= 1e9 &&
           std::fabs(p.y) <= 1e9 && std::fabs(p.z) <= 1e9;
}

// The first least and the first greatest of the depths added, as
// min_element and max_element find them in a list of them all, kept as
// they come: a view adds a depth for every sample of every edge.
struct DepthRange {
    bool any = false;
    double lo = 0, hi = 0;
    void add(double d) {
        if (!any) {
            any = true, lo = hi = d;
            return;
        }
        if (d < lo) lo = d;
        if (hi < d) hi = d;
    }
    bool empty() const { return !any; }
    std::pair<double, double> range() const { return {lo, hi}; }
};

struct RawFace {
    double height;
    PathCurve outer;
    std::vector<PathCurve> holes;
    double area;
};

struct Instance {
    const std::vector<std::int64_t>* faces;
    Placement placement;
};

std::int64_t placedFaces(const std::vector<Instance>& instances) {
    std::int64_t n = 0;
    for (const auto& i : instances) n += std::int64_t(i.faces->size());
    return n;
}

// At most `allowed` placed faces: every part once first, then its copies in
// the file's order while they fit, the order kept.
std::vector<Instance> thinned(std::vector<Instance> instances, std::int64_t allowed) {
    std::vector<bool> kept(instances.size(), false);
    std::unordered_set<const std::vector<std::int64_t>*> seen;
    std::int64_t spent = 0;
    for (std::size_t k = 0; k < instances.size(); ++k)
        if (seen.insert(instances[k].faces).second) {
            kept[k] = true;
            spent += std::int64_t(instances[k].faces->size());
        }
    for (std::size_t k = 0; k < instances.size(); ++k) {
        const auto n = std::int64_t(instances[k].faces->size());
        if (kept[k] || spent + n > allowed) continue;
        kept[k] = true;
        spent += n;
    }
    std::vector<Instance> out;
    for (std::size_t k = 0; k < instances.size(); ++k)
        if (kept[k]) out.push_back(std::move(instances[k]));
    return out;
}

// The edges a copy has met, by their entity's place in the file, each
// marked with the copy's number: nothing is cleared between copies.
class EdgesMet {
public:
    explicit EdgesMet(const STEPFile& file) : file_(file) {}
    void nextCopy() {
        if (marks_.empty()) marks_.assign(file_.entities.size(), 0);
        ++copy_;
    }
    // The marks given back once every copy is walked.
    void release() { marks_ = {}; }
    // True the first time the copy meets the edge.
    bool first(const STEPEntity& edge) {
        const auto at = std::size_t(&edge - file_.entities.data());
        if (marks_[at] == copy_) return false;
        marks_[at] = copy_;
        return true;
    }

private:
    const STEPFile& file_;
    std::vector<std::uint32_t> marks_;
    std::uint32_t copy_ = 0;
};

// Walks a face's loops: a poly loop whole, any other loop edge by edge, each
// edge only where `first` says a copy meets it first, so an edge shared by
// two faces of a copy is met once.
template <class First, class PolyLoop, class Edge>
void eachLoopAndEdge(const STEPFile& file, const STEPEntity& face, First first,
                     PolyLoop onPolyLoop, Edge onEdge) {
    eachBoundLoop(file, face, [&](const STEPEntity& loop) {
        if (loop.name() == "POLY_LOOP") {
            onPolyLoop(loop);
            return;
        }
        auto list = loop[1].asList();
        if (!list) return;
        for (const auto& item : *list) {
            const auto* oriented = file.entity(item);
            if (!oriented) continue;
            const auto* edge = file.entity((*oriented)[3]);
            if (edge && first(*edge)) onEdge(*edge);
        }
    });
}

} // namespace

STEPExtractor::Topology STEPExtractor::faces(STEPList items) const {
    Topology out;
    // Most representations of a file are a face's parameter curves: none
    // of their items is a shape's, and nothing needs to be walked.
    if (std::none_of(items.begin(), items.end(), [&](const STEPValue& item) {
            const auto* e = item.refID() ? file.entity(*item.refID()) : nullptr;
            return e && inTopology(e->name());
        }))
        return out;
    std::vector<std::int64_t> stack;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (auto r = it->refID()) stack.push_back(*r);
    std::unordered_set<std::int64_t> visited;
    while (!stack.empty()) {
        auto id = stack.back();
        stack.pop_back();
        if (!visited.insert(id).second) continue;
        const auto* e = file.entity(id);
        if (!e || !inTopology(e->name())) continue;
        if (isSolidName(e->name())) {
            ++out.solids;
            out.solidIDs.push_back(id);
        }
        if (isFaceName(e->name())) {
            out.faces.push_back(id);
            continue;
        }
        std::vector<std::int64_t> children;
        const auto& args = e->args();
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (auto r = args[i].refID()) children.push_back(*r);
            else if (auto list = args[i].asList())
                for (const auto& item : *list)
                    if (auto r2 = item.refID()) children.push_back(*r2);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

// What one copy at the placement reaches: its vertices, edges and
// silhouettes, as the drawing counts them, without tracing or faces.
void STEPExtractor::copyExtent(const std::vector<std::int64_t>& faceIDs, const Placement& p, Rect2& extent,
                               double& nearest, double& furthest) {
    const V3 right = axes.right, up = axes.up, toward = axes.toward;
    auto reach = [&](V3 w) {
        if (!finiteV3(w)) return;
        extent = extent.including({w.dot(right), w.dot(up)});
        nearest = std::min(nearest, w.dot(toward));
        furthest = std::max(furthest, w.dot(toward));
    };
    auto cover = [&](const Rect2& b) {
        if (std::isfinite(b.minX) && std::isfinite(b.maxX) && std::isfinite(b.minY) && std::isfinite(b.maxY))
            extent = extent.unionWith(b);
    };
    std::unordered_set<std::int64_t> edgesDone;
    const auto first = [&](const STEPEntity& edge) { return edgesDone.insert(edge.id).second; };
    for (auto faceId : faceIDs) {
        const auto* face = file.entity(faceId);
        if (!face) continue;
        for (const auto& v : vertices(*face)) reach(p.apply(v) * scale);
        // A poly loop's points are among the vertices.
        eachLoopAndEdge(file, *face, first, [](const STEPEntity&) {}, [&](const STEPEntity& edge) {
            if (auto c = projectedEdge(edge, p)) {
                cover(c->bounds());
                for (const auto& e : *edgeRun(edge).run) reach(p.apply(e) * scale);
            }
        });
        auto sil = silhouette(*face, p);
        for (const auto& c : sil.curves) cover(c.bounds());
        for (const auto& e : sil.extremes) reach(e * scale);
    }
}

STEPOutlines::Result STEPExtractor::run() {
    STEPOutlines::Result result;
    depthsReached.reset();
    // The representations first: their pass over the file finds the unit
    // contexts on the way.
    auto reps = representations();
    auto units = contextUnits();

    std::map<std::int64_t, Topology> faced;
    for (const auto& [id, rep] : reps) {
        auto t = faces(rep.items);
        if (!t.faces.empty()) faced.emplace(id, std::move(t));
    }
    std::vector<std::int64_t> looseFaces;
    if (faced.empty()) {
        for (const auto& e : file.entities)
            if (isFaceName(e.name())) looseFaces.push_back(e.id);
        std::sort(looseFaces.begin(), looseFaces.end());
    }

    std::set<std::int64_t> contexts;
    for (const auto& [id, t] : faced)
        if (auto c = reps.at(id).context) contexts.insert(*c);
    std::vector<LengthUnit> found;
    for (auto c : contexts)
        if (auto it = units.find(c); it != units.end()) found.push_back(it->second);
    std::optional<LengthUnit> chosen;
    if (!found.empty()) chosen = found.front();
    else if (!units.empty()) chosen = units.begin()->second;
    if (!chosen) {
        scale = 1.0;
        warn("The file doesn't say what units it uses; millimeters were assumed.");
    } else {
        scale = chosen->mm;
        bool mixed = std::any_of(found.begin(), found.end(), [&](const LengthUnit& u) { return u.mm != found.front().mm; });
        if (mixed) warn("The file's parts use different units; all were read as " + unitWord(chosen->mm) + ".");
    }

    std::set<std::int64_t> faceReps;
    for (const auto& [id, t] : faced) faceReps.insert(id);
    std::set<std::int64_t> placedReps;
    std::map<std::int64_t, std::vector<Spread>> spreads;
    auto placements = instancePlacements(reps, faceReps, &placedReps, &spreads);
    const bool placementsCapped = !spreads.empty();

    // Some writers list a part's solid a second time in a representation of
    // its own that nothing places (Pro/ENGINEER's shape aspects): that copy is
    // left out, and a solid reached twice at one place counts once.
    std::unordered_set<std::int64_t> placedSolids;
    for (const auto& [id, t] : faced)
        if (placedReps.count(id)) placedSolids.insert(t.solidIDs.begin(), t.solidIDs.end());
    std::unordered_map<std::int64_t, std::vector<Placement>> solidPlaces;
    std::vector<Instance> instances;
    // Of each part drawn, every copy, drawn or not: the size is the whole file's.
    struct Copies {
        const std::vector<std::int64_t>* faces;
        const std::vector<Placement>* drawn;
        std::vector<Spread> spreads; // when the placements stopped at a cap
    };
    std::vector<Copies> copies;
    static const std::vector<Placement> atOrigin{Placement{}};
    for (const auto& [id, t] : faced) {
        if (!placedReps.count(id) &&
            std::any_of(t.solidIDs.begin(), t.solidIDs.end(), [&](std::int64_t s) { return placedSolids.count(s) > 0; }))
            continue;
        auto it = placements.find(id);
        const auto& list = it == placements.end() || it->second.empty() ? atOrigin : it->second;
        for (const auto& p : list) {
            instances.push_back({&t.faces, p});
            for (auto s : t.solidIDs) solidPlaces[s].push_back(p);
        }
        auto sp = spreads.find(id);
        copies.push_back({&t.faces, &list, sp == spreads.end() ? std::vector<Spread>{} : std::move(sp->second)});
    }
    for (const auto& [s, places] : solidPlaces) result.solids += int(dedupe(places).size());
    bool copiesLeftOut = placementsCapped;
    if (std::int64_t allowed = placedFacesPerMB * startedMB(); placedFaces(instances) > allowed) {
        instances = thinned(std::move(instances), allowed);
        warn("The assembly places its parts too many times; only some of the copies were drawn.");
        copiesLeftOut = true;
    }
    if (!looseFaces.empty()) instances.push_back({&looseFaces, Placement{}});

    const V3 right = axes.right, up = axes.up, toward = axes.toward;
    Rect2 bounds = Rect2::empty;
    DepthRange depths;
    std::vector<RawFace> raw;
    quiet = false;
    for (const auto& inst : instances) {
        const Placement& p = inst.placement;
        for (auto faceId : *inst.faces) {
            const auto* face = file.entity(faceId);
            if (!face) continue;
            auto corners = vertices(*face);
            if (!spendSamples(std::int64_t(corners.size()))) corners.clear();
            for (const auto& v : corners) {
                V3 w = p.apply(v) * scale;
                if (!finiteV3(w)) continue;
                depths.add(w.dot(toward));
                bounds = bounds.including({w.dot(right), w.dot(up)});
            }
            const auto* plane = file.entity((*face)[2]);
            if (!plane || plane->name() != "PLANE") continue;
            auto pl = placement((*plane)[1]);
            if (!pl) continue;
            double s = (*face)[3].asBool().value_or(true) ? 1.0 : -1.0;
            V3 n = p.turn(pl->z * s);
            double c = n.dot(toward);
            V3 origin = p.apply(pl->o) * scale;
            if (!finiteV3(origin)) continue;
            double h = origin.dot(toward);
            if (std::fabs(c) > 0.999999) depths.add(h);
            if (c > 0.999999) {
                if (auto flat = flatFace(*face, p)) {
                    Rect2 fb = flat->outer.bounds();
                    if (!std::isfinite(fb.minX) || !std::isfinite(fb.maxX) || !std::isfinite(fb.minY) ||
                        !std::isfinite(fb.maxY))
                        continue;
                    bounds = bounds.unionWith(fb);
                    raw.push_back({h, std::move(flat->outer), std::move(flat->holes), flat->area});
                }
            }
        }
        if (isCancelled()) return {};
    }

    quiet = true;
    std::vector<PathCurve> edgeCurves;
    std::vector<bool> isEdge; // of each curve: an edge, not a silhouette
    // Only ever more depths are added below.
    if (!depths.empty()) depthsReached = depths.range();
    EdgesMet edgesMet(file);
    for (const auto& inst : instances) {
        const Placement& p = inst.placement;
        edgesMet.nextCopy();
        for (auto faceId : *inst.faces) {
            const auto* face = file.entity(faceId);
            if (!face) continue;
            eachLoopAndEdge(
                file, *face, [&](const STEPEntity& edge) { return edgesMet.first(edge); },
                [&](const STEPEntity& polyLoop) {
                    if (auto c = loop(polyLoop, p)) {
                        edgeCurves.push_back(std::move(*c));
                        isEdge.push_back(true);
                    }
                },
                [&](const STEPEntity& edge) {
                    // Every edge drawn costs a sample besides those its curve took:
                    // an assembly repeats the cheapest edges by the thousand.
                    if (auto c = projectedEdge(edge, p); c && spendSamples(1)) {
                        edgeCurves.push_back(std::move(*c));
                        isEdge.push_back(true);
                        // A depth within those reached changes nothing: a
                        // conic well inside them is not sampled for its
                        // depths, and only where a silhouette asks.
                        if (!depths.empty() && conicRunWithin(edge, p, depths.lo, depths.hi)) return;
                        for (const auto& e : *edgeRun(edge).run) {
                            double d = p.apply(e).dot(toward) * scale;
                            if (std::isfinite(d)) depths.add(d);
                        }
                    }
                });
            auto sil = silhouette(*face, p);
            for (auto& c : sil.curves) {
                edgeCurves.push_back(std::move(c));
                isEdge.push_back(false);
            }
            for (const auto& e : sil.extremes) {
                double d = e.dot(toward) * scale;
                if (std::isfinite(d)) depths.add(d);
            }
            if (isCancelled()) {
                quiet = false;
                depthsReached.reset();
                return {};
            }
        }
    }
    depthsReached.reset();
    // Copies left out of the drawing still count in the size: a part's extent
    // at each turn it is placed at, moved over the box its copies' origins fill.
    if (copiesLeftOut) {
        const bool wasSampled = sampledOutline;
        std::int64_t facesAllowed = placedFacesPerMB * startedMB();
        for (auto& part : copies) {
            if (part.spreads.empty()) part.spreads = spreadsOf(*part.drawn);
            for (const auto& spread : part.spreads) {
                if ((facesAllowed -= std::int64_t(part.faces->size())) < 0) break;
                Rect2 extent = Rect2::empty;
                double nearest = INFINITY, furthest = -INFINITY;
                copyExtent(*part.faces, spread.turn, extent, nearest, furthest);
                if (!(extent.minX <= extent.maxX) || !(nearest <= furthest)) continue;
                for (double x : {spread.lo.x, spread.hi.x})
                    for (double y : {spread.lo.y, spread.hi.y})
                        for (double z : {spread.lo.z, spread.hi.z}) {
                            V3 o = V3{x, y, z} * scale;
                            if (!finiteV3(o)) continue;
                            Vec2 shift{o.dot(right), o.dot(up)};
                            bounds = bounds.unionWith(Rect2(extent.minX + shift.x, extent.minY + shift.y,
                                                            extent.maxX + shift.x, extent.maxY + shift.y));
                            depths.add(nearest + o.dot(toward));
                            depths.add(furthest + o.dot(toward));
                        }
            }
            if (isCancelled()) {
                quiet = false;
                return {};
            }
        }
        sampledOutline = wasSampled;
    }
    quiet = false;
    // Every edge is drawn: the marks and what was read off the entities,
    // a few words for each of the file's entities, are not held through the
    // trace, where the import's memory peaks.
    edgesMet.release();
    vertices_ = {}, placements_ = {};

    STEPSilhouette::Work work;
    work.budget = outlineWorkPerMB * startedMB();
    work.alike = joinTolerance;
    Rect2 traced = Rect2::empty;
    // Each curve's bounds once: the trace's extent and the edges' reach both ask.
    std::vector<Rect2> curveBounds;
    curveBounds.reserve(edgeCurves.size());
    for (const auto& c : edgeCurves) {
        const Rect2 b = curveBounds.emplace_back(c.bounds());
        if (std::isfinite(b.minX) && std::isfinite(b.maxX) && std::isfinite(b.minY) && std::isfinite(b.maxY))
            traced = traced.unionWith(b);
    }
    auto outline = STEPSilhouette::outerBoundaries(edgeCurves, 0.002, cancelled, &work);
    if (isCancelled()) return {};
    if (work.exhausted || (work.partial && outline.empty()))
        warn("The model's edges cross too often to trace its outline; no outline was made.");
    else if (work.partial)
        warn("The model's edges cross too often to trace its whole outline; the outline may leave parts of the model out.");
    else if (sampledOutline && !outline.empty())
        warn("Where spline faces turn away from view, the outline was traced from samples and is approximate.");
    for (const auto& c : outline) bounds = bounds.unionWith(c.bounds());
    // Every edge drawn, not only the outline traced from the edges and
    // silhouettes: a trace that gave up still counts where they reach. A
    // silhouette counts through the outline alone, where it closes a region.
    for (std::size_t i = 0; i < edgeCurves.size(); ++i) {
        if (!isEdge[i]) continue;
        const Rect2 b = curveBounds[i];
        if (std::isfinite(b.minX) && std::isfinite(b.maxX) && std::isfinite(b.minY) && std::isfinite(b.maxY))
            bounds = bounds.unionWith(b);
    }

    double top = 0, bottom = 0;
    if (!depths.empty()) std::tie(bottom, top) = depths.range();

    std::set<std::string> keys;
    for (auto& f : raw) {
        double depth = top - f.height;
        if (std::fabs(depth) < 1e-9) depth = 0;
        Rect2 b = f.outer.bounds();
        auto key = fmt::format("{:.4f} {:.4f} {:.4f} {:.4f} {:.4f} {} {:.3f}", depth, b.minX, b.minY, b.maxX, b.maxY,
                               f.holes.size(), f.area);
        if (!keys.insert(key).second) continue;
        result.faces.push_back({std::move(f.outer), std::move(f.holes), depth, f.area});
    }
    std::stable_sort(result.faces.begin(), result.faces.end(), [](const auto& a, const auto& b) {
        Rect2 ra = a.outer.bounds(), rb = b.outer.bounds();
        return std::tuple{orderKey(a.depth), orderKey(ra.minX), orderKey(ra.minY)} <
               std::tuple{orderKey(b.depth), orderKey(rb.minX), orderKey(rb.minY)};
    });
    if (result.faces.empty())
        warn("No flat faces look " + viewDirection(view) + "; there are no outlines to import from this side.");

    if (bounds.minX <= bounds.maxX && bounds.minY <= bounds.maxY) result.bounds = bounds;
    else result.bounds = Rect2(0, 0, 0, 0);
    result.sizeMM = {result.bounds.width(), result.bounds.height(), std::max(0.0, top - bottom)};
    result.unitScale = scale;
    result.units = chosen && chosen->inch ? Units::inches : Units::millimeters;
    result.warnings = warnings;
    result.outline = std::move(outline);
    if (traced.minX <= traced.maxX) result.traced = traced;
    return result;
}

} // namespace quarn
