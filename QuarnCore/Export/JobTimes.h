#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"

namespace quarn {

// G-code estimates by key hash. Small files are timed on the spot; from
// `backgroundMoves` moves on the work goes to the background executor and
// the caller gets none until the result is posted back to the main thread.
// An estimate asked for in a slot (what is being timed: a run-sheet step, the
// laser window's program) supersedes the slot's earlier one still under way:
// that one stops and stores nothing.
// Main thread only, apart from the compute functions.
class JobTimeCache {
public:
    using Task = std::function<void()>;
    // Gives the seconds, or none once `stop` is set while it runs.
    using Compute = std::function<std::optional<double>(const std::atomic<bool>& stop)>;
    // Runs a task off the main thread (the utility pool in the application).
    using Executor = std::function<void(Task)>;
    // Runs a task on the main thread.
    using Poster = std::function<void(Task)>;

    static constexpr std::size_t backgroundMoves = 5000;
    static constexpr std::size_t maxEntries = 256;

    JobTimeCache(Executor background, Poster main);
    // A cache for a worker: it knows `values` (the main cache's), times small
    // files itself and keeps the large ones it is asked for, for the main
    // cache to time (replay).
    explicit JobTimeCache(std::unordered_map<std::size_t, double> values);
    JobTimeCache(const JobTimeCache&) = delete;
    JobTimeCache& operator=(const JobTimeCache&) = delete;

    std::optional<double> seconds(std::size_t hash, std::size_t moves, std::function<double()> compute);
    std::optional<double> seconds(std::size_t hash, std::size_t moves, Compute compute,
                                  std::optional<std::size_t> slot);
    // Makes the compute function only when it is to run or be kept: a
    // caller's compute owns copies of the moves, which a stored or pending
    // time needs none of.
    using MakeCompute = std::function<Compute()>;
    std::optional<double> seconds(std::size_t hash, std::size_t moves, const MakeCompute& make,
                                  std::optional<std::size_t> slot);
    // Called on the main thread after a background estimate was stored.
    std::function<void()> onChange;

    std::size_t size() const { return state_->values.size(); }
    const std::unordered_map<std::size_t, double>& values() const { return state_->values; }
    // Asks `into` for every large file this worker's cache was asked for.
    void replay(JobTimeCache& into);
    bool isPending(std::size_t hash) const { return state_->pending.count(hash) > 0; }

private:
    struct State {
        std::unordered_map<std::size_t, double> values;
        std::set<std::size_t> pending;
        std::unordered_map<std::size_t, std::shared_ptr<std::atomic<bool>>> stops; // of each pending hash
        std::unordered_map<std::size_t, std::size_t> slots; // the hash each slot asked for last
        std::set<std::size_t> kept; // pending hashes also asked for without a slot
        // Records that `slot` asks for h, stopping what it asked for before
        // when nothing else waits for that.
        void claim(std::optional<std::size_t> slot, std::size_t h);
    };
    struct Deferred {
        std::size_t hash, moves;
        Compute compute;
        std::optional<std::size_t> slot;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::optional<std::vector<Deferred>> deferred_; // a worker's cache
    Executor background_;
    Poster main_;
};

namespace JobTimes {

// Everything a file's G-code estimate depends on, folded into one hash: three
// sampled moves and the count of each toolpath, the post, the job, the park
// move, the floor, the specs, the rapid rate, the bit sections and the
// controller's motion limits.
std::size_t key(const JobSetup& job, const std::vector<PostToolpath>& items, const PostProcessor& post,
                const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor, double rapidRate,
                const std::vector<PostProcessor::BitSection>* sections,
                const std::optional<MotionLimits>& limits = std::nullopt);

// The program timed line by line as the post writes it, piece by piece and
// never held whole, or the quick sum while it is computed in the background.
// With `limits` (a connected controller's) it is timed as that controller's
// planner runs it, as a streamed job is. `slot` names what is timed, so a
// newer estimate of it stops an older one.
double gcodeSeconds(JobTimeCache& cache, const JobSetup& job, const std::vector<PostToolpath>& items,
                    const PostProcessor& post, const std::optional<ToolChange>& toolChange,
                    std::optional<double> clearedFloor, double rapidRate,
                    const std::vector<PostProcessor::BitSection>* sections,
                    const std::optional<MotionLimits>& limits = std::nullopt, std::string_view slot = {});
// A file's estimate, its bit sections and its module part included, in the
// slot of its step for `caller`.
double gcodeSeconds(JobTimeCache& cache, const ExportFile& file, const PostProcessor& post, double rapidRate,
                    const std::optional<MotionLimits>& limits = std::nullopt, std::string_view caller = "run sheet");
// The program's seconds as gcodeSeconds computes them, or none once `stop` is set.
std::optional<double> programSeconds(const JobSetup& job, const std::vector<PostToolpath>& items,
                                     const PostProcessor& post, const std::optional<ToolChange>& toolChange,
                                     std::optional<double> clearedFloor, double rapidRate,
                                     const std::vector<PostProcessor::BitSection>* sections,
                                     const std::optional<MotionLimits>& limits, const std::atomic<bool>& stop);

// The job router's rapid rate, else the built-in profile's for the post's dialect.
double routerRapidRate(const ExportContext& c, const PostProcessor& post);
// The quick estimate: lasers at the job laser's rapid rate (6000 without
// one), bits at 5080 mm/min whatever the router.
double estimatedSeconds(const ExportContext& c, const ToolpathResult& result);

} // namespace JobTimes

} // namespace quarn
