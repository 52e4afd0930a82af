#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "QuarnCore/Project/Move.h"
#include "QuarnCore/Simulation/CutTimeline.h"
#include "QuarnCore/Simulation/StockSimulator.h"

namespace quarn {

// The material at any time of a timeline: a stock simulator and a laser burn
// grid on the same nodes. Playing forward cuts only what happened since the
// last time; going back restores the nearest earlier checkpoint and cuts
// forward from it. Not thread-safe: one caller at a time.
class CutPlayback {
public:
    // An inclusive rectangle of grid nodes: columns i0…i1, rows j0…j1.
    struct CellRect {
        int i0 = 0, j0 = 0, i1 = 0, j1 = 0;
        CellRect unionWith(const CellRect& o) const;
        bool operator==(const CellRect&) const = default;
    };

    // Router batches shorter than this always run on the processor.
    static constexpr std::size_t gpuBatchMoves = 4000;

    // A playback at time 0 on fresh stock. `maxCells` is the grid's cell
    // budget; `memoryBudget` (bytes) bounds the checkpoints, of which there
    // are between 8 and 200, never closer than 0.5 s.
    CutPlayback(CutTimeline timeline, const JobSetup& job, std::int64_t maxCells, std::int64_t memoryBudget);

    const CutTimeline& timeline() const { return timeline_; }
    const StockSimulator& sim() const { return sim_; }
    // Per node the strongest burn so far, 0 never burnt … 255; empty without a laser.
    const std::vector<std::uint8_t>& burn() const { return burn_; }
    bool hasLaser() const { return hasLaser_; }
    double time() const { return time_; }
    double checkpointInterval() const { return checkpointInterval_; }

    CellRect allCells() const { return {0, 0, sim_.nx() - 1, sim_.ny() - 1}; }

    // Shows the material at `to` (clamped into the timeline); returns the
    // nodes whose height or burn may have changed, none when nothing did.
    std::optional<CellRect> seek(double to);

private:
    struct Checkpoint {
        double time = 0;
        std::vector<float> heights;
        std::vector<std::uint8_t> burn;
    };

    void moveCursor(double t);
    void cut(double t);
    void flush();
    void markDirty(const std::vector<Vec3>& points, double radius);
    std::vector<Vec3> points(const MotionSegment& segment, double from, double to) const;
    void burnAlong(const std::vector<Vec3>& points, const Tool& tool, double power);

    const CutTimeline timeline_;
    StockSimulator sim_;
    std::vector<std::uint8_t> burn_;
    bool hasLaser_ = false;
    double time_ = 0;
    double checkpointInterval_ = 0.5;
    std::map<std::int64_t, Checkpoint> checkpoints_;
    std::size_t cursorSegment_ = 0;
    double cursorFraction_ = 0;
    std::optional<CellRect> dirty_;

    // The router path gathered for the next simulation batch.
    std::optional<Tool> pendingTool_;
    std::vector<Move> pendingMoves_;
    Vec3 pendingStart_;
};

} // namespace quarn
