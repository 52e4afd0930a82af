#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"

namespace quarn {

// G-code estimates by key hash. Small files are timed on the spot; from
// `backgroundMoves` moves on the work goes to the background executor and
// the caller gets none until the result is posted back to the main thread.
// Main thread only, apart from the compute functions.
class JobTimeCache {
public:
    using Task = std::function<void()>;
    // Runs a task off the main thread (the utility pool in the application).
    using Executor = std::function<void(Task)>;
    // Runs a task on the main thread.
    using Poster = std::function<void(Task)>;

    static constexpr std::size_t backgroundMoves = 5000;
    static constexpr std::size_t maxEntries = 256;

    JobTimeCache(Executor background, Poster main);
    JobTimeCache(const JobTimeCache&) = delete;
    JobTimeCache& operator=(const JobTimeCache&) = delete;

    std::optional<double> seconds(std::size_t hash, std::size_t moves, std::function<double()> compute);
    // Called on the main thread after a background estimate was stored.
    std::function<void()> onChange;

    std::size_t size() const { return state_->values.size(); }
    bool isPending(std::size_t hash) const { return state_->pending.count(hash) > 0; }

private:
    struct State {
        std::unordered_map<std::size_t, double> values;
        std::set<std::size_t> pending;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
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

// The rendered program timed line by line, or the quick sum while it is
// computed in the background. With `limits` (a connected controller's) it is
// timed as that controller's planner runs it, as a streamed job is.
double gcodeSeconds(JobTimeCache& cache, const JobSetup& job, const std::vector<PostToolpath>& items,
                    const PostProcessor& post, const std::optional<ToolChange>& toolChange,
                    std::optional<double> clearedFloor, double rapidRate,
                    const std::vector<PostProcessor::BitSection>* sections,
                    const std::optional<MotionLimits>& limits = std::nullopt);
// A file's estimate, its bit sections and its module part included.
double gcodeSeconds(JobTimeCache& cache, const ExportFile& file, const PostProcessor& post, double rapidRate,
                    const std::optional<MotionLimits>& limits = std::nullopt);

// The job router's rapid rate, else the built-in profile's for the post's dialect.
double routerRapidRate(const ExportContext& c, const PostProcessor& post);
// The quick estimate: lasers at the job laser's rapid rate (6000 without
// one), bits at 5080 mm/min whatever the router.
double estimatedSeconds(const ExportContext& c, const ToolpathResult& result);

} // namespace JobTimes

} // namespace quarn
