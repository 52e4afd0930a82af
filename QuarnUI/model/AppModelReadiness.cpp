// Readiness of the job's toolpaths, recalculating what is stale and deleting
// what failed, the locked-layer guard and the Z-zero advice.
#include <algorithm>

#include <QPointer>

#include "QuarnCore/Toolpaths/ClearedFloor.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

template <class Table> std::set<Uuid> keysOf(const Table& table) {
    std::set<Uuid> keys;
    for (const auto& entry : table) keys.insert(keys.end(), entry.first);
    return keys;
}

} // namespace

std::set<Uuid> AppModel::noVectorToolpaths() const {
    const std::string noVectors = ToolpathError::noVectors().what();
    std::set<Uuid> out;
    for (const auto& [id, text] : errors_)
        if (text == noVectors) out.insert(out.end(), id);
    return out;
}

ToolpathReadiness AppModel::toolpathReadiness(std::optional<MachineKind> machine) const {
    const ToolpathRegistry& registry = plugins_->toolpaths();
    const auto machineOf = [&registry](const ToolpathSpec& spec) {
        const auto strategy = registry.strategy(spec.kind);
        return strategy ? strategy->machine() : MachineKind::router;
    };
    return ToolpathReadiness::classify(document().project(), machine, machineOf, keysOf(results_), computing_, keysOf(errors_),
                                       noVectorToolpaths());
}

void AppModel::recalculate(const ToolpathReadiness& report) {
    std::set<Uuid> present;
    for (const ToolpathSpec& spec : *document().project().toolpaths) present.insert(spec.id);
    std::vector<Uuid> stale;
    for (const Uuid& id : report.stale)
        if (present.contains(id)) stale.push_back(id);
    if (stale.empty()) return;
    scheduler_->setModel(this);
    // A generation already under way is left to finish.
    for (const Uuid& id : stale)
        if (!computing_.contains(id)) scheduler_->enqueue(id, false);
}

void AppModel::confirmDeleteFailedToolpaths(const ToolpathReadiness& report, bool all) {
    const auto n = static_cast<std::int64_t>(report.failed.size());
    if (n == 0) return;
    QPointer<AppModel> self(this);
    dialogs_.ask(ToolpathReadiness::deleteFailedTitle(n), std::string(ToolpathReadiness::deleteFailedMessage),
                 {{"Cancel", DialogService::Role::cancel, {}},
                  {"Delete", DialogService::Role::destructive, [self, report, all] {
                       if (self) self->deleteFailedToolpaths(report, all);
                   }}});
}

std::size_t AppModel::deleteFailedToolpaths(const ToolpathReadiness& like, bool all) {
    // The report may be old: results may have arrived since it was made.
    const ToolpathReadiness fresh = toolpathReadiness(all ? std::nullopt : like.machine);
    return deleteToolpaths(fresh.failed);
}

std::size_t AppModel::deleteToolpaths(const std::vector<Uuid>& failed) {
    const std::set<Uuid> asked(failed.begin(), failed.end());
    std::set<Uuid> doomed;
    const ToolpathSpec* firstLocked = nullptr;
    for (const ToolpathSpec& spec : *document().project().toolpaths) {
        if (!asked.contains(spec.id)) continue;
        const Layer* layer = document().project().layer(document().project().layerID(spec));
        if (layer && layer->locked) {
            if (!firstLocked) firstLocked = &spec;
        } else {
            doomed.insert(spec.id);
        }
    }
    if (firstLocked) unlockedToolpath(*firstLocked);
    if (doomed.empty()) return 0;

    const std::size_t countBefore = document().project().toolpaths->size();
    document().mutate(std::string(ToolpathReadiness::deleteFailedUndo), [&doomed](Project& p) {
        std::erase_if(p.toolpaths.mutate(), [&](const ToolpathSpec& s) { return doomed.contains(s.id); });
        if (std::any_of(p.importedMoves->begin(), p.importedMoves->end(),
                        [&](const ImportedMoves& m) { return doomed.contains(m.specID); }))
            std::erase_if(p.importedMoves.mutate(), [&](const ImportedMoves& m) { return doomed.contains(m.specID); });
    });
    if (document().project().toolpaths->size() >= countBefore || document().mutableUndoStack().empty()) return 0;
    // Undo brings them back without results: queue them then.
    document().mutableUndoStack().back().recalculate = doomed;
    return doomed.size();
}

bool AppModel::unlockedToolpath(const ToolpathSpec& spec) {
    const Layer* layer = document().project().layer(document().project().layerID(spec));
    if (!layer || !layer->locked) return true;
    messages().setAlert(Messages::AlertMessage{Uuid::random(), "Layer is locked",
                                               "\u201c" + spec.name + "\u201d is on the locked layer \u201c" +
                                                   layer->name + "\u201d. Unlock the layer to change it.",
                                               std::nullopt});
    return false;
}

std::optional<ZZeroAdvice> AppModel::zZeroAdvice() const {
    const ToolpathRegistry& registry = plugins_->toolpaths();
    return ZZeroAdvice::evaluate(document().project(), ClearedFloor::runOrder(document().project(), registry), registry);
}

void AppModel::setZZeroAdviceDismissed(bool dismissed) {
    if (zZeroAdviceDismissed_ == dismissed) return;
    zZeroAdviceDismissed_ = dismissed;
    notify(Topic::Results);
}

} // namespace quarn
