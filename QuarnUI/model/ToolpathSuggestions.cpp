// The one offer a finished toolpath may get: a clearance bit or a 3D roughing
// pass, tried off the main thread and offered only while its basis holds.
#include <algorithm>
#include <cmath>
#include <limits>

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/GenerationContext/FieldCache.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/ThreadPriority.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathLookup.h"

namespace quarn {

namespace {

// Finds out whether a finished toolpath would gain from a clearance bit or a roughing pass, and
// offers the answer as a suggestion. considerSuggestion makes the quick checks, copies what the
// trial needs and hands the trial to Generation. The trial generates toolpaths on project copies
// and posts its outcome back to the model's thread, where offer drops it if its basis has changed.
// applySuggestion turns an accepted offer into a document change, and dismissSuggestion marks the
// toolpath so that it is passed over.
constexpr std::string_view roughingWarningPrefix = "Run a 3D Roughing";
// A clearance trial generates up to two toolpaths for each bit, so this holds one suggestion to at
// most six.
constexpr std::size_t clearanceTrials = 3;
constexpr std::size_t trialFieldCacheCapacity = 2;

// An empty result counts as cutting nothing, as does one made of rapids alone. Such a clearance
// pass is no use as a trial.
bool cutsAnything(const ToolpathResult& r) {
    return std::any_of(r.moves.begin(), r.moves.end(), [](const Move& m) { return m.kind != MoveKind::rapid; });
}

} // namespace

// The saving must reach both a quarter of the current time and 180 seconds. At 600 seconds a
// quarter is 150, so 180 is needed; at 3600 it takes 900. The two limits meet at 720.
bool Toolpaths::suggestionPaysOff(double current, double best) {
    return current - best >= std::max(0.25 * current, 180.0);
}

std::string Toolpaths::clearanceSuggestionMessage(const ToolpathSpec& spec, const Tool& bit, double current,
                                                 double best) {
    const std::string noun = spec.kind.rawValue == "pocket" ? "the bulk of this pocket" : "the flat areas";
    return "Clearing " + noun + " with the " + ToolNaming::shortName(bit) + " first would cut this from " +
           JobTimeText::duration(current) + " to " + JobTimeText::about(best) + ".";
}

// When the trial could not time the roughing pass, the time in brackets is left out and the rest
// of the sentence still holds.
std::string Toolpaths::roughingSuggestionMessage(const Tool& bit, double depth, Units units,
                                                std::optional<double> roughSeconds) {
    const std::string time = roughSeconds ? " (" + JobTimeText::about(*roughSeconds) + ")" : "";
    return "This finishing pass cuts up to " + units.format(depth) + " " +
           (units == Units::inches ? "in" : "mm") + " deep in one go. Roughing first with the " +
           ToolNaming::shortName(bit) + time + " protects the bit and gives a cleaner finish.";
}

// Returns at the first check that fails, before any costly work. The trial works on copies taken
// here, so edits made meanwhile do not reach it. The registry is captured as a bare pointer and
// has to outlive the trial.
void Toolpaths::considerSuggestion(const ToolpathSpec& spec, const ToolpathResult& result) {
    const ComputeBudget budget = model_.budgetProvider().budget();
    if (!budget.suggestClearance) return;
    if (dismissedSuggestions_.contains(spec.id) || model_.generation().suggestions().contains(spec.id)) return;
    const Project basis = model_.document().project();
    const double safeZ = model_.document().project().job.safeZ;
    const Units units = model_.document().project().job.units;
    // Recorded now so that offer can tell whether the toolpath's basis moved on while the trial
    // ran.
    const std::uint64_t revision = model_.generation().basisRevision(spec.id);
    const GenerationScheduler::Generate generate = model_.generation().scheduler().generator();
    const ToolpathRegistry* registry = &model_.plugins().toolpaths();
    // One context serves all generations of the trial, so they share its field cache and are
    // cancelled together.
    auto context = std::make_shared<GenerationContext>(budget, std::make_shared<FieldCache>(trialFieldCacheCapacity));
    QPointer<AppModel> self(&model_);

    std::function<void()> trial;
    if (AreaClearanceStrategy::supportedKinds.contains(spec.kind.rawValue) &&
        !AreaClearanceStrategy::companion(spec.id, model_.document().project())) {
        std::vector<Tool> candidates = clearanceCandidates(model_.stores().toolsForMaterialOrAll());
        // In a pocket the clearance bit must be at least 1.5 times the pocket's own: for a 4.0
        // bit, 6.0 stays and 5.0 goes.
        if (spec.kind.rawValue == "pocket")
            std::erase_if(candidates, [&](const Tool& t) { return !(t.diameter >= 1.5 * spec.tool.diameter); });
        if (candidates.empty()) return;
        const double t0 = result.estimatedSeconds(safeZ, suggestionRapidRate);
        // A toolpath that is short already is not worth a trial. The negated test also stops a
        // time that is NaN.
        if (!(t0 > suggestionMinimumSeconds)) return;
        // The list is sorted biggest first, so the cut keeps the biggest bits. It comes after the
        // pocket filter, so no trial is spent on bits that are too small.
        if (candidates.size() > clearanceTrials) candidates.resize(clearanceTrials);
        trial = [self, candidates, spec, basis, registry, context, generate, safeZ, t0, revision] {
            std::optional<std::pair<Tool, double>> best;
            for (const Tool& bit : candidates) {
                // Each bit starts from a fresh copy, so no changes are carried over from the bit
                // before.
                Project copy = basis;
                setClearance(bit, spec, copy);
                const auto companion = AreaClearanceStrategy::companion(spec.id, copy);
                if (!companion) continue;
                double total = 0;
                try {
                    const ToolpathResult cleared = generate(*companion, copy, *registry, context);
                    if (!cutsAnything(cleared)) continue;
                    const ToolpathSpec* parent = toolpathWithID(copy, spec.id);
                    if (!parent) continue;
                    // Generated on the copy that holds the companion, so its time is for the work
                    // left after clearing. The total counts both passes.
                    const ToolpathResult rest = generate(*parent, copy, *registry, context);
                    total = cleared.estimatedSeconds(safeZ, suggestionRapidRate) +
                            rest.estimatedSeconds(safeZ, suggestionRapidRate);
                } catch (...) {
                    // Cancelling ends the whole trial, while any other failure only drops this
                    // bit.
                    if (context->isCancelled()) return;
                    continue;
                }
                // The first total must be finite to become the best, and later ones must be lower,
                // so NaN or infinity never wins.
                if (!best ? std::isfinite(total) : total < best->second) best = std::make_pair(bit, total);
            }
            // Clearing in 200 seconds and finishing in 400 gives 600. Against 900 that saves 300,
            // more than the 225 needed, so it is offered.
            if (!best || !suggestionPaysOff(t0, best->second) || !self) return;
            ToolpathSuggestion offered{clearanceSuggestionMessage(spec, best->first, t0, best->second),
                                       "Add clearance bit", ToolpathSuggestion::Action::clearance(best->first)};
            // The queued call runs offer on the model's thread. The pointer is tested again there,
            // because the model can go away while the call waits.
            QMetaObject::invokeMethod(
                self.data(),
                [self, offered, spec, basis, revision] {
                    if (self) self->toolpaths().offer(offered, spec, basis, revision);
                },
                Qt::QueuedConnection);
        };
    } else if (spec.kind.rawValue == "3d-finish") {
        // The finishing result's own warning decides whether roughing is worth offering. It is
        // matched by its opening words, so the warning's text and roughingWarningPrefix must
        // change together.
        if (std::none_of(result.warnings.begin(), result.warnings.end(),
                         [](const std::string& w) { return w.starts_with(roughingWarningPrefix); }))
            return;
        const std::vector<Tool> candidates = clearanceCandidates(model_.stores().toolsForMaterialOrAll());
        if (candidates.empty()) return;
        const auto strategy = registry->strategy(ToolpathKind("3d-rough"));
        if (!strategy) return;
        const Tool bit = candidates.front();
        // Heights below zero are cuts, so the lowest z with its sign turned is the depth: -12
        // gives 12.
        const double depth = result.moves.empty() ? 0 : -result.moves.figures().low.z;
        trial = [self, strategy, bit, spec, basis, registry, context, generate, safeZ, units, depth, revision] {
            Project copy = basis;
            const ToolpathSpec rough = strategy->defaultSpec("3D Roughing", bit, spec.pathIDs, copy.job);
            copy.toolpaths.mutate().push_back(rough);
            std::optional<double> seconds;
            try {
                seconds = generate(rough, copy, *registry, context).estimatedSeconds(safeZ, suggestionRapidRate);
            } catch (...) {
                // The generation only supplies the time. If it fails without being cancelled, the
                // offer is still made, without a time. Unlike clearance, roughing does not have to
                // save any.
                if (context->isCancelled()) return;
            }
            if (!self) return;
            ToolpathSuggestion offered{roughingSuggestionMessage(bit, depth, units, seconds), "Add 3D Roughing",
                                       ToolpathSuggestion::Action::roughing(bit)};
            QMetaObject::invokeMethod(
                self.data(),
                [self, offered, spec, basis, revision] {
                    if (self) self->toolpaths().offer(offered, spec, basis, revision);
                },
                Qt::QueuedConnection);
        };
    } else {
        return;
    }

    // Each path that gets here has set trial; the others have returned.
    model_.generation().runTrial(context, std::move(trial));
}

// Compares the present state with what the trial started from: the revision, the toolpath's
// inputs, its paths and the job's inputs. Any difference drops the suggestion without a message,
// as its times would no longer fit. The toolpath must also still have a result.
void Toolpaths::offer(const ToolpathSuggestion& suggestion, const ToolpathSpec& spec, const Project& basedOn,
                     std::uint64_t basis) {
    if (dismissedSuggestions_.contains(spec.id) || model_.generation().basisRevision(spec.id) != basis) return;
    const ToolpathSpec* current = toolpathWithID(model_.document().project(), spec.id);
    if (!current || !Generation::sameInputs(*current, spec)) return;
    if (model_.document().project().pathsWithIDs(spec.pathIDs) != basedOn.pathsWithIDs(spec.pathIDs)) return;
    if (model_.document().project().job.toolpathInputs() != basedOn.job.toolpathInputs()) return;
    if (!model_.generation().results().contains(spec.id)) return;
    model_.generation().setSuggestion(spec.id, suggestion);
}

void Toolpaths::applySuggestion(const Uuid& toolpathID) {
    const auto entry = model_.generation().suggestions().find(toolpathID);
    if (entry == model_.generation().suggestions().end()) return;
    const ToolpathSpec* found = toolpathWithID(model_.document().project(), toolpathID);
    if (!found) return;
    const ToolpathSpec spec = *found;
    // Copied before the suggestion is cleared, because clearing it can leave entry invalid.
    const ToolpathSuggestion::Action action = entry->second.action;
    model_.generation().setSuggestion(toolpathID, std::nullopt);
    if (action.kind == ToolpathSuggestion::Action::Kind::roughing) {
        const auto strategy = model_.plugins().toolpaths().strategy(ToolpathKind("3d-rough"));
        if (!strategy) return;
        const auto count = std::count_if(model_.document().project().toolpaths->begin(), model_.document().project().toolpaths->end(),
                                         [](const ToolpathSpec& s) { return s.kind.rawValue == "3d-rough"; });
        const ToolpathSpec rough = strategy->defaultSpec("3D Roughing " + std::to_string(count + 1), action.tool,
                                                         spec.pathIDs, model_.document().project().job);
        model_.document().mutate("Add 3D Roughing", [&](Project& p) {
            auto& list = p.toolpaths.mutate();
            // Roughing goes right before its finishing pass. If that pass were not found, the
            // iterator would be the end and roughing would be appended.
            const auto at = std::find_if(list.begin(), list.end(),
                                         [&](const ToolpathSpec& s) { return s.id == toolpathID; });
            list.insert(at, rough);
        });
        // The finishing pass starts from the roughed stock.
        model_.generation().computeInOrder({rough.id, toolpathID});
        return;
    }
    // setClearance also covers a companion that has turned up since the offer: it then gets this
    // bit, and no second one is added.
    model_.document().mutate("Add clearance bit", [&](Project& p) { setClearance(action.tool, spec, p); });
    model_.generation().computeWithLinks(toolpathID);
}

// The id is remembered as well as the offer cleared. offer checks the same set, so a trial still
// running cannot bring the suggestion back.
void Toolpaths::dismissSuggestion(const Uuid& toolpathID) {
    model_.generation().setSuggestion(toolpathID, std::nullopt);
    dismissedSuggestions_.insert(toolpathID);
}

} // namespace quarn
