/*
 * Finds the earlier roughing or finishing pass on the same model and bounds the stock it leaves
 * near a point. runOrder lists the router toolpaths as they will be cut, and RunsBefore uses that
 * list to accept or reject candidates. roughingCeiling and finishingCeiling turn the accepted pass
 * into a Ceiling, whose ceiling method samples the surface around a point. Wherever a sample
 * cannot be judged the answer is none, so callers must handle a missing value.
 */
#include "QuarnCore/Relief/ReliefStock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/Relief3D.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"
#include "QuarnCore/Relief/detail/ReliefRuns.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::ReliefStock {

namespace {

// `layerID`: the toolpath's layer as Project::layerID gives it.
bool stockLayerOutputs(const ToolpathSpec& t, const Project& project, const Uuid& layerID) {
    // A toolpath whose stored layer names no layer counts as output.
    if (t.layerID && !project.layer(*t.layerID)) return true;
    const Layer* layer = project.layer(layerID);
    return !layer || layer->output;
}

bool stockLayerOutputs(const ToolpathSpec& t, const Project& project) {
    return stockLayerOutputs(t, project, project.layerID(t));
}

// Compared as sets, so the order of the paths and repeated ids do not matter.
bool stockSameSelection(const ToolpathSpec& a, const ToolpathSpec& b) {
    return std::set<Uuid>(a.pathIDs.begin(), a.pathIDs.end()) == std::set<Uuid>(b.pathIDs.begin(), b.pathIDs.end());
}

// Box k belongs to loop k. An empty loop still gets a box, because Ceiling::ceiling reads both
// lists with the same index.
std::vector<Rect2> stockBoxes(const std::vector<std::vector<Vec2>>& loops) {
    std::vector<Rect2> boxes;
    boxes.reserve(loops.size());
    for (const auto& loop : loops) {
        Rect2 b = Rect2::empty;
        for (Vec2 p : loop) b = b.including(p);
        boxes.push_back(b);
    }
    return boxes;
}

// Between two neighbouring passes the stock lies at most half a stepover from one of them, so the
// bit's profile height there bounds the ridge left standing. The distance stops at the bit's
// radius, which also serves as the height when the profile gives none.
double stockRise(const Tool& tool, double stepover) {
    const double radius = tool.diameter / 2;
    return tool.profileHeight(std::min(radius, stepover / 2)).value_or(radius);
}

// The finest of the cell sizes and 0.25, but at least 0.05. A cell of 0.4 without detail gives
// 0.25, detail of 0.1 gives 0.1, and detail of 0.02 gives 0.05.
double stockSpacing(const ReliefSurface& surface) {
    const double detail = surface.detailCellSize.value_or(std::numeric_limits<double>::infinity());
    return std::max(std::min({surface.cellSize, detail, 0.25}), 0.05);
}

} // namespace

std::vector<ToolpathSpec> runOrder(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry) {
    std::vector<ToolpathSpec> kept;
    bool hasSpec = false;
    // The layers of all toolpaths at once; one at a time scans every path each.
    const std::vector<Uuid> layerIDs =
        LayerMembership::layerIDsOfToolpaths(*project.layers, project.paths, *project.toolpaths);
    for (std::size_t i = 0; i < project.toolpaths->size(); ++i) {
        const ToolpathSpec& t = (*project.toolpaths)[i];
        const bool self = t.id == spec.id;
        // The toolpath asked about stays in even when it is not exported or its layer is off, so
        // that others can still be placed before or after it.
        if (!self && (!t.exportEnabled || !stockLayerOutputs(t, project, layerIDs[i]))) continue;
        if (t.tool.type == ToolType::laser) continue;
        if (const auto s = registry.strategy(t.kind); s && s->machine() == MachineKind::laser) continue;
        hasSpec = hasSpec || self;
        kept.push_back(t);
    }
    // Covers a spec that is not in the project yet, and one dropped above as a laser toolpath.
    if (!hasSpec) kept.push_back(spec);
    return project.routerCutOrder(kept);
}

namespace {

// cutsBefore with b's run order made once for all the candidates a caller
// tries: a job with many relief passes asked for it once per candidate.
class RunsBefore {
public:
    RunsBefore(const ToolpathSpec& b, const Project& project, const ToolpathRegistry& registry)
        : b_(b), project_(project), registry_(registry) {}

    // The cheap tests come first, so the order is built on the first candidate that passes them
    // and then reused. The project must not change between calls, or the kept order goes stale.
    bool operator()(const ToolpathSpec& a) {
        if (a.id == b_.id || !a.exportEnabled || !stockLayerOutputs(a, project_)) return false;
        if (!order_) order_ = runOrder(b_, project_, registry_);
        const auto at = [&](const Uuid& id) {
            return std::find_if(order_->begin(), order_->end(), [&](const ToolpathSpec& t) { return t.id == id; });
        };
        // A candidate that runOrder left out, such as a laser toolpath, is found at the end and
        // never counts as earlier.
        const auto i = at(a.id), j = at(b_.id);
        return i != order_->end() && j != order_->end() && i < j;
    }

private:
    // Held by reference, so the spec, project and registry must outlive this object.
    const ToolpathSpec& b_;
    const Project& project_;
    const ToolpathRegistry& registry_;
    std::optional<std::vector<ToolpathSpec>> order_;
};

} // namespace

// Builds the run order anew on each call that gets that far; a loop over candidates should keep
// one RunsBefore instead.
bool cutsBefore(const ToolpathSpec& a, const ToolpathSpec& b, const Project& project, const ToolpathRegistry& registry) {
    return RunsBefore(b, project, registry)(a);
}

// Ignores run order and export, and can return spec itself when spec is a roughing. Use roughing
// when the pass must really be cut earlier.
std::optional<ToolpathSpec> sameModelRoughing(const ToolpathSpec& spec, const Project& project) {
    for (const ToolpathSpec& t : *project.toolpaths)
        if (t.kind.rawValue == Relief3DRoughingStrategy::kindID && stockSameSelection(t, spec)) return t;
    return std::nullopt;
}

std::optional<ToolpathSpec> roughing(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry) {
    RunsBefore before(spec, project, registry);
    for (const ToolpathSpec& t : *project.toolpaths)
        if (t.kind.rawValue == Relief3DRoughingStrategy::kindID && stockSameSelection(t, spec) && before(t)) return t;
    return std::nullopt;
}

// Looser than roughing: the finish needs to include the model frames of spec, not have the same
// selection.
std::optional<ToolpathSpec> finishing(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry) {
    RunsBefore before(spec, project, registry);
    return relief::finishingOver(relief::modelFrames(spec, project), project,
                                 [&before](const ToolpathSpec& t) { return before(t); });
}

// Leaves out model frames and detail members, since those closed paths do not limit the cut. An
// empty result means no limit, and Ceiling::ceiling then skips its inside test.
std::vector<std::vector<Vec2>> boundary(const ToolpathSpec& spec, const Project& project) {
    std::unordered_set<Uuid> excluded = Relief3D::framePathIDs(spec, project);
    for (const Uuid& id : project.detailMemberIDs()) excluded.insert(id);
    std::vector<std::vector<Vec2>> loops;
    for (const VectorPath& p : project.pathsWithIDs(spec.pathIDs)) {
        const VectorPath c = p.cleaned(1e-6);
        if (c.closed() && c.points().size() >= 3 && !excluded.contains(c.id)) loops.push_back(c.points());
    }
    return loops;
}

std::optional<Ceiling> roughingCeiling(const ToolpathSpec& spec, const ReliefSurface& surface, const Project& project,
                                       const ToolpathRegistry& registry) {
    const auto prior = roughing(spec, project, registry);
    if (!prior) return std::nullopt;
    const Tool& tool = prior->tool;
    const double radius = tool.diameter / 2;
    const double so = std::max(tool.stepover * tool.diameter, 0.05);
    Ceiling c;
    c.surface = &surface;
    c.modelOffset = prior->parameters.doubleValue(Relief3DRoughingStrategy::allowance.key,
                                                  *Relief3DRoughingStrategy::allowance.defaultValue.doubleValue());
    // Only a roughing that clears the whole board leaves a known height beside the model. A
    // backgroundDepth of 4 gives a floor of -4, while 0 takes the model's depth.
    if (prior->parameters.stringValue("clearAround", "off") == "board") {
        const double depth = prior->parameters.doubleValue("backgroundDepth", 0);
        c.floor = -(depth > 0 ? depth : surface.modelDepth());
    }
    c.board = project.job.materialRect();
    c.boundary = boundary(*prior, project);
    c.boxes = stockBoxes(c.boundary);
    c.rise = stockRise(tool, so);
    // Widens the search by a sampling step, half a stepover and the bit's radius. With a 6 mm bit,
    // a stepover of 0.4 and cells of 0.2 this is 0.2 + 1.2 + 3 = 4.4.
    c.reach = std::max(std::min(radius / 3, surface.cellSize), 0.1) + so / 2 + radius;
    c.spacing = stockSpacing(surface);
    return c;
}

std::optional<Ceiling> finishingCeiling(const ToolpathSpec& spec, const ReliefSurface& surface, const Project& project,
                                        const ToolpathRegistry& registry) {
    const auto prior = finishing(spec, project, registry);
    if (!prior) return std::nullopt;
    const Tool& tool = prior->tool;
    const double detail = surface.detailCellSize.value_or(std::numeric_limits<double>::infinity());
    const auto steps = Relief3DFinishingStrategy::steps(tool, std::min(detail, surface.cellSize));
    // modelOffset stays 0 and floor stays unset, so a sample off the surface makes the height
    // unknown.
    Ceiling c;
    c.surface = &surface;
    c.board = project.job.materialRect();
    c.boundary = boundary(*prior, project);
    c.boxes = stockBoxes(c.boundary);
    c.rise = stockRise(tool, steps.stepover);
    c.reach = steps.sample + steps.stepover / 2 + tool.diameter / 2;
    c.spacing = stockSpacing(surface);
    return c;
}

std::optional<double> Ceiling::ceiling(Vec2 p, double within) const {
    const double R = within + reach;
    const auto n = static_cast<std::int64_t>(std::ceil(R / spacing));
    if (n < 0) return std::nullopt;
    // The small margin keeps samples on the rim from being lost to rounding.
    const double r2 = R * R + 1e-9;
    const auto insideBoundary = [&](Vec2 q) {
        int count = 0;
        for (std::size_t k = 0; k < boundary.size(); ++k) {
            const auto& loop = boundary[k];
            const Rect2& b = boxes[k];
            if (loop.size() < 3 || q.x < b.minX || q.x > b.maxX || q.y < b.minY || q.y > b.maxY) continue;
            bool in = false;
            for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
                const Vec2 a = loop[j], e = loop[i];
                // Comparing both ends with the same strict test counts a shared corner once and
                // skips level edges, so the division never meets a zero height.
                if ((q.y < a.y) != (q.y < e.y) && q.x < (e.x - a.x) * (q.y - a.y) / (e.y - a.y) + a.x) in = !in;
            }
            if (in) ++count;
        }
        // Even-odd across the loops: a point in an outline and in a hole inside it counts 2 and is
        // outside.
        return count % 2 == 1;
    };
    // One slot per row: the row's highest top, or a mark that the stock there cannot be told.
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    const double none = -std::numeric_limits<double>::infinity();
    std::vector<double> rows(static_cast<std::size_t>(2 * n + 1), none);
    const auto context = GenerationContext::current();
    // Each row writes its own slot and nothing else shared, so the workers need no lock.
    relief::parallelFor(context->budget().parallelWorkers, 2 * n + 1, [&](std::int64_t k) {
        const std::int64_t i = k - n;
        const double dy = static_cast<double>(i) * spacing;
        double best = none;
        for (std::int64_t j = -n; j <= n; ++j) {
            const double dx = static_cast<double>(j) * spacing;
            if (dx * dx + dy * dy > r2) continue;
            const Vec2 q{p.x + dx, p.y + dy};
            if (!boundary.empty() && !insideBoundary(q)) {
                rows[static_cast<std::size_t>(k)] = unknown;
                return;
            }
            double h;
            // The model's surface comes first; the cleared floor applies just where the surface
            // has no height and the point is on the board.
            if (const auto z = surface->z(q)) {
                h = *z + modelOffset;
            } else if (floor && q.x >= board.minX && q.x <= board.maxX && q.y >= board.minY && q.y <= board.maxY) {
                h = *floor;
            } else {
                rows[static_cast<std::size_t>(k)] = unknown;
                return;
            }
            best = std::max(best, h);
        }
        rows[static_cast<std::size_t>(k)] = best;
    });
    double top = none;
    for (double r : rows) {
        // The mark must be tested before the maximum, because std::max(top, NaN) would keep top
        // and hide the unknown row.
        if (std::isnan(r)) return std::nullopt;
        top = std::max(top, r);
    }
    if (top == none) return std::nullopt;
    // A top of -3 with a rise of 0.2 gives -2.75; -0.1 with the same rise would reach 0.15 and is
    // held at 0.
    return std::min(top + rise + 0.05, 0.0);
}

} // namespace quarn::ReliefStock
