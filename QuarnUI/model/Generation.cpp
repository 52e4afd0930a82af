// Toolpath results: computing, publishing, staleness and recalculation.
#include <unordered_map>
#include <unordered_set>

#include <QMetaObject>
#include <QPointer>

#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Relief/ReliefStock.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ClearedFloor.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ToolpathLookup.h"

namespace quarn {

namespace {

// Returns a copy in an optional, so that a missing toolpath can be compared like any other value:
// missing on both sides is equal, missing on one side is a difference.
std::optional<ToolpathSpec> optionalToolpath(const Project& p, const Uuid& id) {
    if (const ToolpathSpec* s = toolpathWithID(p, id)) return *s;
    return std::nullopt;
}

// Sets the fields that don't shape the moves to fixed values, so that comparing two specs sees
// just the rest. Hiding a toolpath or moving it to another layer therefore keeps its result. A
// field newly added to the spec counts as an input until it is reset here too.
ToolpathSpec inputsOnly(ToolpathSpec s) {
    s.exportEnabled = true;
    s.visible = true;
    s.layerID.reset();
    s.priority.reset();
    s.fromLayer = false;
    return s;
}

bool sameImportedMoves(const ImportedMoves* a, const ImportedMoves* b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// The first toolpath of the kind over exactly these paths.
std::optional<ToolpathSpec> roughingOver(const Project& p, const std::set<Uuid>& ids) {
    // Compared as sets, so the order of the path ids and repeats among them make no difference: B,
    // A, A matches A, B.
    for (const ToolpathSpec& s : *p.toolpaths)
        if (s.kind == "3d-rough" && std::set<Uuid>(s.pathIDs.begin(), s.pathIDs.end()) == ids) return s;
    return std::nullopt;
}

// The first finishing toolpath that covers every model frame among the ids.
std::optional<ToolpathSpec> finishingOver(const Project& p, const std::set<Uuid>& ids) {
    // Ids that aren't model frames are left out of the comparison. With no frame among them the
    // set is empty, which every set includes, so the first finishing toolpath is returned.
    // std::includes needs sorted ranges, which std::set provides.
    std::set<Uuid> frames;
    for (const PlacedModel& m : *p.models)
        if (ids.contains(m.frameID)) frames.insert(m.frameID);
    for (const ToolpathSpec& s : *p.toolpaths) {
        if (s.kind != "3d-finish") continue;
        const std::set<Uuid> covered(s.pathIDs.begin(), s.pathIDs.end());
        if (std::includes(covered.begin(), covered.end(), frames.begin(), frames.end())) return s;
    }
    return std::nullopt;
}

// The ids of the paths that differ between two projects, present in one only
// included. Lists that still line up id by id (an edit that changed paths in
// place) are walked side by side, skipping the chunks they share; others are
// matched by id, only for the paths some toolpath cuts.
std::unordered_set<Uuid> changedPathIDs(const Project& before, const Project& after) {
    std::unordered_set<Uuid> changed;
    const auto& a = before.paths;
    const auto& b = after.paths;
    if (a.size() == b.size()) {
        bool aligned = true;
        for (std::size_t i = 0; i < a.size() && aligned;) {
            if (a.sharesChunkAt(b, i)) {
                // Jumps to the start of the next chunk. With chunks of 8, for example, i = 10
                // would move on by 8 - 2 = 6 to 16.
                i += CowList<VectorPath>::chunkSize - i % CowList<VectorPath>::chunkSize;
                continue;
            }
            if (!(a[i].id == b[i].id))
                aligned = false;
            else if (!(a[i] == b[i]))
                changed.insert(a[i].id);
            ++i;
        }
        if (aligned) return changed;
        // The walk stopped at an id out of line, so what it gathered covers part of the list at
        // best. The search by id starts afresh.
        changed.clear();
    }
    // Taken from the toolpaths after the edit, so a removed path is reported only if some toolpath
    // still lists it.
    std::unordered_set<Uuid> cut;
    for (const ToolpathSpec& s : *after.toolpaths) cut.insert(s.pathIDs.begin(), s.pathIDs.end());
    if (cut.empty()) return changed;
    std::unordered_map<Uuid, const VectorPath*> oldPaths;
    for (const VectorPath& p : a)
        if (cut.contains(p.id)) oldPaths.emplace(p.id, &p);
    for (const VectorPath& p : b) {
        if (!cut.contains(p.id)) continue;
        const auto old = oldPaths.find(p.id);
        if (old == oldPaths.end() || !(*old->second == p)) changed.insert(p.id);
        // Matched paths leave the table, so whatever remains after the loop was in the old project
        // alone.
        if (old != oldPaths.end()) oldPaths.erase(old);
    }
    // Paths the edit removed.
    for (const auto& [id, path] : oldPaths) changed.insert(id);
    return changed;
}

} // namespace

Generation::Generation(AppModel& model, ComputeBudgetProvider& budget, GenerationScheduler::Generate generate)
    : model_(model), scheduler_(std::make_unique<GenerationScheduler>(budget, std::move(generate))) {
    // These are the default follow-ups to a published outcome. publish tests each one before
    // calling it, so a hook can be replaced or emptied.
    followUps_.suggestion = [](AppModel& model, const ToolpathSpec& spec, const ToolpathResult& result) {
        model.toolpaths().considerSuggestion(spec, result);
    };
    followUps_.reachWarning = [](AppModel& model, const ToolpathSpec& spec, const ToolpathResult& result) {
        model.toolpaths().completeReachWarning(spec, result);
    };
    followUps_.focusWarning = [](AppModel& model, const ToolpathSpec& spec, const ToolpathResult& result) {
        model.toolpaths().completeFocusWarning(spec, result);
    };
    followUps_.bitAdvice = [](AppModel& model, const ToolpathSpec& spec, std::shared_ptr<const ToolpathResult> result) {
        model.toolpaths().adviseBit(spec, std::move(result));
    };
}

Generation::~Generation() = default;

// The timer goes first, because its callback would queue new work on the scheduler being emptied.
// The follow-ups are stopped last, since publish is what starts them.
void Generation::shutdown() {
    if (autoRecalcTimer_) {
        model_.clock().cancel(*autoRecalcTimer_);
        autoRecalcTimer_.reset();
    }
    scheduler_->cancelAllAndWait();
    stopFollowUps();
}

void Generation::notify(Change change) { static_cast<ModelChanges&>(model_).publish(change); }

bool Generation::sameInputs(const ToolpathSpec& a, const ToolpathSpec& b) { return inputsOnly(a) == inputsOnly(b); }

bool Generation::sameInputs(const std::optional<ToolpathSpec>& a, const std::optional<ToolpathSpec>& b) {
    if (!a || !b) return !a && !b;
    return sameInputs(*a, *b);
}

// An id without a revision reads as 0. Dropping a result raises the number instead of removing it,
// so a view that compares revisions notices the loss too.
std::uint64_t Generation::resultRevision(const Uuid& toolpathID) const {
    const auto it = resultRevisions_.find(toolpathID);
    return it == resultRevisions_.end() ? 0 : it->second;
}

void Generation::storeResult(const Uuid& id, ToolpathResult result) {
    // A result stored again with its moves untouched (a warning added) keeps
    // its burn picture: copies share the figures until the moves change.
    const auto old = results_.find(id);
    // The moves count as unchanged when both results have the same summary. A result without a
    // summary never matches, so its burn entry is dropped.
    const bool sameMoves = old != results_.end() && old->second.moves.summary() &&
                           old->second.moves.summary() == result.moves.summary();
    if (!sameMoves) burns_.erase(id);
    results_.set(id, std::move(result));
    resultRevisions_[id] = ++nextResultRevision_;
}

// The revision rises only if there was a result to drop, so dropping twice looks like one change.
void Generation::dropResult(const Uuid& id) {
    burns_.erase(id);
    if (results_.erase(id)) resultRevisions_[id] = ++nextResultRevision_;
}

void Generation::forgetResults() {
    // The ids are gathered first because dropResult erases from the table that this loop walks.
    // Nothing is published here, so telling the views is up to the caller.
    std::vector<Uuid> resultIDs;
    for (const auto& [id, result] : results_) resultIDs.push_back(id);
    for (const Uuid& id : resultIDs) dropResult(id);
    errors_.clear();
    suggestions_.clear();
    bitAdvice_.clear();
}

void Generation::setComputing(const Uuid& id, bool on) {
    const bool changedNow = on ? computing_.insert(id).second : computing_.erase(id) > 0;
    if (changedNow) notify(Topic::Computing);
}

void Generation::clearError(const Uuid& id) {
    if (errors_.erase(id)) notify(Topic::Results);
}

void Generation::compute(const Uuid& id) { computeInOrder({id}); }

// Ids no longer in the project are skipped, and the rest go to the scheduler as one list in the
// given order. Old results stay in place until new ones are published.
void Generation::computeInOrder(const std::vector<Uuid>& ids) {
    std::vector<Uuid> present;
    for (const Uuid& id : ids)
        if (toolpathWithID(model_.document().project(), id)) present.push_back(id);
    if (present.empty()) return;
    std::set<Uuid> done;
    for (const Uuid& id : present)
        if (results_.contains(id)) done.insert(id);
    // A step ticked as done was run with the old moves, so the ticks of toolpaths that already had
    // a result are cleared before they are computed again.
    if (!model_.document().project().runSheet->done.empty() && !done.empty()) model_.exports().clearRunSheetDone(done, model_.exports().runSheetSteps());
    scheduler_->setModel(&model_);
    scheduler_->enqueue(present, true);
}

void Generation::computeWithLinks(const Uuid& id) {
    const ToolpathSpec* spec = toolpathWithID(model_.document().project(), id);
    if (!spec) return;
    // A copy, because the pointer leads into the project and must not be relied on once compute
    // has been called.
    const ToolpathSpec copy = *spec;
    compute(id);
    for (const Uuid& linked : AreaClearanceStrategy::links(copy, model_.document().project()))
        if (!results_.contains(linked)) compute(linked);
}

// The outcome was computed from the project in "from", which may have been edited since. It is
// kept only if the toolpath, its paths, its imported moves, the job's inputs and the linked
// toolpaths still match; otherwise it is dropped without a notification. This goes for errors as
// well as results.
void Generation::publish(GenerationScheduler::Outcome outcome, const ToolpathSpec& spec, const Project& from) {
    const ToolpathSpec* current = toolpathWithID(model_.document().project(), spec.id);
    if (!current || !sameInputs(*current, spec)) return;
    // Equal lists (most often shared storage) need no search for the toolpath's paths.
    if (!(from.paths == model_.document().project().paths) && from.pathsWithIDs(spec.pathIDs) != model_.document().project().pathsWithIDs(spec.pathIDs))
        return;
    if (!sameImportedMoves(from.importedMovesFor(spec.id), model_.document().project().importedMovesFor(spec.id))) return;
    if (from.job.toolpathInputs() != model_.document().project().job.toolpathInputs()) return;
    // A linked toolpath deleted since the start is present on one side and missing on the other,
    // which counts as a difference.
    for (const Uuid& linked : AreaClearanceStrategy::links(spec, from))
        if (!sameInputs(optionalToolpath(from, linked), optionalToolpath(model_.document().project(), linked))) return;

    if (auto* given = std::get_if<ToolpathResult>(&outcome)) {
        storeResult(spec.id, std::move(*given));
        // Sharing ownership keeps this result alive through the follow-ups, even if one of them
        // stores another result under the same id.
        const std::shared_ptr<const ToolpathResult> result = results_.shared(spec.id);
        makeBurnMap(spec.id, result);
        notify(Topic::Results);
        if (followUps_.suggestion) followUps_.suggestion(model_, spec, *result);
        if (followUps_.reachWarning) followUps_.reachWarning(model_, spec, *result);
        if (followUps_.focusWarning) followUps_.focusWarning(model_, spec, *result);
        if (followUps_.bitAdvice) followUps_.bitAdvice(model_, spec, result);
    } else {
        // The entry also keeps the toolpath out of autoRecalcCandidates, so a failure isn't
        // retried by itself until an edit makes the toolpath stale and clears the error.
        errors_[spec.id] = std::get<std::string>(outcome);
        notify(Topic::Results);
        // Bit advice is also asked for after a failure, with null for the result. The other
        // follow-ups need a result and are skipped.
        if (followUps_.bitAdvice) followUps_.bitAdvice(model_, spec, nullptr);
    }
}

// There are two kinds of "none": a null pointer means no finished map, either pending or never
// asked for, while a pointer to an empty optional means the work finished without giving a
// picture.
const std::optional<BurnMap>* Generation::burnMap(const Uuid& toolpathID) const {
    const auto it = burns_.find(toolpathID);
    return it == burns_.end() || !it->second.map ? nullptr : it->second.map.get();
}

bool Generation::burnMapPending(const Uuid& toolpathID) const {
    const auto it = burns_.find(toolpathID);
    return it != burns_.end() && !it->second.map;
}

void Generation::makeBurnMap(const Uuid& id, std::shared_ptr<const ToolpathResult> result) {
    // Only a summarized result is the worker's; others are drawn as they come.
    if (!result->tool.isLaser() || !result->moves.summary()) return;
    const std::uint64_t token = ++nextBurnToken_;
    // The entry without a map is what burnMapPending reports until the answer arrives. It also
    // replaces any earlier picture of this toolpath.
    burns_[id] = KeptBurn{token, nullptr};
    QPointer<AppModel> self(&model_);
    // The follow-up holds its own share of the result, so the result may be dropped from the table
    // while the map is being drawn. The finished map goes back through the model's event queue,
    // and burns_ is changed there.
    runFollowUp([self, id, token, result = std::move(result)] {
        const ToolpathResult* each[] = {result.get()};
        auto map = std::make_shared<const std::optional<BurnMap>>(BurnMap::readIn(each, burnMaxSide));
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, token, map = std::move(map)] {
                if (!self) return;
                Generation& g = self->generation();
                // A newer result or none at all: this answer is stale.
                const auto it = g.burns_.find(id);
                // If a toolpath is stored again while token 4 is being drawn, its entry holds
                // token 5. The answer for 4 then no longer matches and is thrown away.
                if (it == g.burns_.end() || it->second.token != token) return;
                it->second.map = map;
                g.notify(Topic::Results);
            },
            Qt::QueuedConnection);
    });
}

// Names the toolpaths of the current project whose results, if made for "before", no longer hold.
// It changes nothing itself, so invalidateStaleResults can use it to drop results and bringBack to
// decide which old ones still fit.
std::unordered_set<Uuid> Generation::staleSince(const Project& before) const {
    const bool jobSame = before.job.toolpathInputs() == model_.document().project().job.toolpathInputs();
    const std::unordered_set<Uuid> changedPaths = changedPathIDs(before, model_.document().project());
    std::unordered_map<Uuid, const ToolpathSpec*> oldToolpaths;
    for (const ToolpathSpec& s : *before.toolpaths) oldToolpaths.emplace(s.id, &s);
    std::unordered_map<Uuid, const PlacedModel*> oldModels, newModels;
    for (const PlacedModel& m : *before.models) oldModels.emplace(m.frameID, &m);
    for (const PlacedModel& m : *model_.document().project().models) newModels.emplace(m.frameID, &m);

    const ToolpathRegistry& shared = ToolpathRegistry::shared();
    std::unordered_map<Uuid, double> oldFloors, newFloors;
    const bool anyRelief = std::any_of(model_.document().project().toolpaths->begin(), model_.document().project().toolpaths->end(), [](const ToolpathSpec& s) {
        return s.kind == "3d-finish" || s.kind == "3d-rough" || s.kind == "3d-detail";
    });
    // Cleared floors are worked out over both whole projects, so this is skipped when no relief
    // toolpath would use them.
    if (anyRelief) {
        oldFloors = ClearedFloor::floors(before, shared);
        newFloors = ClearedFloor::floors(model_.document().project(), shared);
    }
    std::unordered_set<Uuid> stale;
    auto lookup = [](const auto& table, const Uuid& id) -> decltype(table.begin()->second) {
        const auto it = table.find(id);
        return it == table.end() ? nullptr : it->second;
    };
    for (const ToolpathSpec& spec : *model_.document().project().toolpaths) {
        // Starts as true, so a toolpath that wasn't in the old project is stale without further
        // checks.
        bool changed = true;
        if (const ToolpathSpec* old = lookup(oldToolpaths, spec.id)) changed = !(sameInputs(*old, spec) && jobSame);
        for (const Uuid& pid : spec.pathIDs) {
            if (changed) break;
            if (changedPaths.contains(pid)) {
                changed = true;
                break;
            }
            // A path id may also be the frame of a placed model. Adding, removing or changing that
            // model makes the toolpath stale even when the frame path itself is the same.
            const PlacedModel* ma = lookup(oldModels, pid);
            const PlacedModel* mb = lookup(newModels, pid);
            if ((ma == nullptr) != (mb == nullptr) || (ma && !(*ma == *mb))) changed = true;
        }
        if (!changed && !sameImportedMoves(before.importedMovesFor(spec.id), model_.document().project().importedMovesFor(spec.id)))
            changed = true;
        const std::set<Uuid> ids(spec.pathIDs.begin(), spec.pathIDs.end());
        // Finishing depends on the roughing before it, so changing the roughing tool makes the
        // finishing stale although its own settings are untouched. Detail toolpaths depend on the
        // finishing below in the same way.
        if (!changed && spec.kind == "3d-finish") {
            if (!sameInputs(roughingOver(before, ids), roughingOver(model_.document().project(), ids)) ||
                !sameInputs(ReliefStock::roughing(spec, before, shared), ReliefStock::roughing(spec, model_.document().project(), shared)))
                changed = true;
        }
        if (!changed && spec.kind == "3d-detail") {
            if (!sameInputs(finishingOver(before, ids), finishingOver(model_.document().project(), ids)) ||
                !sameInputs(ReliefStock::finishing(spec, before, shared), ReliefStock::finishing(spec, model_.document().project(), shared)))
                changed = true;
        }
        if (!changed && (spec.kind == "3d-finish" || spec.kind == "3d-rough" || spec.kind == "3d-detail")) {
            const auto a = oldFloors.find(spec.id);
            const auto b = newFloors.find(spec.id);
            // A floor present in one project only is a change, as is any difference in its value;
            // there is no tolerance.
            if ((a == oldFloors.end()) != (b == newFloors.end()) || (a != oldFloors.end() && !(a->second == b->second)))
                changed = true;
        }
        if (!changed)
            for (const Uuid& linked : AreaClearanceStrategy::links(spec, model_.document().project())) {
                const ToolpathSpec* old = lookup(oldToolpaths, linked);
                if (!sameInputs(old ? std::optional<ToolpathSpec>(*old) : std::nullopt,
                                optionalToolpath(model_.document().project(), linked))) {
                    changed = true;
                    break;
                }
            }
        if (changed) stale.insert(spec.id);
    }
    return stale;
}

// Must run after the new project is in place, with the old one passed in. It drops stale results,
// then whatever belongs to toolpaths that are gone, and publishes at most one Results change of
// its own for all of it.
void Generation::invalidateStaleResults(const Project& before, bool autoRecalc) {
    // Read before any result is dropped, so that the ticks are cleared against the steps as they
    // stood. Without ticks the list isn't needed and stays empty.
    const std::vector<RunSheetStep> steps =
        model_.document().project().runSheet->done.empty() ? std::vector<RunSheetStep>{} : model_.exports().runSheetSteps();
    std::set<Uuid> dropped;
    bool anyRemoved = false;
    const std::unordered_set<Uuid> stale = staleSince(before);
    for (const ToolpathSpec& spec : *model_.document().project().toolpaths) {
        if (!stale.contains(spec.id)) continue;
        basisRevisions_[spec.id] = ++nextBasisRevision_;
        if (scheduler_->isRunning(spec.id)) scheduler_->cancel(spec.id);
        if (results_.contains(spec.id)) dropped.insert(spec.id);
        dropResult(spec.id);
        // Removing the error makes the toolpath a candidate for automatic recalculation again, now
        // that its inputs have changed.
        if (errors_.erase(spec.id)) anyRemoved = true;
        if (suggestions_.erase(spec.id)) anyRemoved = true;
        if (bitAdvice_.erase(spec.id)) anyRemoved = true;
    }

    std::set<Uuid> live;
    for (const ToolpathSpec& s : *model_.document().project().toolpaths) live.insert(s.id);
    for (auto it = results_.begin(); it != results_.end();) {
        if (live.contains(it->first)) {
            ++it;
            continue;
        }
        // Does the work of dropResult in place, because the loop needs the iterator that erase
        // returns.
        resultRevisions_[it->first] = ++nextResultRevision_;
        burns_.erase(it->first);
        it = results_.erase(it);
        anyRemoved = true;
    }
    // The comma expression notes that something was removed and then yields the iterator after the
    // erased entry.
    const auto prune = [&](auto& table) {
        for (auto it = table.begin(); it != table.end();)
            it = live.contains(it->first) ? std::next(it) : (anyRemoved = true, table.erase(it));
    };
    prune(errors_);
    prune(bitAdvice_);
    prune(suggestions_);
    if (!dropped.empty() || anyRemoved) notify(Topic::Results);
    model_.exports().clearRunSheetDone(dropped, steps);
    if (autoRecalc) scheduleAutoRecalc();
}

void Generation::setSuggestions(std::map<Uuid, ToolpathSuggestion> suggestions) {
    suggestions_ = std::move(suggestions);
    notify(Topic::Results);
}

void Generation::setSuggestion(const Uuid& toolpathID, std::optional<ToolpathSuggestion> suggestion) {
    if (suggestion)
        suggestions_[toolpathID] = std::move(*suggestion);
    else if (!suggestions_.erase(toolpathID))
        return;
    notify(Topic::Results);
}

void Generation::setBitAdvice(std::map<Uuid, std::vector<BitAdvisor::Finding>> advice) {
    // Empty lists are taken out, so an entry in the table means at least one finding. The overload
    // for one toolpath keeps the same rule by erasing on an empty list.
    std::erase_if(advice, [](const auto& entry) { return entry.second.empty(); });
    bitAdvice_ = std::move(advice);
    notify(Topic::Results);
}

void Generation::setBitAdvice(const Uuid& toolpathID, std::vector<BitAdvisor::Finding> findings) {
    if (!findings.empty())
        bitAdvice_[toolpathID] = std::move(findings);
    else if (!bitAdvice_.erase(toolpathID))
        return;
    notify(Topic::Results);
}

void Generation::setToolpathDraft(std::optional<ToolpathDraft> draft) {
    toolpathDraft_ = std::move(draft);
    notify(Topic::Sheets);
}

// Leaves out toolpaths that failed, unlike computeAllStale, which takes them in. An explicit
// request thus tries a failed toolpath again, while the timer does not.
std::vector<Uuid> Generation::autoRecalcCandidates() const {
    std::vector<Uuid> out;
    for (const ToolpathSpec& s : *model_.document().project().toolpaths)
        if (!results_.contains(s.id) && !errors_.contains(s.id) && !computing_.contains(s.id)) out.push_back(s.id);
    return out;
}

// Each call cancels the waiting timer and starts the delay anew, so a run of quick edits leads to
// one recalculation after the last of them. Recalc is published only when the pending flag
// changes.
void Generation::scheduleAutoRecalc() {
    if (autoRecalcTimer_) {
        model_.clock().cancel(*autoRecalcTimer_);
        autoRecalcTimer_.reset();
    }
    if (autoRecalcCandidates().empty()) {
        if (autoRecalcPending_) {
            autoRecalcPending_ = false;
            notify(Topic::Recalc);
        }
        return;
    }
    if (!autoRecalcPending_) {
        autoRecalcPending_ = true;
        notify(Topic::Recalc);
    }
    QPointer<AppModel> self(&model_);
    autoRecalcTimer_ = model_.clock().after(autoRecalcDelay_, [self] {
        if (self) self->generation().autoRecalculate();
    });
}

void Generation::autoRecalculate() {
    autoRecalcTimer_.reset();
    if (autoRecalcPending_) {
        autoRecalcPending_ = false;
        notify(Topic::Recalc);
    }
    // Looked up again when the timer fires, since results may have arrived or toolpaths gone
    // during the delay.
    const std::vector<Uuid> candidates = autoRecalcCandidates();
    if (!candidates.empty()) queue(candidates);
}

void Generation::queue(const std::vector<Uuid>& ids) {
    scheduler_->setModel(&model_);
    for (const Uuid& id : ids) scheduler_->enqueue(id, false);
}

void Generation::computeAllStale() {
    std::vector<Uuid> stale;
    for (const ToolpathSpec& s : *model_.document().project().toolpaths)
        if (!results_.contains(s.id) && !computing_.contains(s.id)) stale.push_back(s.id);
    queue(stale);
}

bool Generation::hasStaleToolpaths() const {
    return std::any_of(model_.document().project().toolpaths->begin(), model_.document().project().toolpaths->end(), [&](const ToolpathSpec& s) {
        return !results_.contains(s.id) && !computing_.contains(s.id);
    });
}

std::set<Uuid> Generation::recalculateToolpaths() {
    if (hasStaleToolpaths()) {
        // Gathered before anything is queued, because queuing may mark toolpaths as computing and
        // so take them out of this test.
        std::set<Uuid> stale;
        for (const ToolpathSpec& s : *model_.document().project().toolpaths)
            if (!results_.contains(s.id) && !computing_.contains(s.id)) stale.insert(s.id);
        computeAllStale();
        return stale;
    }
    // With nothing stale, this computes again what would be output: toolpaths enabled for export
    // whose layer, if they have one, has output on. If that leaves none, all of them are taken.
    // The ids asked for are returned.
    std::vector<Uuid> targets;
    for (const ToolpathSpec& s : *model_.document().project().toolpaths) {
        if (!s.exportEnabled) continue;
        const Layer* layer = model_.document().project().layer(model_.document().project().layerID(s));
        if (!layer || layer->output) targets.push_back(s.id);
    }
    if (targets.empty())
        for (const ToolpathSpec& s : *model_.document().project().toolpaths) targets.push_back(s.id);
    if (targets.empty()) return {};
    const std::set<Uuid> set(targets.begin(), targets.end());
    if (!model_.document().project().runSheet->done.empty()) model_.exports().clearRunSheetDone(set, model_.exports().runSheetSteps());
    queue(targets);
    return set;
}

void Generation::requeueAtOnce(const std::vector<Uuid>& ids) {
    std::vector<Uuid> waiting;
    for (const Uuid& id : ids)
        if (!results_.contains(id) && !computing_.contains(id)) waiting.push_back(id);
    queue(waiting);
}

void Generation::recalculateReturning(const std::set<Uuid>& ids, const Project& before) {
    if (ids.empty()) return;
    std::vector<Uuid> back;
    // Picks toolpaths that the change brought back: listed in ids, absent from "before" and
    // present now. Those with a result or already computing are left alone.
    for (const ToolpathSpec& s : *model_.document().project().toolpaths)
        if (ids.contains(s.id) && !toolpathWithID(before, s.id) && !computing_.contains(s.id) && !results_.contains(s.id))
            back.push_back(s.id);
    queue(back);
}

KeptResults Generation::keptResults() const { return {results_, suggestions_, bitAdvice_}; }

KeptResults Generation::droppedSince(KeptResults kept) const {
    // What the tables still hold is removed from the copy, so just the lost results remain, along
    // with the suggestions and advice that belong to them. If A and B were kept and B was dropped
    // since, B is left.
    for (auto it = kept.results.begin(); it != kept.results.end();)
        it = results_.contains(it->first) ? kept.results.erase(it) : std::next(it);
    std::erase_if(kept.suggestions, [&](const auto& e) { return !kept.results.contains(e.first); });
    std::erase_if(kept.bitAdvice, [&](const auto& e) { return !kept.results.contains(e.first); });
    return kept;
}

// Expects the project the kept results were made for. A result returns only if its toolpath still
// exists and isn't stale against that project, and if there is neither a newer result nor a
// computation under way.
void Generation::bringBack(const KeptResults& kept, const Project& madeFor) {
    if (kept.results.empty()) return;
    const std::unordered_set<Uuid> stale = staleSince(madeFor);
    bool any = false;
    for (const ToolpathSpec& spec : *model_.document().project().toolpaths) {
        const Uuid& id = spec.id;
        if (!kept.results.contains(id) || stale.contains(id) || results_.contains(id) || computing_.contains(id))
            continue;
        results_.share(kept.results, id);
        // A new number rather than the old one, so views see the returned result as a change.
        resultRevisions_[id] = ++nextResultRevision_;
        errors_.erase(id);
        // The burn picture was erased when the result was dropped and isn't among the kept data,
        // so it is drawn again.
        makeBurnMap(id, results_.shared(id));
        if (const auto it = kept.suggestions.find(id); it != kept.suggestions.end()) suggestions_[id] = it->second;
        if (const auto it = kept.bitAdvice.find(id); it != kept.bitAdvice.end()) bitAdvice_[id] = it->second;
        any = true;
    }
    if (!any) return;
    notify(Topic::Results);
    // The recalculation already asked for may now have nothing left to do.
    scheduleAutoRecalc();
}

} // namespace quarn
