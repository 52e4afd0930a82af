// The single edit entry, the change observer, and undo and redo.
#include <algorithm>
#include <unordered_set>

#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/CoordinateReach.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/ArrayLayoutCache.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

void AppModel::setProject(Project project) {
    Project previous = std::move(project_);
    project_ = std::move(project);
    projectWritten(previous);
}

namespace {

// Project::arrayCopyPathIDs in order, without building the set: after most
// edits it is the set the model holds already.
std::vector<Uuid> sortedArrayCopyPathIDs(const Project& project) {
    std::vector<Uuid> ids;
    if (project.arrays->empty()) return ids;
    std::unordered_set<Uuid> groups;
    for (const PathArray& a : *project.arrays) groups.insert(a.copyGroupIDs().begin(), a.copyGroupIDs().end());
    if (groups.empty()) return ids;
    for (const VectorPath& p : *project.paths)
        if (p.groupID && groups.contains(*p.groupID)) ids.push_back(p.id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

void AppModel::projectWritten(const Project& previous) {
    if (project_ == previous) return;
    Change change = Topic::Project;
    if (!dirty_) change |= Topic::Dirty;
    dirty_ = true;
    const std::vector<Uuid> copies = sortedArrayCopyPathIDs(project_);
    if (!std::equal(copies.begin(), copies.end(), arrayCopyPathIDs_.begin(), arrayCopyPathIDs_.end())) {
        arrayCopyPathIDs_ = std::set<Uuid>(copies.begin(), copies.end());
        change |= Topic::Arrays;
    }
    notify(change);
}

void AppModel::setDirty(bool dirty) {
    if (dirty_ == dirty) return;
    dirty_ = dirty;
    notify(Topic::Dirty);
}

void AppModel::putNewVectorsOnActiveLayer(Project& edited, const Project& before) const {
    if (!activeLayerID_ || *activeLayerID_ == edited.firstLayerID() || !edited.layer(*activeLayerID_)) return;
    const bool anyWithoutLayer =
        std::any_of(edited.paths.begin(), edited.paths.end(), [](const VectorPath& p) { return !p.layerID; });
    if (!anyWithoutLayer) return;
    std::unordered_set<Uuid> earlier;
    earlier.reserve(before.paths.size());
    for (const VectorPath& p : before.paths) earlier.insert(p.id);
    const Uuid layer = *activeLayerID_;
    edited.paths.modifyEach([&](VectorPath& p) {
        if (p.layerID || earlier.contains(p.id)) return false;
        p.layerID = layer;
        return true;
    });
}

bool AppModel::regenerateArraysIn(Project& project, const TextFieldValues& values) {
    if (project.arrays->empty()) return false;
    arrayLayouts_->limit = std::max<std::size_t>(arrayLayoutMinimum,
                                                 2 * static_cast<std::size_t>(project.arrayVaryingCopyLayouts()));
    const Project::ArrayRenderer render =
        arrayRenderer_ ? arrayRenderer_(project) : project.barcodeArrayRenderer();
    return project.regenerateArrays(values, render);
}

// An edit that would put anything where the project reader refuses a file is
// refused whole, with an alert.
void AppModel::mutate(const std::string& label, const std::function<void(Project&)>& edit) {
    const Project before = project_;
    Project working = project_;
    edit(working);
    putNewVectorsOnActiveLayer(working, before);
    const TextFieldValues values = fieldValues(working);
    regenerateArraysIn(working, values);
    working.pruneTextBlocks();
    const ToolpathRegistry& registry = plugins_->toolpaths();
    AreaClearanceStrategy::sync(working, [&registry](const ToolpathSpec& spec) -> std::optional<std::string> {
        if (const auto strategy = registry.strategy(spec.kind)) return strategy->exportFile(spec);
        return std::nullopt;
    });
    if (working == before) return;
    if (const auto past = pastCoordinateLimit(working, &before)) {
        const ReachRefusal refusal = reachRefusal(*past);
        messages().setAlert(
            Messages::AlertMessage{Uuid::random(), refusal.title, refusal.message, std::nullopt});
        return;
    }

    working.appendChange(label, now());
    if (undoStack_.size() >= undoLimit) undoStack_.erase(undoStack_.begin());
    undoStack_.push_back(UndoEntry{label, before, {}});
    redoStack_.clear();
    setProject(std::move(working));
    notify(Topic::History);
    generation().invalidateStaleResults(before, true);
    scheduleFieldRefresh();
}

void AppModel::undo() { applyUndoEntry(true); }

void AppModel::redo() { applyUndoEntry(false); }

void AppModel::keepRunState(Project& restore) {
    // Ticks and notes belong to the machine work, not to the edit being undone.
    restore.runSheet = project_.runSheet;
    if (!restore.keepTextCounter(project_)) return;
    const TextFieldValues values = fieldValues(restore);
    regenerateArraysIn(restore, values);
}

void AppModel::applyUndoEntry(bool isUndo) {
    std::vector<UndoEntry>& source = isUndo ? undoStack_ : redoStack_;
    std::vector<UndoEntry>& target = isUndo ? redoStack_ : undoStack_;
    if (source.empty()) return;
    UndoEntry entry = std::move(source.back());
    source.pop_back();
    target.push_back(UndoEntry{entry.label, project_, entry.recalculate});

    const Project before = project_;
    Project restore = std::move(entry.project);
    // Undo never rolls the change log back.
    restore.changeLog = project_.changeLog;
    keepRunState(restore);
    restore.appendChange((isUndo ? "Undo " : "Redo ") + entry.label, now());
    setProject(std::move(restore));
    notify(Topic::History);

    // Paths the step brought back (a deletion undone, a drawing redone) become
    // the selection, so the user sees what returned; otherwise the selection
    // keeps what still exists.
    IDSet returned;
    {
        std::unordered_set<Uuid> earlier;
        earlier.reserve(before.paths.size());
        for (const VectorPath& p : before.paths) earlier.insert(p.id);
        for (const VectorPath& p : project_.paths)
            if (!earlier.contains(p.id)) returned.insert(p.id);
    }
    if (returned.empty())
        for (const Uuid& id : selection_)
            if (project_.path(id)) returned.insert(id);
    setSelection(std::move(returned));
    generation().invalidateStaleResults(before, true);
    generation().recalculateReturning(entry.recalculate, before);
    scheduleFieldRefresh();
}

std::optional<std::string> AppModel::undoLabel() const {
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back().label;
}

std::vector<std::string> AppModel::undoHistory() const {
    std::vector<std::string> out;
    for (auto it = undoStack_.rbegin(); it != undoStack_.rend(); ++it) out.push_back(it->label);
    return out;
}

std::vector<std::string> AppModel::redoHistory() const {
    std::vector<std::string> out;
    for (auto it = redoStack_.rbegin(); it != redoStack_.rend(); ++it) out.push_back(it->label);
    return out;
}

} // namespace quarn
