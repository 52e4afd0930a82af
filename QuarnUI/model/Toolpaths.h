#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnCore/Project/DetailCandidate.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnUI/model/MaterialTestSettings.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ToolpathDraft.h"
#include "QuarnUI/model/ToolpathSuggestion.h"

namespace quarn {

class AppModel;
struct HeightMap;

// The toolpaths of the document: making, editing, ordering and deleting
// them, their suggestions and warnings, material tests, surface details, the
// relief reach, router feeds and which toolpaths are ready. It reaches the
// document, the results and the export flow through the model it is given.
// Main thread only.
class Toolpaths final {
  public:
    using IDSet = std::set<Uuid>;

    explicit Toolpaths(AppModel& model);
    Toolpaths(const Toolpaths&) = delete;
    Toolpaths& operator=(const Toolpaths&) = delete;

    // Toolpath life cycle (ToolpathLifecycle.cpp, ToolpathLists.cpp) -----------------------
    struct ToolpathDeleteQuestion {
        Uuid id;
        std::string title;
        std::string message;
        bool operator==(const ToolpathDeleteQuestion&) const = default;
    };
    // One placed model under a toolpath, as the reach check reads it.
    struct ReliefModel {
        Uuid id;
        std::shared_ptr<const HeightMap> map;
        double width = 0; // mm, of the frame path's box
        double depth = 0; // mm, never below 0
        std::uint64_t fingerprint = 0; // of the heights, mask and details
    };
    struct ReliefReachInfo {
        double reach = 1;
        std::optional<std::pair<Tool, double>> best;
    };
    static constexpr double popoverCloseDelay = 0.35;
    static constexpr std::size_t reliefReachCacheLimit = 64;
    static const std::vector<std::string>& notForClearing();
    // End mills fit for clearing, biggest first, one per size.
    static std::vector<Tool> clearanceCandidates(const std::vector<Tool>& tools);
    // Adds, retargets or removes the toolpath's area-clearance companion in `project`.
    static void setClearance(const std::optional<Tool>& tool, const ToolpathSpec& spec, Project& project);
    void newToolpath(const ToolpathKind& kind, const std::optional<Uuid>& onLayer);
    void editToolpath(const Uuid& id);
    void commitDraft(const ToolpathDraft& draft);
    void addInlayPlug(const ToolpathSpec& spec);
    void makeInlayTestCut(const Uuid& id, double size);
    void deleteToolpath(const Uuid& id);
    void duplicateToolpath(const Uuid& id);
    // Written in place: no undo step. A missing value leaves that flag alone.
    void setToolpathFlag(const Uuid& id, std::optional<bool> visible, std::optional<bool> exportEnabled);
    // The usual list move: the rows at `from` land before the row at `to`.
    void moveToolpath(const std::set<std::size_t>& from, std::size_t to);
    void moveToolpath(const Uuid& id, const Uuid& toLayer, const std::optional<Uuid>& before);
    // By name ignoring case, else by 1-based number, else by a name containing it.
    static std::optional<ToolpathSpec> toolpathMatching(const std::string& text, const std::vector<ToolpathSpec>& list);
    ToolpathDeleteQuestion toolpathDeleteQuestion(const ToolpathSpec& spec) const;
    std::optional<ToolpathDeleteQuestion> pendingToolpathDeleteQuestion() const;
    const std::optional<Uuid>& pendingToolpathDelete() const { return pendingToolpathDelete_; }
    void setPendingToolpathDelete(std::optional<Uuid> id);
    bool toolpathListShown() const { return toolpathListShown_; }
    void setToolpathListShown(bool shown);
    void askToDeleteToolpath(const Uuid& id, bool afterMenu);
    void confirmToolpathDelete(const Uuid& id);
    std::vector<Tool> layerLasers() const;
    void toolpathsFromLayers();
    void laserToolpathsFromLayers(const Tool& tool, const std::optional<LaserDepthOptions>& depths);
    void routerToolpathsFromLayers(const ToolpathKind& kind, const Tool& tool, const IDSet& layerIDs,
                                   const IDSet& allowTooDeep);
    Tool defaultLayerToolpathBit(const ToolpathKind& kind) const;
    // The Cut Order sheet's working copy: its toolpaths in its order, then
    // those the document gained; its cut-order options.
    void applyCutOrder(const Project& working);
    static std::vector<ReliefModel> reliefModels(const std::vector<Uuid>& pathIDs, const Project& project);
    // Safe on any thread; answers are shared through a process-wide cache.
    static std::optional<ReliefReachInfo> reliefReach(const Tool& tool, const std::vector<Tool>& tools,
                                                      const std::vector<ReliefModel>& models);
    static std::string reliefReachKey(const Tool& tool, const std::vector<Tool>& tools,
                                      const std::vector<ReliefModel>& models);
    static std::size_t reliefReachCacheSize();
    // What follows a published result, off the main thread (ToolpathFollowUps.cpp).
    BitAdvisor::Context advisorContext() const;
    // Reads the stored result in place on the worker; null for a failed generation.
    void adviseBit(const ToolpathSpec& spec, std::shared_ptr<const ToolpathResult> result);
    void completeReachWarning(const ToolpathSpec& spec, const ToolpathResult& result);
    // Laser toolpaths over a relief that leaves the focus of a laser without Z.
    void completeFocusWarning(const ToolpathSpec& spec, const ToolpathResult& result);
    std::optional<std::string> focusWarning(const Uuid& toolpathID) const;
    // A copy of the bit in the library's "Laser / <material>" folder.
    Tool saveLaserPreset(const Tool& tool, const std::string& name, const std::string& material);
    // Router feeds against the job's router (ToolpathFeeds.cpp): none or
    // empty without one.
    std::optional<CNCSpeedCheck::Check> cncSpeedCheck(const ToolpathSpec& spec) const;
    // Exported router toolpaths over the limits.
    std::vector<CNCSpeedCheck::Item> cncSpeedExcesses() const;
    void halveFeedsToJobCNC(const std::vector<Uuid>& ids);
    void applyFeedsToJobCNC(const std::vector<Uuid>& ids, double typed);
    // Shown router toolpaths with and without a result.
    std::vector<ToolpathResult> calculatedRouterResults() const;
    std::vector<ToolpathSpec> uncalculatedRouterToolpaths() const;
    // Offers a clearance bit or a roughing pass when a trial shows it pays
    // off (ToolpathSuggestions.cpp).
    static constexpr double suggestionRapidRate = 5080; // mm/min
    static constexpr double suggestionMinimumSeconds = 300;
    void considerSuggestion(const ToolpathSpec& spec, const ToolpathResult& result);
    void applySuggestion(const Uuid& toolpathID);
    void dismissSuggestion(const Uuid& toolpathID);
    const std::set<Uuid>& dismissedSuggestions() const { return dismissedSuggestions_; }
    // The clearance offer's sentence; the best time is "about" from a minute.
    static std::string clearanceSuggestionMessage(const ToolpathSpec& spec, const Tool& bit, double current,
                                                  double best);
    static std::string roughingSuggestionMessage(const Tool& bit, double depth, Units units,
                                                 std::optional<double> roughSeconds);
    // Whether a trial's best total saves enough of the current time.
    static bool suggestionPaysOff(double current, double best);
    // Adds the grid's squares, their toolpaths and (when asked) labels in one
    // step (MaterialTest.cpp); always true.
    bool addMaterialTest(const MaterialTestSettings& settings);
    void removeMaterialTest(const Uuid& sourceID);
    // Surface details of placed models from the canvas (SurfaceDetails.cpp).
    std::optional<DetailCandidate> detailCandidate() const;
    void addDetail(SurfaceDetail::Carve carve);
    void addLaserDetail(SurfaceDetail::Laser laser);
    void removeDetail();
    void setDetail(const SurfaceDetail& detail);
    const std::optional<Uuid>& traceDetailModelID() const { return traceDetailModelID_; }
    void setTraceDetailModelID(std::optional<Uuid> id) { traceDetailModelID_ = std::move(id); }
    // Read and cleared by the sheet when it opens; a plain field.
    bool traceDetailStartsAtHeight = false;
    void openTraceDetail();
    // The number of vector paths added; 0 when nothing was traced.
    std::size_t traceModelDetail(const std::optional<Uuid>& modelID, const ReliefTrace::Options& options);
    std::size_t traceModelLevel(const std::optional<Uuid>& modelID, const ReliefTrace::LevelOptions& options);

    // Readiness and failed toolpaths (AppModelReadiness.cpp) ----------------------------
    // Which toolpaths are ready, computing, stale, failed, unticked or on an
    // output-off layer; none covers every machine. A kind without an installed
    // strategy counts as router.
    ToolpathReadiness toolpathReadiness(std::optional<MachineKind> machine) const;
    // Failed for having no vectors: their error is generation's no-vectors text.
    std::set<Uuid> noVectorToolpaths() const;
    // Queues the report's stale toolpaths that still exist and are not computing.
    void recalculate(const ToolpathReadiness& report);
    // Asks before deleting the report's failed toolpaths; nothing when none failed.
    void confirmDeleteFailedToolpaths(const ToolpathReadiness& report, bool all);
    // Classifies afresh (every machine when `all`, else the report's) and
    // deletes what failed. The number deleted.
    std::size_t deleteFailedToolpaths(const ToolpathReadiness& like, bool all);
    // Deletes these toolpaths and their recorded moves in one undo step, except
    // those on locked layers. The number deleted.
    std::size_t deleteToolpaths(const std::vector<Uuid>& failed);
    // False, with the locked-layer alert, when the toolpath's layer is locked.
    bool unlockedToolpath(const ToolpathSpec& spec);
    // Worked out afresh on each read.
    std::optional<ZZeroAdvice> zZeroAdvice() const;
    bool zZeroAdviceDismissed() const { return zZeroAdviceDismissed_; }
    void setZZeroAdviceDismissed(bool dismissed);

    // Every dismissed suggestion is offered again, for a new document.
    void forgetDismissedSuggestions() { dismissedSuggestions_.clear(); }

  private:
    using Topic = ModelChanges::Topic;
    using Change = ModelChanges::Change;
    void notify(Change change);
    void finishToolpathsFromLayers(const LayerToolpathsReport& report);
    std::size_t addTracedDetail(const std::vector<VectorPath>& paths, const PlacedModel& model,
                                const std::string& label);
    std::size_t traceModel(const std::optional<Uuid>& given,
                           const std::function<std::vector<VectorPath>(const Uuid&)>& trace,
                           const std::string& label);
    void offer(const ToolpathSuggestion& suggestion, const ToolpathSpec& spec, const Project& basedOn,
               std::uint64_t basis);

    AppModel& model_;
    std::optional<Uuid> pendingToolpathDelete_;
    bool toolpathListShown_ = false;
    std::optional<Uuid> traceDetailModelID_;
    std::set<Uuid> dismissedSuggestions_;
    bool zZeroAdviceDismissed_ = false;
};

} // namespace quarn
