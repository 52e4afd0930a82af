#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/ProfileTable.h"
#include "QuarnCore/Project/JobSetup.h"

namespace quarn {

struct Tool;
struct ToolpathResult;

// The top of the material as a grid of heights, lowered along the moves of
// toolpath results by sweeping the bit's cutting profile through it.
//
// Node (i, j) lies at (i × cellSize, j × cellSize) mm from the material's
// bottom-left corner and is stored at i + j × nx; heights are mm below the
// material top (0 untouched, never below −thickness). Not thread-safe: one
// caller at a time; `apply` runs its own parallel loop inside.
class StockSimulator {
public:
    // Whether a flat bit skips the cells that the sample just before it has
    // already lowered at least as far. The heights are the same either way.
    enum class FlatShortcut : bool { off, on };

    // Smallest grid spacing, mm.
    static constexpr double minCellSize = 0.05;
    // Floor of a profile table's radius, in cells.
    static constexpr double minTableRadius = 0.7071077811865476;
    // The grid holds at most this many times the cell budget (only a
    // degenerate board, far longer than wide, comes near it).
    static constexpr std::int64_t gridSlack = 4;
    // Cell budgets above this are taken as this.
    static constexpr std::int64_t maxGridCells = std::int64_t{1} << 30;
    // Samples of one move, whatever the stock: a move needing more is
    // clipped to the stock and, if still longer, sampled more coarsely.
    static constexpr std::int64_t maxMoveSamples = std::int64_t{1} << 24;
    // Samples swept at once; longer results are swept in several batches,
    // which gives the same heights.
    static constexpr std::size_t sweepBatch = std::size_t{1} << 21;

    // A flat stock for the job's material. The cell budget is `maxCells`, or
    // the current generation context's simulation budget when absent.
    explicit StockSimulator(JobSetup job, std::optional<std::int64_t> maxCells = std::nullopt,
                            FlatShortcut shortcut = FlatShortcut::on);

    // The grid such a stock has, without making it.
    struct GridSize {
        double cellSize = 0;
        int nx = 0;
        int ny = 0;
    };
    static GridSize gridSize(const JobSetup& job, std::int64_t maxCells);

    const JobSetup& job() const { return job_; }
    double cellSize() const { return cellSize_; }
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    const std::vector<float>& heights() const { return heights_; }

    // Lowers the heights along the result's moves with its tool; each call
    // sees what earlier calls left. Returns warnings for moves that reach so
    // far beyond the stock that only their part over it was simulated.
    // A cancelled generation context leaves the bands not yet begun untouched.
    std::vector<std::string> apply(const ToolpathResult& result);

    // Height at node (i, j); std::out_of_range outside the grid.
    float height(int i, int j) const;
    // Replaces the heights; std::invalid_argument unless nx × ny values.
    void restore(std::vector<float> heights);
    // Back to flat stock.
    void reset();

    // The bit's cutting surface at `radius` (mm) sampled for a grid of
    // `cellSize` (mm): radius in cells (at least minTableRadius), 16 entries
    // per cell between 64 and 8192 in all; 0 where the tool has no profile.
    static ProfileTable profileTable(const Tool& tool, double radius, double cellSize);

    // Widening of a footprint whose reach (cells) is under 1.75 cells, so a
    // narrow bit still marks the cells it passes by area.
    static float shift(float reach) {
        const float s = 1.75f - reach;
        return s > 0 ? (s < 0.75f ? s : 0.75f) : 0.0f;
    }

    // Columns of row `row` inside the circle of radius r (cells) about (x, y),
    // not clamped to the grid: [first, last], or none when the row misses.
    struct Span {
        float first = 0;
        float last = -1;
    };
    static std::optional<Span> span(float x, float y, float r, int row);

private:
    JobSetup job_;
    double cellSize_ = minCellSize;
    int nx_ = 2;
    int ny_ = 2;
    std::vector<float> heights_;
    FlatShortcut shortcut_;
};

} // namespace quarn
