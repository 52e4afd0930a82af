/*
 * Keeps a clearance toolpath tied to its parent through the parent's id, stored as text in the
 * clearance's own parameters. The parent holds no record of the link, so finding its clearances
 * means scanning the project's list. make builds a linked clearance but adds it to no project.
 * sync brings the copied paths and board file up to date, so edits to a parent reach its
 * clearance's stored copies only once sync has run.
 */
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"

#include <algorithm>

#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

bool isClearance(const ToolpathSpec& s) { return s.kind.rawValue == AreaClearanceStrategy::kindID; }

std::optional<std::size_t> firstWithID(const std::vector<ToolpathSpec>& list, const Uuid& id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return std::nullopt;
}

} // namespace

std::optional<Uuid> AreaClearanceStrategy::parentID(const ToolpathSpec& spec) {
    if (!isClearance(spec)) return std::nullopt;
    const auto value = spec.parameters.get(parentKey);
    if (!value) return std::nullopt;
    const auto text = value->stringValue();
    if (!text) return std::nullopt;
    return Uuid::parse(*text);
}

std::optional<ToolpathSpec> AreaClearanceStrategy::parent(const ToolpathSpec& spec, const Project& project) {
    const auto id = parentID(spec);
    if (!id) return std::nullopt;
    const auto& list = project.toolpaths.get();
    if (const auto i = firstWithID(list, *id)) return list[*i];
    return std::nullopt;
}

std::optional<ToolpathSpec> AreaClearanceStrategy::companion(const Uuid& id, const Project& project) {
    // parentID is empty for a toolpath that is no clearance, and an empty result equals no id, so
    // such toolpaths can't match.
    for (const auto& s : project.toolpaths.get())
        if (parentID(s) == id) return s;
    return std::nullopt;
}

double AreaClearanceStrategy::clearanceRadius(const Uuid& id, const Project& project) {
    const auto c = companion(id, project);
    return c ? c->tool.diameter * 0.5 : 0.0;
}

std::vector<Uuid> AreaClearanceStrategy::links(const ToolpathSpec& spec, const Project& project) {
    // A clearance links to its parent alone, and the id is returned without checking that the
    // parent is still in the project. A parent links to all its clearances, not just the one
    // companion finds.
    if (const auto id = parentID(spec)) return {*id};
    std::vector<Uuid> out;
    for (const auto& s : project.toolpaths.get())
        if (parentID(s) == spec.id) out.push_back(s.id);
    return out;
}

ToolpathSpec AreaClearanceStrategy::make(const ToolpathSpec& parent, const Tool& tool, std::optional<std::string> board) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = parent.name + " clearance";
    s.kind = ToolpathKind{kindID};
    s.tool = tool;
    s.pathIDs = parent.pathIDs;
    // The depths stay 0 because generate and passDepths read them from the parent.
    s.startDepth = 0;
    s.cutDepth = 0;
    s.side = ProfileSide::outside;
    s.direction = parent.direction;
    s.tabs = TabSettings{false, 4, 6.35, 3.175};
    s.peckDepth = 0;
    s.vStepover = 0.15;
    s.exportEnabled = true;
    s.visible = true;
    s.parameters.set(parentKey, parent.id.string());
    s.parameters.set(boardKey, board.value_or(std::string{}));
    s.layerID = std::nullopt;
    s.fromLayer = false;
    s.priority = std::nullopt;
    return s;
}

void AreaClearanceStrategy::sync(Project& project, const ExportFile& exportFile) {
    // The ids are gathered first because the loop below erases and moves entries. Each position is
    // then looked up afresh, since an earlier turn may have shifted it.
    std::vector<Uuid> clearances;
    for (const auto& s : project.toolpaths.get())
        if (isClearance(s)) clearances.push_back(s.id);

    for (const Uuid& id : clearances) {
        const auto& list = project.toolpaths.get();
        const auto at = firstWithID(list, id);
        if (!at) continue; // already removed with an earlier duplicate
        // This is a copy of the parent, so it stays usable while the list is edited below.
        const auto par = parent(list[*at], project);
        if (!par || !supportedKinds.contains(par->kind.rawValue)) {
            auto& edit = project.toolpaths.mutate();
            std::erase_if(edit, [&](const ToolpathSpec& s) { return s.id == id; });
            continue;
        }
        auto& edit = project.toolpaths.mutate();
        ToolpathSpec& clearance = edit[*at];
        clearance.pathIDs = par->pathIDs;
        clearance.parameters.set(boardKey, (exportFile ? exportFile(*par) : std::nullopt).value_or(std::string{}));

        const auto parentAt = firstWithID(edit, par->id);
        // Taking out the later entry leaves the parent's index valid for the insert: parent,
        // other, clearance becomes clearance, parent, other. A clearance already ahead of its
        // parent stays where it is, even with others between them.
        if (parentAt && *parentAt < *at) {
            ToolpathSpec moved = std::move(edit[*at]);
            edit.erase(edit.begin() + static_cast<std::ptrdiff_t>(*at));
            edit.insert(edit.begin() + static_cast<std::ptrdiff_t>(*parentAt), std::move(moved));
        }
    }
}

bool AreaClearanceStrategy::followsPassCount(const ToolpathSpec& parent) { return parent.kind.rawValue == "pocket"; }

// Must agree with passDepths, which counts V-carve and inlay passes from 0.
double AreaClearanceStrategy::passStart(const ToolpathSpec& parent) {
    return parent.kind.rawValue == "pocket" ? parent.startDepth : 0.0;
}

} // namespace quarn
