#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnUI/model/GenerationScheduler.h"
#include "QuarnUI/model/KeptResults.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ToolpathDraft.h"
#include "QuarnUI/model/ToolpathSuggestion.h"

class QThreadPool;

namespace quarn {

class AppModel;
struct BurnMap;
class ComputeBudgetProvider;
class GenerationContext;

// The toolpaths' results: the scheduler that computes them, what is published
// and dropped as the document changes, the automatic recalculation, and the
// background follow-ups of a result (suggestion trials, bit advice, reach and
// focus warnings). Main thread only.
class Generation final {
  public:
    // Steps of a finished generation that belong to later subsystems
    // (suggestions, reach and focus warnings, bit advice). Unset: none runs.
    struct PublishFollowUps {
        std::function<void(AppModel&, const ToolpathSpec&, const ToolpathResult&)> suggestion;
        std::function<void(AppModel&, const ToolpathSpec&, const ToolpathResult&)> reachWarning;
        std::function<void(AppModel&, const ToolpathSpec&, const ToolpathResult&)> focusWarning;
        // The stored result itself (null for a failed generation): the advice reads it in place.
        std::function<void(AppModel&, const ToolpathSpec&, std::shared_ptr<const ToolpathResult>)> bitAdvice;
    };
    static constexpr double defaultAutoRecalcDelay = 0.5;

    // `model` is the document generated and what publishes; without
    // `generate`, ToolpathGenerator::generate.
    Generation(AppModel& model, ComputeBudgetProvider& budget, GenerationScheduler::Generate generate);
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;
    ~Generation();
    // Cancels the timer, the generations and the follow-ups, and waits for
    // them; the model's first step as it goes.
    void shutdown();

    GenerationScheduler& scheduler() const { return *scheduler_; }
    PublishFollowUps& followUps() { return followUps_; }

    // Toolpath results ------------------------------------------------------------------
    const ResultTable& results() const { return results_; }
    const std::map<Uuid, std::string>& errors() const { return errors_; }
    const std::set<Uuid>& computing() const { return computing_; }
    // Anything running off the main thread for the results: generations,
    // cancelled ones still returning, follow-ups and trials.
    bool working() const;
    // Raised on every store and drop of a toolpath's result, so previews can
    // key their caches on it; 0 for a toolpath never published.
    std::uint64_t resultRevision(const Uuid& toolpathID) const;
    const std::map<Uuid, std::uint64_t>& resultRevisions() const { return resultRevisions_; }
    // The canvas's burn picture of a laser toolpath's result, made on the
    // background pool once the result lands, so that no view walks the moves
    // on the main thread: the map (none when nothing burns), or null while
    // it is made (burnMapPending) or for a result no worker summarized.
    const std::optional<BurnMap>* burnMap(const Uuid& toolpathID) const;
    bool burnMapPending(const Uuid& toolpathID) const;
    static constexpr std::int64_t burnMaxSide = 1600; // cells on the longer side
    // Compute now, ahead of queued work.
    void compute(const Uuid& id);
    // The same for several, started in this order.
    void computeInOrder(const std::vector<Uuid>& ids);
    // The toolpath and those of its linked clearance toolpaths without a result.
    void computeWithLinks(const Uuid& id);
    // Accepts a finished generation only while its inputs are current.
    // The outcome's moves are stored as they are, never copied.
    void publish(GenerationScheduler::Outcome outcome, const ToolpathSpec& spec, const Project& from);
    // Equal apart from export, visibility, layer, from-layer and priority.
    static bool sameInputs(const ToolpathSpec& a, const ToolpathSpec& b);
    static bool sameInputs(const std::optional<ToolpathSpec>& a, const std::optional<ToolpathSpec>& b);
    // Drops the results `before` → project made stale; schedules the
    // automatic recalculation when asked.
    void invalidateStaleResults(const Project& before, bool autoRecalc);
    // Each raises the toolpath's result revision.
    void storeResult(const Uuid& id, ToolpathResult result);
    void dropResult(const Uuid& id);
    // Drops every result, error, suggestion and bit advice, for a document
    // that replaces the open one; notifies nothing.
    void forgetResults();
    // Used by the scheduler, on the main thread.
    void setComputing(const Uuid& id, bool on);
    void clearError(const Uuid& id);

    // What follows a result. Each write notifies Results; the draft notifies
    // Sheets, as it presents the toolpath editor.
    const std::map<Uuid, ToolpathSuggestion>& suggestions() const { return suggestions_; }
    void setSuggestions(std::map<Uuid, ToolpathSuggestion> suggestions);
    // None removes the toolpath's entry.
    void setSuggestion(const Uuid& toolpathID, std::optional<ToolpathSuggestion> suggestion);
    // Every list is non-empty: an empty one is never stored.
    const std::map<Uuid, std::vector<BitAdvisor::Finding>>& bitAdvice() const { return bitAdvice_; }
    void setBitAdvice(std::map<Uuid, std::vector<BitAdvisor::Finding>> advice);
    // An empty list removes the toolpath's entry.
    void setBitAdvice(const Uuid& toolpathID, std::vector<BitAdvisor::Finding> findings);
    const std::optional<ToolpathDraft>& toolpathDraft() const { return toolpathDraft_; }
    void setToolpathDraft(std::optional<ToolpathDraft> draft);

    // Raised for every toolpath an edit makes stale; late answers of older
    // bases are dropped.
    std::uint64_t basisRevision(const Uuid& toolpathID) const;
    // A follow-up on the background pool (two workers at the utility level).
    void runFollowUp(std::function<void()> task);
    // A suggestion's trial on its own one-worker pool at the background
    // level; its context is cancelled when the model goes.
    void runTrial(const std::shared_ptr<GenerationContext>& context, std::function<void()> trial);
    // Blocks until the background follow-ups have finished (their answers
    // still arrive through the event loop).
    void waitForFollowUps();

    // Automatic recalculation ---------------------------------------------------------
    double autoRecalcDelay() const { return autoRecalcDelay_; }
    void setAutoRecalcDelay(double seconds) { autoRecalcDelay_ = seconds; }
    bool autoRecalcPending() const { return autoRecalcPending_; }
    std::vector<Uuid> autoRecalcCandidates() const;
    void scheduleAutoRecalc();
    void autoRecalculate();
    void computeAllStale();
    bool hasStaleToolpaths() const;
    std::set<Uuid> recalculateToolpaths();
    // Queues at once the ids without a result that are not computing.
    void requeueAtOnce(const std::vector<Uuid>& ids);
    // Queues the ids that an undo or redo brought back into the document
    // without a result.
    void recalculateReturning(const std::set<Uuid>& ids, const Project& before);

    // Results across undo and redo --------------------------------------------------
    // What is held now, shared with the table (no moves are copied).
    KeptResults keptResults() const;
    // Of `kept`, what is no longer held.
    KeptResults droppedSince(KeptResults kept) const;
    // Stores the kept results of the toolpaths that have none and whose inputs
    // are as they were in `madeFor`, the document they were made for.
    void bringBack(const KeptResults& kept, const Project& madeFor);

  private:
    using Topic = ModelChanges::Topic;
    using Change = ModelChanges::Change;
    void notify(Change change);
    // The toolpaths of the open document whose inputs differ from those in `before`.
    std::unordered_set<Uuid> staleSince(const Project& before) const;
    void makeBurnMap(const Uuid& id, std::shared_ptr<const ToolpathResult> result);
    void queue(const std::vector<Uuid>& ids);
    void stopFollowUps();

    AppModel& model_;
    std::unique_ptr<GenerationScheduler> scheduler_;
    PublishFollowUps followUps_;
    ResultTable results_;
    std::map<Uuid, std::string> errors_;
    std::set<Uuid> computing_;
    std::map<Uuid, std::uint64_t> resultRevisions_;
    struct KeptBurn {
        std::uint64_t token = 0; // the request it answers
        std::shared_ptr<const std::optional<BurnMap>> map;
    };
    std::map<Uuid, KeptBurn> burns_;
    std::uint64_t nextBurnToken_ = 0;
    std::map<Uuid, ToolpathSuggestion> suggestions_;
    std::map<Uuid, std::vector<BitAdvisor::Finding>> bitAdvice_;
    std::optional<ToolpathDraft> toolpathDraft_;
    // This pool and the follow-ups' below: waited for only as the model shuts
    // down, once the trials are cancelled.
    std::shared_ptr<QThreadPool> trialPool_;
    std::vector<std::weak_ptr<GenerationContext>> trialContexts_;
    std::map<Uuid, std::uint64_t> basisRevisions_;
    std::uint64_t nextBasisRevision_ = 0;
    std::shared_ptr<QThreadPool> followUpPool_;
    std::uint64_t nextResultRevision_ = 0;
    double autoRecalcDelay_ = defaultAutoRecalcDelay;
    std::optional<std::uint64_t> autoRecalcTimer_;
    bool autoRecalcPending_ = false;
};

} // namespace quarn
