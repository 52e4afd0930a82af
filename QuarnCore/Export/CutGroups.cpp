/*
 * Decides which toolpaths are cut, in what order, and which ones go out together. Toolpaths are
 * first filtered by layer output and machine kind, then group() sorts and gathers them. Export,
 * the cutting sequence and the order numbers all go through group(), so they agree on the order.
 * Export also demands a calculated result, while the sequence and the hasOutput checks do not.
 */
#include "QuarnCore/Export/CutGroups.h"

#include <algorithm>

#include "QuarnCore/Layers/ToolpathLayers.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ClearedFloor.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

MachineKind ExportContext::machine(const ToolpathSpec& spec) const {
    const auto strategy = registry.strategy(spec.kind);
    // A kind without a registered strategy counts as router work, so it is still listed under one
    // machine.
    return strategy ? strategy->machine() : MachineKind::router;
}

bool ExportContext::isOutput(const ToolpathSpec& spec) const { return ToolpathLayers::isOutput(project, spec); }

ToolpathReadiness ExportContext::readiness(MachineKind kind) const {
    std::set<Uuid> calculated;
    // The end hint only saves time when ids arrive in ascending order; the resulting set is the
    // same in any order.
    for (const auto& entry : results) calculated.insert(calculated.end(), entry.first);
    return ToolpathReadiness::classify(project, kind, [this](const ToolpathSpec& s) { return machine(s); }, calculated,
                                       computing, failed, {});
}

namespace CutGroups {

std::vector<CutGroup> group(const std::vector<ToolpathSpec>& specs, MachineKind machine, const Project& project,
                            const ToolpathRegistry& registry) {
    // Sorting comes first because the grouping below depends on which toolpath precedes which.
    const auto ordered = machine == MachineKind::laser ? project.cutOrder(specs) : project.routerCutOrder(specs);
    std::vector<CutGroup> groups;
    for (const ToolpathSpec& spec : ordered) {
        const auto strategy = registry.strategy(spec.kind);
        const std::optional<std::string> file = strategy ? strategy->exportFile(spec) : std::nullopt;
        CutGroup* into = nullptr;
        if (machine == MachineKind::laser) {
            // Laser work joins the group of its file wherever that stands, even with a different
            // setting; the group's tool stays that of its first toolpath.
            const auto g = std::find_if(groups.begin(), groups.end(), [&](const CutGroup& c) { return c.file == file; });
            if (g != groups.end()) into = &*g;
        } else {
            // Searching from the back finds the latest group of the same file, and only that one
            // may be joined. Unnamed work with bits A, B, A makes three groups, since reusing the
            // first would cut the last toolpath before B. A group of another file in between does
            // not split a run.
            const auto g =
                std::find_if(groups.rbegin(), groups.rend(), [&](const CutGroup& c) { return c.file == file; });
            if (g != groups.rend() && ClearedFloor::sameBit(g->tool, spec.tool)) into = &*g;
        }
        // Growing the vector can move its groups, so the pointer is taken afresh for each toolpath
        // and used before the next growth.
        if (!into) into = &groups.emplace_back(CutGroup{spec.tool, file, {}});
        into->specs.push_back(spec);
    }
    // The partition must be stable: unnamed groups move to the front, but the cutting order within
    // each part is kept.
    std::stable_partition(groups.begin(), groups.end(), [](const CutGroup& g) { return !g.file; });
    return groups;
}

std::vector<CutGroup> outputGroups(const ExportContext& context, const PostProcessor& post) {
    const MachineKind kind = post.machine();
    std::vector<ToolpathSpec> kept;
    // Requiring a result here is what lets exportGroups look each one up with at() without
    // throwing.
    for (const ToolpathSpec& s : *context.project.toolpaths)
        if (context.isOutput(s) && context.machine(s) == kind && context.results.count(s.id)) kept.push_back(s);
    return group(kept, kind, context.project, context.registry);
}

std::vector<ExportGroup> exportGroups(const ExportContext& context, const PostProcessor& post) {
    std::vector<ExportGroup> out;
    for (CutGroup& g : outputGroups(context, post)) {
        ExportGroup e{std::move(g.tool), std::move(g.file), {}};
        for (ToolpathSpec& s : g.specs) {
            // The result is looked up before the toolpath is moved from, because the lookup needs
            // its id.
            const ToolpathResult& r = context.results.at(s.id);
            e.items.push_back(PostToolpath{std::move(s), r});
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ToolpathSpec> cutSequence(const ExportContext& context, MachineKind machine, const Project& project) {
    std::vector<ToolpathSpec> kept;
    // Selection and order follow the project argument, which may differ from the context's own;
    // machine kinds and strategies still come from the context.
    for (const ToolpathSpec& s : *project.toolpaths)
        if (ToolpathLayers::isOutput(project, s) && context.machine(s) == machine) kept.push_back(s);
    std::vector<ToolpathSpec> out;
    // Flattening the groups keeps their order, so toolpaths with a file name of their own come
    // after the unnamed ones.
    for (CutGroup& g : group(kept, machine, project, context.registry))
        for (ToolpathSpec& s : g.specs) out.push_back(std::move(s));
    return out;
}

std::map<Uuid, std::int64_t> cutOrderNumbers(const ExportContext& context) {
    std::map<Uuid, std::int64_t> out;
    for (MachineKind kind : {MachineKind::router, MachineKind::laser}) {
        // Counting restarts for each machine kind: three router and two laser toolpaths get 1, 2,
        // 3 and 1, 2. A toolpath that is not output has no entry.
        std::int64_t n = 0;
        for (const ToolpathSpec& s : cutSequence(context, kind, context.project)) out[s.id] = ++n;
    }
    return out;
}

bool hasOutput(const ExportContext& context, MachineKind machine) {
    const auto& specs = *context.project.toolpaths;
    // Results are not consulted, so this can be true while exportGroups is still empty.
    return std::any_of(specs.begin(), specs.end(),
                       [&](const ToolpathSpec& s) { return context.isOutput(s) && context.machine(s) == machine; });
}

bool hasOutputForOtherThan(const ExportContext& context, MachineKind machine) {
    const auto& specs = *context.project.toolpaths;
    return std::any_of(specs.begin(), specs.end(),
                       [&](const ToolpathSpec& s) { return context.isOutput(s) && context.machine(s) != machine; });
}

std::vector<Tool> jobBits(const ExportContext& context) {
    std::vector<Tool> out;
    const auto add = [&](const Tool& t) {
        if (t.isLaser()) return;
        if (std::none_of(out.begin(), out.end(), [&](const Tool& o) { return o.id == t.id; })) out.push_back(t);
    };
    // The project's tools are added first, so its version of a bit wins over a library tool with
    // the same id.
    for (const ToolpathSpec& s : *context.project.toolpaths) add(s.tool);
    for (const Tool& t : context.libraryTools) add(t);
    return out;
}

} // namespace CutGroups

} // namespace quarn
