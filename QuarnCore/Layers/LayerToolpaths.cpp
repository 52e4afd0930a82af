/*
 * Makes and updates toolpaths from a project's layers: router toolpaths that cut to the layer's
 * depth, and laser toolpaths that run with the layer's laser settings. Both makers take the layers
 * one at a time, look for a toolpath made from the layer before, update it in place or append a
 * new one, and collect ids and notes in a report. A toolpath is tied to its layer by layerID
 * together with fromLayer; one without the flag is passed over, except for the name match in
 * layerPresetIndex. When depths drive the laser, they are first written into the layers' settings,
 * which the laser maker then reads. The cut order is settled last, when the toolpaths are in the
 * list.
 */
#include "QuarnCore/Layers/LayerToolpaths.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "QuarnCore/Project/LaserDepthOptions.h"
#include "QuarnCore/Layers/LayerDepthRow.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::LayerToolpaths {

// Names are compared in folded form, but the answer keeps the casing asked for: with "Pocket" and
// "pocket 2" present, "Pocket" gives "Pocket 3".
std::string uniqueToolpathName(const Project& project, const std::string& wanted) {
    std::unordered_set<std::string> taken;
    for (const ToolpathSpec& s : *project.toolpaths) taken.insert(LayerMembership::lowercased(s.name));
    const std::string lower = LayerMembership::lowercased(wanted);
    if (!taken.count(lower)) return wanted;
    // Bounded by the number of toolpaths: at most that many suffixes are taken.
    for (std::size_t n = 2;; ++n)
        if (!taken.count(fmt::format("{} {}", lower, n))) return fmt::format("{} {}", wanted, n);
}

// Compares the stored layer id only, so a toolpath that is on the layer merely through its paths
// is not found. The first match in list order wins, and the index holds until the list is changed.
std::optional<std::size_t> routerLayerToolpathIndex(const Project& project, const Uuid& layerID,
                                                    const ToolpathKind& kind) {
    const auto& list = *project.toolpaths;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ToolpathSpec& s = list[i];
        if (s.layerID == layerID && s.fromLayer && s.kind == kind && !s.tool.isLaser()) return i;
    }
    return std::nullopt;
}

// Two passes, so that a toolpath flagged as made from the layer wins over an earlier one that only
// shares the layer's name.
std::optional<std::size_t> layerPresetIndex(const Project& project, const Layer& layer, const ToolpathKind& kind) {
    const auto& list = *project.toolpaths;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].layerID == layer.id && list[i].kind == kind && list[i].fromLayer) return i;
    const std::string name = LayerMembership::lowercased(layer.name);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].layerID == layer.id && list[i].kind == kind && LayerMembership::lowercased(list[i].name) == name)
            return i;
    return std::nullopt;
}

namespace {

constexpr double depthTolerance = 1e-9;  // mm: depths and thicknesses that agree
constexpr double throughTolerance = 1e-6; // mm: a cut that reaches the bottom

// Leaves the quotation open: the text each caller appends begins with the closing mark.
std::string quoted(const Layer& l) { return "“" + l.name; }

// A layer toolpath takes its layer's name unless another toolpath already has it.
void followLayerName(const Project& project, ToolpathSpec& spec, const std::string& layerName) {
    if (spec.name == layerName) return;
    const std::string wanted = LayerMembership::lowercased(layerName);
    // The toolpath's own entry is skipped by id, so a change of case alone, "cut" to "Cut", goes
    // through. When another toolpath has the name, the old name stays and no number is added.
    for (const ToolpathSpec& other : *project.toolpaths)
        if (other.id != spec.id && LayerMembership::lowercased(other.name) == wanted) return;
    spec.name = layerName;
}

// Why a locked layer's toolpath was left alone.
std::string lockedNote(const Layer& layer, bool hasToolpath) {
    return quoted(layer) + (hasToolpath ? "” is locked: its toolpath wasn't updated." : "” is locked: no toolpath was made.");
}

// Finds a toolpath that an earlier run made from the layer as another kind, so that a note can
// name it. The pointer leads into the project's list, so callers finish with it before they
// append.
const ToolpathSpec* otherLayerToolpath(const Project& project, const Uuid& layerID, const ToolpathKind& kind,
                                       bool laser) {
    for (const ToolpathSpec& s : *project.toolpaths)
        if (s.layerID == layerID && s.fromLayer && s.tool.isLaser() == laser && s.kind != kind) return &s;
    return nullptr;
}

// The layer's power and speed replace those of the one laser the run is given,
// so that laser's name ("Laser Engrave") would not say what a cutting layer's
// toolpath does: the toolpath's copy takes its strategy's name. A laser the
// user chose for a toolpath keeps its name.
void nameLaserForStrategy(ToolpathSpec& spec, const Tool& given, const ToolpathStrategy& strategy) {
    if (spec.tool.isLaser() && spec.tool.id == given.id) spec.tool.name = strategy.label();
}

// Callers edit a copy and pass it here. An equal spec is neither written nor reported, so a
// repeated run without changes leaves the list alone and reports no updates.
void store(Project& project, std::size_t index, const ToolpathSpec& spec, LayerToolpathsReport& report) {
    if ((*project.toolpaths)[index] == spec) return;
    project.toolpaths.mutate()[index] = spec;
    report.updated.push_back(spec.id);
}

constexpr std::string_view shallowToDeepNote = "The cut order now goes shallow to deep. Cut Order… shows it.";

} // namespace

// A layer is refused for the first reason that applies, in this order: output off, no vectors, too
// deep, locked. It gets one note for that, and the run goes on with the next layer.
LayerToolpathsReport routerToolpathsFromLayers(Project& project, const ToolpathKind& kind, const Tool& tool,
                                               const std::set<Uuid>& layerIDs, const std::set<Uuid>& allowTooDeep,
                                               const ToolpathRegistry& registry) {
    LayerToolpathsReport report;
    const auto strategy = registry.strategy(kind);
    if (!strategy) {
        report.notes.push_back("No " + kind.rawValue + " toolpath is installed.");
        return report;
    }
    // Ids in layerIDs that name no layer drop out here without a note.
    std::vector<Layer> chosen;
    for (const Layer& l : *project.layers)
        if (layerIDs.count(l.id)) chosen.push_back(l);

    const Units units = project.job.units;
    const std::string unitWord = units == Units::inches ? "in" : "mm";
    const double thickness = project.job.thickness;
    const bool profile = kind.rawValue == "profile";
    std::vector<Uuid> ordering;
    for (const auto& [layer, depth] : project.layersByDepth(chosen)) {
        if (!layer.output) {
            report.notes.push_back(quoted(layer) + "” has its output off.");
            continue;
        }
        const std::vector<Uuid> pathIDs = project.pathIDsOnLayer(layer.id);
        if (pathIDs.empty()) {
            report.notes.push_back(quoted(layer) + "” has no vectors.");
            continue;
        }
        // The tolerance absorbs rounding when a layer is meant to cut exactly through: in 18 mm
        // material 18.0000000001 passes, while 18.1 needs the layer's id in allowTooDeep.
        if (depth > thickness + depthTolerance && !allowTooDeep.count(layer.id)) {
            report.notes.push_back(quoted(layer) + "” goes deeper than the material (" + units.trimmed(depth) + " " +
                                   unitWord + " in " + units.trimmed(thickness) + " " + unitWord +
                                   "), so it wasn't made.");
            continue;
        }
        // Looked up before the lock is tested because the wording of the locked note depends on
        // whether a toolpath exists.
        const auto index = routerLayerToolpathIndex(project, layer.id, kind);
        if (layer.locked) {
            report.notes.push_back(lockedNote(layer, index.has_value()));
            continue;
        }
        if (index) {
            ToolpathSpec s = (*project.toolpaths)[*index];
            followLayerName(project, s, layer.name);
            s.pathIDs = pathIDs;
            s.cutDepth = depth;
            // A start at or below the new depth would leave nothing to cut, so it goes back to the
            // surface: with a depth of 3, a start of 5 becomes 0 and a start of 2 stays.
            if (s.startDepth >= depth) s.startDepth = 0;
            if (s.tool.id != tool.id) s.tool = tool; // the same bit keeps the edits made to it
            store(project, *index, s, report);
            // Added even when store found nothing to change, since an unchanged toolpath still
            // takes part in the cut order.
            ordering.push_back(s.id);
            continue;
        }
        // Toolpaths made earlier in this run are already in the project, so two layers with the
        // same name get different toolpath names.
        ToolpathSpec s = strategy->defaultSpec(uniqueToolpathName(project, layer.name), tool, pathIDs, project.job);
        s.startDepth = 0;
        s.cutDepth = depth;
        if (profile) {
            s.side = ProfileSide::on;
            // Tabs hold a part that is cut free, so a cut that stops short of the bottom has no
            // use for them. In 18 mm material a depth of 10 switches them off, while 17.9999999
            // counts as through and keeps what defaultSpec set.
            if (depth < thickness - throughTolerance) s.tabs.enabled = false;
            else report.notes.push_back(quoted(layer) + "” cuts through: tabs left on.");
        }
        // The next run finds this toolpath by both fields together; without either it would append
        // a second one.
        s.layerID = layer.id;
        s.fromLayer = true;
        if (const ToolpathSpec* other = otherLayerToolpath(project, layer.id, kind, false))
            report.notes.push_back("Made a new " + strategy->label() + " for " + quoted(layer) + "”. “" +
                                   other->name + "” stays as it was; delete it if you no longer need it.");
        project.toolpaths.mutate().push_back(s);
        report.created.push_back(s.id);
        ordering.push_back(s.id);
    }
    // Runs after the loop because it needs the new toolpaths in the list. The note appears only
    // when the order really changed.
    if (!project.orderShallowToDeep(ordering).empty()) report.notes.emplace_back(shallowToDeepNote);
    return report;
}

// Carries a layer's depth over to the router toolpaths already made from it and answers the ids it
// changed. Nothing changes when the layer is unknown or locked, has no depth, or goes deeper than
// the material.
std::vector<Uuid> applyLayerDepth(Project& project, const Uuid& layerID) {
    const Layer* layer = project.layer(layerID);
    if (!layer || layer->locked) return {};
    const auto depth = layer->effectiveDepth(project.job.units);
    if (!depth || *depth > project.job.thickness + depthTolerance) return {};
    std::vector<Uuid> changed;
    for (std::size_t i = 0; i < project.toolpaths->size(); ++i) {
        const ToolpathSpec& s = (*project.toolpaths)[i];
        const bool follows = std::find(routerLayerKinds.begin(), routerLayerKinds.end(), s.kind) != routerLayerKinds.end();
        // The comparison is a negated greater-than so that a difference that is not a number also
        // counts as no change and the toolpath is skipped.
        if (s.layerID != layerID || !s.fromLayer || s.tool.isLaser() || !follows ||
            !(std::abs(s.cutDepth - *depth) > depthTolerance))
            continue;
        // Requested only for a toolpath that does change. From here on w is used and not s,
        // because mutate may hand out a different list than the one s refers to.
        ToolpathSpec& w = project.toolpaths.mutate()[i];
        w.cutDepth = *depth;
        if (*depth <= w.startDepth) w.startDepth = 0;
        changed.push_back(w.id);
    }
    return changed;
}

// Covers the layers that have laser settings and their output on; others are passed over without a
// note. The mode in the settings decides the toolpath kind, so a layer whose mode changed no
// longer matches its flagged toolpath of the old kind.
LayerToolpathsReport toolpathsFromLayers(Project& project, const Tool& tool, const ToolpathRegistry& registry) {
    LayerToolpathsReport report;
    // A copy, so the references used in the loop do not depend on the project's own list while the
    // project is being edited.
    const std::vector<Layer> layers = *project.layers;
    for (const Layer& layer : layers) {
        if (!layer.laser || !layer.output) continue;
        const auto mode = layer.laser->mode;
        std::vector<Uuid> pathIDs = project.pathIDsOnLayer(layer.id);
        if (mode == LayerLaserSettings::Mode::image) {
            // In image mode vectors without a picture are left out of the toolpath, and a layer
            // that has nothing else gets a note of its own.
            std::erase_if(pathIDs, [&](const Uuid& id) { return !project.image(id); });
            if (pathIDs.empty()) {
                report.notes.push_back(quoted(layer) + "” has no picture frames.");
                continue;
            }
        } else if (pathIDs.empty()) {
            report.notes.push_back(quoted(layer) + "” has no vectors.");
            continue;
        }
        const std::string label(LayerLaserSettings::label(mode));
        const auto strategy = registry.strategy(ToolpathKind(std::string(LayerLaserSettings::kind(mode))));
        if (!strategy) {
            report.notes.push_back(quoted(layer) + "”: no " + label + " toolpath is installed.");
            continue;
        }
        const ToolpathKind kind = strategy->kind();
        const auto index = layerPresetIndex(project, layer, kind);
        if (layer.locked) {
            report.notes.push_back(lockedNote(layer, index.has_value()));
            continue;
        }
        if (index) {
            // Unlike the router run, this one does not put the given tool into an existing
            // toolpath. Here it serves only to tell, by id, whether the toolpath still uses the
            // run's laser and should be renamed.
            ToolpathSpec s = (*project.toolpaths)[*index];
            followLayerName(project, s, layer.name);
            s.pathIDs = pathIDs;
            s.fromLayer = true; // adopts a toolpath found by its name
            layer.laser->apply(s, strategy->parameters());
            nameLaserForStrategy(s, tool, *strategy);
            store(project, *index, s, report);
            continue;
        }
        ToolpathSpec s = strategy->defaultSpec(uniqueToolpathName(project, layer.name), tool, pathIDs, project.job);
        s.layerID = layer.id;
        s.fromLayer = true;
        layer.laser->apply(s, strategy->parameters());
        nameLaserForStrategy(s, tool, *strategy);
        if (const ToolpathSpec* other = otherLayerToolpath(project, layer.id, kind, true))
            report.notes.push_back(quoted(layer) + "” is now " + label + ": made a new toolpath for it. “" +
                                   other->name + "” keeps its type; delete it if you no longer need it.");
        project.toolpaths.mutate().push_back(s);
        report.created.push_back(s.id);
    }
    return report;
}

// Writes depth into the layers as laser settings: the darker mode varies the power at one pass,
// the other varies the passes at the base power. A layer's mode and zStep survive, and a layer
// without settings starts as fill with a zStep of 0. Answers the ids of the layers written.
std::vector<Uuid> applyLayerDepthsToLaser(Project& project, const Tool& tool, const LaserDepthOptions& options) {
    std::vector<Layer> open;
    for (const Layer& l : *project.layers)
        if (l.output && !l.locked) open.push_back(l);
    const auto rows = project.layersByDepth(open);
    // Relies on the rows being sorted with the deepest last. The test ensures that the scaling
    // below gets a positive deepest depth; otherwise no layer is touched.
    if (rows.empty() || !(rows.back().depth > 0)) return {};
    const double deepest = rows.back().depth;
    const double basePower = tool.laserPower > 0 ? tool.laserPower : defaultLaserPower;
    const double speed = tool.feedRate > 0 ? tool.feedRate : defaultLaserSpeed;

    std::vector<Uuid> written;
    for (const auto& [row, depth] : rows) {
        // The rows are used for their ids and depths; the settings must go into the project's own
        // layer, which is therefore looked up again by id.
        auto& layers = project.layers.mutate();
        // Through a plain reference: clang before 16 cannot capture a structured binding.
        const auto& rowID = row.id;
        const auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == rowID; });
        if (it == layers.end()) continue;
        double power = basePower;
        std::int64_t passes = 1;
        if (options.mode == LaserDepthMode::darker) power = LaserDepthOptions::power(depth, deepest, basePower);
        else passes = LaserDepthOptions::passesFor(depth, deepest, options.passes);
        const auto old = it->laser;
        // The pass count is 64 bits wide and is capped before it is narrowed to int, where a
        // larger value would not fit.
        it->laser = LayerLaserSettings(old ? old->mode : LayerLaserSettings::Mode::fill, power, speed,
                                       static_cast<int>(std::min<std::int64_t>(passes, INT32_MAX)),
                                       old ? old->zStep : 0);
        written.push_back(it->id);
    }
    return written;
}

// The order of steps matters: toolpathsFromLayers reads the settings that applyLayerDepthsToLaser
// writes, so layers that had none before get toolpaths in the same run. Without depths the layers'
// settings are used as they stand.
LayerToolpathsReport toolpathsFromLayers(Project& project, const Tool& tool,
                                         const std::optional<LaserDepthOptions>& depths,
                                         const ToolpathRegistry& registry) {
    if (!depths) return toolpathsFromLayers(project, tool, registry);
    const std::vector<Uuid> layerIDs = applyLayerDepthsToLaser(project, tool, *depths);
    LayerToolpathsReport report = toolpathsFromLayers(project, tool, registry);

    std::vector<Uuid> ordering;
    // The toolpaths are looked up again and not taken from the report, because one that came out
    // unchanged is in neither list but still has its place in the order. A layer for which no
    // toolpath was made simply drops out.
    for (const Uuid& id : layerIDs) {
        const Layer* layer = project.layer(id);
        if (!layer || !layer->laser) continue;
        const auto strategy = registry.strategy(ToolpathKind(std::string(LayerLaserSettings::kind(layer->laser->mode))));
        if (!strategy) continue;
        if (const auto index = layerPresetIndex(project, *layer, strategy->kind()))
            ordering.push_back((*project.toolpaths)[*index].id);
    }
    const std::vector<Uuid> changed = project.orderShallowToDeep(ordering);
    if (changed.empty()) return report;
    // A new place in the cut order counts as an update, but a toolpath already listed as created
    // or updated is not listed twice.
    for (const Uuid& id : changed) {
        const auto listed = [&](const std::vector<Uuid>& ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        if (!listed(report.created) && !listed(report.updated)) report.updated.push_back(id);
    }
    report.notes.emplace_back(shallowToDeepNote);
    return report;
}

} // namespace quarn::LayerToolpaths
