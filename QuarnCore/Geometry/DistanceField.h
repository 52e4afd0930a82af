#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "QuarnCore/Foundation/BulkBuffer.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class GenerationContext;

// A grid as the sweep routines see it: node (i, j) at origin + (i, j) * cellSize (mm).
struct GridSpec {
    double originX = 0;
    double originY = 0;
    double cellSize = 0;
    std::int64_t nx = 0;
    std::int64_t ny = 0;

    // nx * ny; throws std::overflow_error when that does not fit.
    std::int64_t cellCount() const;
    bool operator==(const GridSpec&) const = default;
};

// A coarse bucket grid listing the segments whose bounding box touches each
// bucket, in ascending segment order.
struct SegmentIndex {
    Vec2 origin;
    double bucket = 0;  // mm, 16 field cells
    int bnx = 0;
    int bny = 0;
    // Bucket k = r * bnx + c lists segments[start[k]] .. segments[start[k + 1] - 1].
    std::vector<std::size_t> start;
    std::vector<std::int32_t> segments;

    std::span<const std::int32_t> at(std::int64_t c, std::int64_t r) const {
        const std::size_t k = static_cast<std::size_t>(r * bnx + c);
        return {segments.data() + start[k], start[k + 1] - start[k]};
    }
};

// Outlines or sizes a distance field cannot be built from.
class DistanceFieldError : public Error {
public:
    enum class Kind {
        nonFiniteInput,  // a coordinate, the margin or the cell size is not a usable number
        badCellLimit,    // the cell limit is 0 or less, or too small for any grid around the outlines
        gridTooLarge,    // the grid or the segment count cannot be counted
    };
    explicit DistanceFieldError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A raster of signed distances (mm) to the nearest outline segment, positive
// inside the outlines by the even-odd rule and negative outside, with the index
// of that segment per node. Immutable once built; share it through
// std::shared_ptr<const DistanceField> and read it from any thread.
//
// The build is an approximate Euclidean transform: exact distances in a thin
// band around each segment, nearest-segment propagation by raster sweeps in
// row bands, and an even-odd scanline for the sign. The result is the same at
// every worker count.
class DistanceField {
public:
    using Loops = std::vector<std::vector<Vec2>>;
    using Ring = std::vector<Vec2>;

    static constexpr float unreached = 1e9f;    // |value| of a node no segment reached
    static constexpr double outsideGrid = -1e9;  // sample() beyond the grid
    static constexpr int blockCells = 16;       // side of the min/max blocks used by contours
    static constexpr int bucketCells = 16;      // side of a segment-index bucket, in cells
    static constexpr int maxSweepRounds = 16;
    static constexpr int sweepBands = 8;        // fixed, so results do not depend on the worker count
    static constexpr int sweepChunk = 128;       // columns whose changes the sweep tracks together
    static constexpr double seedBand = 1.5;     // cells around a segment that get exact distances
    static constexpr double minCellSize = 0.001;  // mm
    // The sizing loop converges in a handful of steps; a limit it cannot meet
    // (smaller than the margin alone needs) is refused instead of looping forever.
    static constexpr int maxSizingSteps = 200;

    // Builds the field of `loops` (closed; the closing point is optional) with
    // `margin` mm of free space around them and nodes `cellSize` mm apart, grown
    // until nx * ny <= maxCells (absent: the current generation's maxFieldCells).
    // Reads GenerationContext::current() for the worker count and cancellation:
    // with `finishCoarse` a cancelled build still returns a valid, less accurate
    // field; with `stop` it looks at the flag inside every step and ends with
    // CancellationError, for generations that give up on a cancel anyway.
    // Throws DistanceFieldError for unusable input.
    enum class OnCancel { finishCoarse, stop };
    DistanceField(const Loops& loops, double margin, double cellSize,
                  std::optional<std::int64_t> maxCells = std::nullopt, OnCancel onCancel = OnCancel::finishCoarse);

    // The node spacing a field built with these arguments would use.
    static double cellSize(const Loops& loops, double margin, double desired,
                           std::optional<std::int64_t> maxCells = std::nullopt);

    Vec2 origin() const { return origin_; }
    double cellSize() const { return cellSize_; }
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    GridSpec grid() const { return {origin_.x, origin_.y, cellSize_, nx_, ny_}; }
    // Row-major, node (i, j) at j * nx + i.
    const BulkVector<float>& values() const { return values_; }
    float value(int i, int j) const { return values_[static_cast<std::size_t>(j) * nx_ + i]; }
    // The deepest inside distance; negative when no node is inside.
    float maxValue() const { return maxValue_; }

    // Nearest segment per node, -1 where none was found.
    const BulkVector<std::int32_t>& feature() const { return feature_; }
    const std::vector<double>& segAx() const { return segAx_; }
    const std::vector<double>& segAy() const { return segAy_; }
    const std::vector<double>& segBx() const { return segBx_; }
    const std::vector<double>& segBy() const { return segBy_; }
    std::size_t segmentCount() const { return segAx_.size(); }
    const SegmentIndex& index() const { return index_; }
    // Smallest and largest value over each 16 x 16-cell block (border nodes shared).
    const std::vector<float>& blockMin() const { return blockMin_; }
    const std::vector<float>& blockMax() const { return blockMax_; }
    int bnx() const { return bnx_; }
    int bny() const { return bny_; }

    // Bilinear interpolation of the values; outsideGrid beyond the grid.
    double sample(Vec2 p) const;
    // Unsigned distance from p to the nearest segment, exact near the outlines;
    // |sample(p)| where no segment is known (beyond the grid, unreached nodes).
    double exactDistance(Vec2 p) const;

    // The closed rings where the field equals `at` (mm), counter-clockwise around
    // inside regions. An absent tolerance simplifies by a quarter cell; 0 (or
    // less) leaves the rings unsimplified. A non-finite level gives no rings.
    std::vector<Ring> contours(double at, std::optional<double> simplifyTolerance = std::nullopt) const;

    static constexpr double defaultContourTolerance = 0.25;  // cells
    static constexpr double contourMinArea = 0.25;           // square cells
    // Window (cells) past the nearest foot in which an axis point whose feet
    // are not within a quarter cell may still find its partner: near junctions.
    static constexpr double junctionWindow = 1.0;

    // The medial axis: polylines (a single point for a short isolated stroke
    // or a shape whose axis was all pruned) through the centres of the largest
    // circles inside the outlines, where the two nearest outline points are
    // seen at least `minAngle` degrees apart. An absent tolerance simplifies by
    // 0.35 cell; 0 (or less) leaves the polylines unsimplified. Reads
    // GenerationContext::current() for the worker count and cancellation, and
    // returns nothing when cancelled. The same at every worker count.
    std::vector<std::vector<Vec2>> medialAxis(double minAngle,
                                              std::optional<double> simplifyTolerance = std::nullopt) const;

    static constexpr double defaultAxisTolerance = 0.35;  // cells

    // Removes short back-and-forth spikes: a point between two steps shorter
    // than 2h (mm) where the path turns back by more than about 107.5 degrees.
    static std::vector<Vec2> withoutZigzags(std::vector<Vec2> points, double h);

    // Ring sets of one field by level (to a millionth of a millimetre), each
    // computed at most once unless two threads race for a new level.
    class ContourCache {
    public:
        explicit ContourCache(std::shared_ptr<const DistanceField> field);
        const std::shared_ptr<const DistanceField>& field() const { return field_; }
        std::vector<Ring> contours(double at);
        // Number of levels held.
        std::size_t count();

    private:
        std::shared_ptr<const DistanceField> field_;
        std::mutex lock_;
        std::unordered_map<std::int64_t, std::vector<Ring>> rings_;
    };

private:
    void compute(int workers, const GenerationContext& context, bool stopOnCancel);

    Vec2 origin_;
    double cellSize_ = 0;
    int nx_ = 0;
    int ny_ = 0;
    BulkVector<float> values_;
    float maxValue_ = 0;
    BulkVector<std::int32_t> feature_;
    std::vector<double> segAx_, segAy_, segBx_, segBy_;
    SegmentIndex index_;
    std::vector<float> blockMin_, blockMax_;
    int bnx_ = 0;
    int bny_ = 0;
};

} // namespace quarn
