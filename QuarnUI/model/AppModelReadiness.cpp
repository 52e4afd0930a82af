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
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

// The end hint makes each insertion cheap when the table yields its keys in ascending order, as a
// std::map does. With another order the set is still correct.
template <class Table> std::set<Uuid> keysOf(const Table& table) {
    std::set<Uuid> keys;
    for (const auto& entry : table) keys.insert(keys.end(), entry.first);
    return keys;
}

} // namespace

// Errors are kept as text, so this kind is recognised by comparing the whole message with the one
// noVectors() produces. Any prefix or added detail in the stored text would stop the match.
std::set<Uuid> Toolpaths::noVectorToolpaths() const {
    const std::string noVectors = ToolpathError::noVectors().what();
    std::set<Uuid> out;
    for (const auto& [id, text] : model_.generation().errors())
        if (text == noVectors) out.insert(out.end(), id);
    return out;
}

// Gathers the project, the results, the running computations and the errors as they stand now, and
// leaves the sorting to classify(). Nothing is cached, so each call reflects the current state.
ToolpathReadiness Toolpaths::toolpathReadiness(std::optional<MachineKind> machine) const {
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    const auto machineOf = [&registry](const ToolpathSpec& spec) {
        const auto strategy = registry.strategy(spec.kind);
        // A toolpath whose kind has no registered strategy counts as a router toolpath.
        return strategy ? strategy->machine() : MachineKind::router;
    };
    return ToolpathReadiness::classify(model_.document().project(), machine, machineOf, keysOf(model_.generation().results()), model_.generation().computing(), keysOf(model_.generation().errors()),
                                       noVectorToolpaths());
}

// Queues the report's stale toolpaths in the report's order. The report may be older than the
// project, so ids that are no longer in it are dropped first, and the scheduler is left alone when
// none remain.
void Toolpaths::recalculate(const ToolpathReadiness& report) {
    std::set<Uuid> present;
    for (const ToolpathSpec& spec : *model_.document().project().toolpaths) present.insert(spec.id);
    std::vector<Uuid> stale;
    for (const Uuid& id : report.stale)
        if (present.contains(id)) stale.push_back(id);
    if (stale.empty()) return;
    model_.generation().scheduler().setModel(&model_);
    // A generation already under way is left to finish.
    for (const Uuid& id : stale)
        if (!model_.generation().computing().contains(id)) model_.generation().scheduler().enqueue(id, false);
}

// Asks before deleting, and shows no dialog when nothing failed. The answer may come after the
// model is gone, hence the QPointer.
void Toolpaths::confirmDeleteFailedToolpaths(const ToolpathReadiness& report, bool all) {
    const auto n = static_cast<std::int64_t>(report.failed.size());
    if (n == 0) return;
    QPointer<AppModel> self(&model_);
    model_.dialogs().ask(ToolpathReadiness::deleteFailedTitle(n), std::string(ToolpathReadiness::deleteFailedMessage),
                 {{"Cancel", DialogService::Role::cancel, {}},
                  {"Delete", DialogService::Role::destructive, [self, report, all] {
                       if (self) self->toolpaths().deleteFailedToolpaths(report, all);
                   }}});
}

// From the old report only the machine is used, and with all set not even that, so the fresh
// report is then made without a machine.
std::size_t Toolpaths::deleteFailedToolpaths(const ToolpathReadiness& like, bool all) {
    // The report may be old: results may have arrived since it was made.
    const ToolpathReadiness fresh = toolpathReadiness(all ? std::nullopt : like.machine);
    return deleteToolpaths(fresh.failed);
}

// Deletes the given toolpaths except those on locked layers, as one undoable step, and returns how
// many went. With three asked for and one of them locked, one alert appears, two are deleted and
// the result is 2.
std::size_t Toolpaths::deleteToolpaths(const std::vector<Uuid>& failed) {
    const std::set<Uuid> asked(failed.begin(), failed.end());
    std::set<Uuid> doomed;
    const ToolpathSpec* firstLocked = nullptr;
    for (const ToolpathSpec& spec : *model_.document().project().toolpaths) {
        if (!asked.contains(spec.id)) continue;
        const Layer* layer = model_.document().project().layer(model_.document().project().layerID(spec));
        if (layer && layer->locked) {
            // Only the first locked toolpath is remembered, so several of them raise a single
            // alert.
            if (!firstLocked) firstLocked = &spec;
        } else {
            doomed.insert(spec.id);
        }
    }
    // Called for its alert, with the result ignored. It must come before the mutation, because
    // firstLocked points into the toolpath list that is about to change.
    if (firstLocked) unlockedToolpath(*firstLocked);
    if (doomed.empty()) return 0;

    const std::size_t countBefore = model_.document().project().toolpaths->size();
    model_.document().mutate(std::string(ToolpathReadiness::deleteFailedUndo), [&doomed](Project& p) {
        std::erase_if(p.toolpaths.mutate(), [&](const ToolpathSpec& s) { return doomed.contains(s.id); });
        // Checked first so that the imported moves are opened for change only when one of them
        // belongs to a deleted toolpath.
        if (std::any_of(p.importedMoves->begin(), p.importedMoves->end(),
                        [&](const ImportedMoves& m) { return doomed.contains(m.specID); }))
            std::erase_if(p.importedMoves.mutate(), [&](const ImportedMoves& m) { return doomed.contains(m.specID); });
    });
    // If the list did not shrink, the edit did not take effect and the top undo entry may belong
    // to an earlier change. Returning here keeps the recalculation set off that entry.
    if (model_.document().project().toolpaths->size() >= countBefore || model_.document().mutableUndoStack().empty()) return 0;
    // Undo brings them back without results: queue them then.
    model_.document().mutableUndoStack().back().recalculate = doomed;
    return doomed.size();
}

// Tells whether the toolpath may be changed. A toolpath whose layer cannot be found counts as
// unlocked, and a locked layer raises the alert and gives false.
bool Toolpaths::unlockedToolpath(const ToolpathSpec& spec) {
    const Layer* layer = model_.document().project().layer(model_.document().project().layerID(spec));
    if (!layer || !layer->locked) return true;
    model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), "Layer is locked",
                                               "\u201c" + spec.name + "\u201d is on the locked layer \u201c" +
                                                   layer->name + "\u201d. Unlock the layer to change it.",
                                               std::nullopt});
    return false;
}

// Worked out anew at each call, with the toolpaths taken in run order.
std::optional<ZZeroAdvice> Toolpaths::zZeroAdvice() const {
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    return ZZeroAdvice::evaluate(model_.document().project(), ClearedFloor::runOrder(model_.document().project(), registry), registry);
}

void Toolpaths::setZZeroAdviceDismissed(bool dismissed) {
    // Setting the same value again publishes no change, so observers are not refreshed for
    // nothing.
    if (zZeroAdviceDismissed_ == dismissed) return;
    zZeroAdviceDismissed_ = dismissed;
    notify(Topic::Results);
}

} // namespace quarn
