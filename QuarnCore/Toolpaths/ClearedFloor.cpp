/*
 * Works out which toolpaths start on a board that an earlier roughing has already lowered, and how
 * deep that floor lies. runOrder picks the router toolpaths and puts them in cutting order,
 * clearDepth judges each one, and floors walks the order carrying the deepest floor so far. The
 * result depends on that order, so a list passed to floors must already be in it.
 */
#include "QuarnCore/Toolpaths/ClearedFloor.h"

#include <algorithm>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::ClearedFloor {

namespace {

const ToolpathKind roughing("3d-rough");

// Stored values first, else the roughing strategy's declared defaults.
bool clearsBoard(const ToolpathSpec& spec, const ToolpathRegistry& registry) {
    if (spec.kind != roughing) return false;
    std::string around;
    if (auto v = spec.parameters.get("clearAround"); v && v->isString()) around = *v->stringValue();
    else if (auto strategy = registry.strategy(roughing))
        if (auto d = strategy->parameter("clearAround"); d && d->defaultValue.isString())
            around = *d->defaultValue.stringValue();
    return around == "board";
}

// A stored value that is no number falls through to the default. A result of 0 makes clearDepth
// measure the models instead.
double backgroundDepth(const ToolpathSpec& spec, const ToolpathRegistry& registry) {
    if (auto v = spec.parameters.get("backgroundDepth"); v && v->doubleValue()) return *v->doubleValue();
    if (auto strategy = registry.strategy(roughing))
        if (auto d = strategy->parameter("backgroundDepth"); d && d->defaultValue.doubleValue())
            return *d->defaultValue.doubleValue();
    return 0;
}

} // namespace

std::vector<ToolpathSpec> runOrder(const Project& project, const ToolpathRegistry& registry) {
    std::vector<ToolpathSpec> router;
    for (const ToolpathSpec& s : *project.toolpaths) {
        if (s.tool.type == ToolType::laser) continue;
        // A toolpath of an unregistered kind stays in unless its tool is a laser.
        if (auto strategy = registry.strategy(s.kind); strategy && strategy->machine() == MachineKind::laser) continue;
        router.push_back(s);
    }
    return project.routerCutOrder(router);
}

std::optional<double> clearDepth(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry) {
    if (!clearsBoard(spec, registry)) return std::nullopt;
    const double background = backgroundDepth(spec, registry);
    if (background > 0) return background;
    // At the model's base: the deepest model under the toolpath, emboss included.
    std::optional<double> deepest;
    // Ids that name no model are skipped. Models of depth 10 with a 2 mm emboss and depth 8 with
    // none give 12.
    for (const Uuid& id : spec.pathIDs)
        if (const auto m = project.model(id)) {
            const double d = std::max(m->depth, 0.0) + m->embossHeight();
            deepest = deepest ? std::max(*deepest, d) : d;
        }
    if (!deepest || !(*deepest > 0)) return std::nullopt;
    return deepest;
}

std::unordered_map<Uuid, double> floors(const std::vector<ToolpathSpec>& order, const Project& project,
                                        const ToolpathRegistry& registry) {
    std::unordered_map<Uuid, double> out;
    std::optional<double> floorSoFar;
    bool changed = false;
    const Tool* previous = nullptr;
    for (const ToolpathSpec& s : order) {
        // Once the bit has changed after a clearing, changed stays true, so going back to the
        // first bit still gets an entry. If bit A clears to 5 and the order goes on A, B, A, the
        // second A toolpath gets none and the last two get 5.
        if (floorSoFar && (changed || !previous || !sameBit(s.tool, *previous))) {
            out[s.id] = *floorSoFar;
            changed = true;
        }
        // Updated after the lookup above, so a clearing never meets its own floor. A later,
        // shallower clearing can't raise the floor.
        if (const auto d = clearDepth(s, project, registry)) floorSoFar = floorSoFar ? std::max(*floorSoFar, *d) : *d;
        previous = &s.tool;
    }
    return out;
}

std::unordered_map<Uuid, double> floors(const Project& project, const ToolpathRegistry& registry) {
    return floors(runOrder(project, registry), project, registry);
}

// Each call works through the whole run order again; use floors when asking about many toolpaths.
std::optional<double> floor(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry) {
    const auto all = floors(project, registry);
    if (const auto it = all.find(spec.id); it != all.end()) return it->second;
    return std::nullopt;
}

// Two copies of one bit that differ in a setting such as stepdown count as a bit change in floors.
bool sameBit(const Tool& a, const Tool& b) { return a.id == b.id && a == b; }

} // namespace quarn::ClearedFloor
