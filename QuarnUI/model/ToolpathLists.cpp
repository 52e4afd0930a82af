// Operations on the list of toolpaths: delete, duplicate, flags, reorder,
// move between layers, the delete question, and toolpaths from layers.
#include <algorithm>

#include <QPointer>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/LaserDepthOptions.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/NameMatching.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathLookup.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// Changes the list of toolpaths on request and makes toolpaths from layers. The edits look a
// toolpath up by id, give up when it is missing or a lock forbids the change, and mostly run as
// one named document change; the two flags replace the whole project instead. A delete that asks
// first goes from askToDeleteToolpath through the pending id to confirmToolpathDelete. Both ways
// of making toolpaths from layers end in finishToolpathsFromLayers, which computes the moves and
// reports.
std::string countLine(const char* verb, std::size_t n) {
    return std::string(verb) + " " + std::to_string(n) + " toolpath" + (n == 1 ? "" : "s") + ".";
}

} // namespace

void Toolpaths::deleteToolpath(const Uuid& id) {
    const ToolpathSpec* found = toolpathWithID(model_.document().project(), id);
    if (!found || !unlockedToolpath(*found)) return;
    // Copied now because found points into the list that the change edits.
    const std::string name = found->name;
    model_.document().mutate("Delete toolpath " + name, [&id](Project& p) {
        std::erase_if(p.toolpaths.mutate(), [&](const ToolpathSpec& s) { return s.id == id; });
        // Tested through read access first, so mutate is not called on the imported moves when
        // none belong to this toolpath.
        if (std::any_of(p.importedMoves->begin(), p.importedMoves->end(),
                        [&](const ImportedMoves& m) { return m.specID == id; }))
            std::erase_if(p.importedMoves.mutate(), [&](const ImportedMoves& m) { return m.specID == id; });
    });
}

// Appends a copy under a new id together with a copy of its imported moves, which are tied to a
// toolpath by specID. A clearance companion is refused, since it belongs to its parent.
void Toolpaths::duplicateToolpath(const Uuid& id) {
    const ToolpathSpec* found = toolpathWithID(model_.document().project(), id);
    if (!found || found->kind.rawValue == AreaClearanceStrategy::kindID || !unlockedToolpath(*found)) return;
    ToolpathSpec copy = *found;
    copy.id = Uuid::random();
    copy.name += " copy";
    copy.fromLayer = false;
    model_.document().mutate("Duplicate toolpath", [&](Project& p) {
        p.toolpaths.mutate().push_back(copy);
        if (const ImportedMoves* moves = p.importedMovesFor(id)) {
            // Copied to a local first: moves points into the list that push_back is about to grow,
            // and growing can move its elements.
            ImportedMoves copied = *moves;
            copied.specID = copy.id;
            p.importedMoves.mutate().push_back(std::move(copied));
        }
    });
    model_.generation().compute(copy.id);
}

// An empty optional leaves its flag as it is. The flags go in through setProject and not through a
// named change like the other edits here.
void Toolpaths::setToolpathFlag(const Uuid& id, std::optional<bool> visible, std::optional<bool> exportEnabled) {
    const auto& list = *model_.document().project().toolpaths;
    const auto at = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& s) { return s.id == id; });
    if (at == list.end()) return;
    // An offset also fits the project copies below, while the iterator belongs only to the
    // document's own list.
    const auto offset = at - list.begin();
    if (visible) {
        Project p = model_.document().project();
        p.toolpaths.mutate()[static_cast<std::size_t>(offset)].visible = *visible;
        model_.document().setProject(std::move(p));
    }
    if (exportEnabled) {
        // Taken from the document again, so a visible flag set just above is not undone when both
        // flags are given.
        Project p = model_.document().project();
        p.toolpaths.mutate()[static_cast<std::size_t>(offset)].exportEnabled = *exportEnabled;
        model_.document().setProject(std::move(p));
    }
}

// Takes the chosen rows out and puts them back as one block at the index to, counted in the list
// before the move. For A, B, C, D with rows 0 and 2 moved to 3, before is B, moved is A, C and
// after is D, which gives B, A, C, D.
void Toolpaths::moveToolpath(const std::set<std::size_t>& from, std::size_t to) {
    model_.document().mutate("Reorder toolpaths", [&](Project& p) {
        const std::vector<ToolpathSpec>& list = *p.toolpaths;
        std::vector<ToolpathSpec> moved, before, after;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (from.contains(i)) moved.push_back(list[i]);
            else if (i < to) before.push_back(list[i]);
            else after.push_back(list[i]);
        }
        if (moved.empty()) return;
        before.insert(before.end(), moved.begin(), moved.end());
        before.insert(before.end(), after.begin(), after.end());
        // A drop that changes nothing leaves the stored list alone. The comparison must come
        // before the assignment, because list refers to the stored toolpaths.
        if (before != list) p.toolpaths = std::move(before);
    });
}

void Toolpaths::moveToolpath(const Uuid& id, const Uuid& toLayer, const std::optional<Uuid>& before) {
    const ToolpathSpec* found = toolpathWithID(model_.document().project(), id);
    const Layer* target = model_.document().project().layer(toLayer);
    if (!found || !target) return;
    const Layer* present = model_.document().project().layer(model_.document().project().layerID(*found));
    // A lock on either side refuses the move. If both layers are locked, the alert names the one
    // the toolpath is on now.
    if ((present && present->locked) || target->locked) {
        const Layer* locked = present && present->locked ? present : target;
        model_.messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "Layer is locked",
            "Unlock \u201c" + locked->name + "\u201d to move toolpaths on or off it.", std::nullopt});
        return;
    }
    // The move is tried on a copy first, so one that the project refuses does not leave a named
    // change that did nothing.
    Project trial = model_.document().project();
    if (!trial.moveToolpath(id, toLayer, before)) return;
    // Built before the change, while found and target still point to valid entries.
    const std::string label = model_.document().project().layerID(*found) == toLayer
                                  ? std::string("Reorder toolpaths")
                                  : "Move " + found->name + " to " + target->name;
    model_.document().mutate(label, [&](Project& p) { p.moveToolpath(id, toLayer, before); });
}

std::optional<ToolpathSpec> Toolpaths::toolpathMatching(const std::string& text, const std::vector<ToolpathSpec>& list) {
    return matchingByName(text, list);
}

// The delete question ------------------------------------------------------------------

Toolpaths::ToolpathDeleteQuestion Toolpaths::toolpathDeleteQuestion(const ToolpathSpec& spec) const {
    ToolpathDeleteQuestion q{spec.id, "Delete \"" + spec.name + "\"?", "You can undo this."};
    if (const auto companion = AreaClearanceStrategy::companion(spec.id, model_.document().project()))
        q.message = "Its clearance toolpath \"" + companion->name + "\" is deleted too. You can undo this.";
    return q;
}

// Built anew on each call from the pending id, so the text follows a rename. A toolpath that has
// gone gives no question, although its id stays pending.
std::optional<Toolpaths::ToolpathDeleteQuestion> Toolpaths::pendingToolpathDeleteQuestion() const {
    if (!pendingToolpathDelete_) return std::nullopt;
    const ToolpathSpec* spec = toolpathWithID(model_.document().project(), *pendingToolpathDelete_);
    if (!spec) return std::nullopt;
    return toolpathDeleteQuestion(*spec);
}

// Setting the id that is already pending sends no notice, so views are not refreshed for nothing.
void Toolpaths::setPendingToolpathDelete(std::optional<Uuid> id) {
    if (pendingToolpathDelete_ == id) return;
    pendingToolpathDelete_ = id;
    notify(Topic::Sheets);
}

void Toolpaths::setToolpathListShown(bool shown) {
    if (toolpathListShown_ == shown) return;
    toolpathListShown_ = shown;
    notify(Topic::Sheets);
}

// With the list closed the question becomes pending at once. With the list open, the list is
// closed first and the question follows after popoverCloseDelay. The second argument has no
// effect.
void Toolpaths::askToDeleteToolpath(const Uuid& id, bool) {
    if (!toolpathWithID(model_.document().project(), id)) return;
    if (!toolpathListShown_) {
        setPendingToolpathDelete(id);
        return;
    }
    setToolpathListShown(false);
    // The popover finishes closing before the question opens on the window.
    QPointer<AppModel> self(&model_);
    // The model can be gone when the delay ends, and then the QPointer is null. The toolpath can
    // be gone too, so it is looked up again.
    model_.clock().after(popoverCloseDelay, [self, id] {
        if (self && toolpathWithID(self->document().project(), id)) self->toolpaths().setPendingToolpathDelete(id);
    });
}

void Toolpaths::confirmToolpathDelete(const Uuid& id) {
    // Cleared before the deletion, and only if the question is about this toolpath, so one about
    // another stays open.
    if (pendingToolpathDelete_ == id) setPendingToolpathDelete(std::nullopt);
    deleteToolpath(id);
}

// Toolpaths from layers ------------------------------------------------------------------

std::vector<Tool> Toolpaths::layerLasers() const {
    // Each source is used only when the one before had no laser: the tools for the material, then
    // the whole library, then the built-in lasers.
    std::vector<Tool> out;
    for (const Tool& t : model_.stores().toolsForMaterialOrAll())
        if (t.isLaser()) out.push_back(t);
    if (out.empty())
        for (const Tool& t : model_.stores().toolLibrary().tools())
            if (t.isLaser()) out.push_back(t);
    if (out.empty()) out = Tool::laserDefaults();
    return out;
}

// When layers carry depths, this only opens the sheet and makes nothing. Otherwise the first laser
// is used straight away, without depth options.
void Toolpaths::toolpathsFromLayers() {
    if (model_.document().project().hasLayerDepths()) {
        model_.view().setSheetShown(ViewRequests::Sheet::laserLayerToolpaths, true);
        return;
    }
    const std::vector<Tool> lasers = layerLasers();
    laserToolpathsFromLayers(lasers.empty() ? Tool::laserDefaults().front() : lasers.front(), std::nullopt);
}

void Toolpaths::laserToolpathsFromLayers(const Tool& tool, const std::optional<LaserDepthOptions>& depths) {
    model_.view().setSheetShown(ViewRequests::Sheet::laserLayerToolpaths, false);
    // Without depths, at least one layer must have laser settings and be set to output, or there
    // is nothing to make. When depths are given, this test is skipped.
    if (!depths && std::none_of(model_.document().project().layers->begin(), model_.document().project().layers->end(),
                                [](const Layer& l) { return l.laser && l.output; })) {
        model_.messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "No laser layers",
            "Give a layer laser settings first: in the Design tab's Layers list, choose Layer "
            "Settings\u2026 from the layer's menu.",
            std::nullopt});
        return;
    }
    LayerToolpathsReport report;
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    // The lambda fills report by reference, so this relies on mutate running it before it returns.
    model_.document().mutate("Toolpaths from layers", [&](Project& p) { report = p.toolpathsFromLayers(tool, depths, registry); });
    finishToolpathsFromLayers(report);
}

void Toolpaths::routerToolpathsFromLayers(const ToolpathKind& kind, const Tool& tool, const IDSet& layerIDs,
                                         const IDSet& allowTooDeep) {
    LayerToolpathsReport report;
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    model_.document().mutate("Toolpaths from layers",
           [&](Project& p) { report = p.routerToolpathsFromLayers(kind, tool, layerIDs, allowTooDeep, registry); });
    // The sheet is closed before the report, which may open an alert of its own.
    model_.view().setSheetShown(ViewRequests::Sheet::routerLayerToolpaths, false);
    finishToolpathsFromLayers(report);
}

// Computes the created toolpaths first and then the updated ones. The alert is kept for runs that
// changed nothing or left notes: two made without notes stay silent, while two made with one note
// show "Made 2 toolpaths." with the note beneath it.
void Toolpaths::finishToolpathsFromLayers(const LayerToolpathsReport& report) {
    std::vector<Uuid> order = report.created;
    order.insert(order.end(), report.updated.begin(), report.updated.end());
    model_.generation().computeInOrder(order);
    model_.view().setSidebarTab(SidebarTab::toolpaths);
    std::vector<std::string> lines;
    if (!report.created.empty()) lines.push_back(countLine("Made", report.created.size()));
    if (!report.updated.empty()) lines.push_back(countLine("Updated", report.updated.size()));
    const bool nothing = report.created.empty() && report.updated.empty();
    if (nothing) lines.emplace_back("The toolpaths already match the layers.");
    lines.insert(lines.end(), report.notes.begin(), report.notes.end());
    if (!nothing && report.notes.empty()) return;
    std::string message;
    for (const std::string& line : lines) message += (message.empty() ? "" : "\n") + line;
    model_.messages().setAlert(
        Messages::AlertMessage{Uuid::random(), "Toolpaths from layers", message, std::nullopt});
}

// A tool comes back in every case: the first bit of the preferred type, else the first bit that is
// no laser, else the first built-in tool. A kind without a strategy counts as wanting an end mill.
Tool Toolpaths::defaultLayerToolpathBit(const ToolpathKind& kind) const {
    std::vector<Tool> router;
    for (const Tool& t : model_.stores().toolsForMaterialOrAll())
        if (!t.isLaser()) router.push_back(t);
    ToolType preferred = ToolType::endMill;
    if (const auto strategy = model_.plugins().toolpaths().strategy(kind))
        preferred = strategy->preferredToolType().value_or(ToolType::endMill);
    for (const Tool& t : router)
        if (t.type == preferred) return t;
    if (!router.empty()) return router.front();
    return Tool::defaults().front();
}

} // namespace quarn
