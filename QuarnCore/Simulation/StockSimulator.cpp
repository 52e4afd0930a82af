/*
 * Lowers a grid of heights to the lowest surface the bit reaches over each node. apply() turns the
 * moves that dip below the top into samples half a cell apart, leaves out moves that a deeper twin
 * makes redundant, and passes the samples in batches to a GPU backend or, failing that, to
 * sweepCpu(), which shares the rows out in bands to sweepBand(). Heights only go down, so batches,
 * bands and repeated samples can be cut in any order with the same result. Sample x, y and r are
 * in cells, while z and the heights are in millimetres.
 */
#include "QuarnCore/Simulation/StockSimulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "QuarnCore/GenerationContext/ComputeBackends.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/WorkerArena.h"
#include "QuarnCore/Geometry/StockSamples.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Simulation/ProfileDisc.h"

namespace quarn {

namespace {

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A lower bound of a table's lookup by squared distance, so that most cells
// already below a sample's surface are passed over without a square root or
// a lookup. The bound is conservative, so the heights do not change.
struct LowerBound {
    static constexpr int buckets = 1024;
    float perSquare = 0;       // buckets per squared cell of distance
    std::vector<float> noShift; // for samples that are not widened
    std::vector<float> shifted; // for samples widened by up to 0.75 cells
    bool rises = true;          // neither falls from one bucket to the next
    std::vector<float> steps;   // the table's entries and rises, for the wide kernel

    // Bucket b stands for squared distances from b × step. With a radius of 10 cells, rMax is
    // 10.75 and step about 0.113; bucket 100 is then bounded from the lower edge of bucket 99, a
    // distance of about 3.34 cells, or 2.59 when widened by 0.75.
    explicit LowerBound(const ProfileTable& t) {
        const double rMax = static_cast<double>(t.radius()) + 0.75;
        const double step = std::max(rMax * rMax / buckets, 1e-12);
        perSquare = static_cast<float>(1 / step);
        const auto& low = t.lowestFrom();
        const auto count = static_cast<double>(low.size());
        auto bound = [&](int b, double shift) {
            // The bucket's lower edge one bucket early, shrunk a little, covers rounding.
            const double d = std::sqrt(std::max(b - 1, 0) * step) * (1 - 1e-6) - shift;
            // A distance that the shift brings to zero or below uses entry 0, and one past the
            // table's end uses the last entry.
            const double k = d > 0 ? std::floor(d * t.perCell() * (1 - 1e-6)) : 0;
            const float v = low[static_cast<std::size_t>(std::min(k, count - 1))];
            // Lowered a little more, by an absolute and a relative part, so float rounding cannot
            // lift the bound above the real height.
            return v - (1e-5f + std::abs(v) * 1e-5f);
        };
        // One entry more than there are buckets, so index `buckets` itself can be read.
        noShift.resize(buckets + 1);
        shifted.resize(buckets + 1);
        for (int b = 0; b <= buckets; ++b) {
            noShift[b] = bound(b, 0);
            shifted[b] = bound(b, 0.75);
        }
        rises = std::is_sorted(noShift.begin(), noShift.end()) && std::is_sorted(shifted.begin(), shifted.end());
        steps = discSteps(t.offsets().data(), static_cast<std::int64_t>(t.offsets().size()));
    }
    const float* forShift(float shift) const { return shift == 0 ? noShift.data() : shifted.data(); }
};

// `full` serves plunges and `sweep` all other moves. They differ only for a keyhole bit with a
// neck narrower than its head.
struct Tables {
    ProfileTable full;
    ProfileTable sweep;
    bool fullFlat;
    bool sweepFlat;
    LowerBound fullBound;
    LowerBound sweepBound;
};

// Refers to the simulator's own heights, row by row: node (i, j) is at i + j × nx. Bands write to
// it at the same time without locks, because no two share a row.
struct Grid {
    std::vector<float>& heights;
    int nx;
    int ny;
    float bottom;
};

// Rows [first, last] that a footprint covers; empty when first > last.
struct Rows {
    int first;
    int last;
};
// For y = 3.2 and r = 1.5 the rows are 2 to 4. The clamping limits differ by one on purpose: a
// footprint wholly below the grid becomes [0, -1] and one wholly above [ny, ny - 1], both of which
// read as empty.
Rows rowsOf(float y, float r, int ny) {
    return {clampedIndex(std::ceil(y - r), 0, ny), clampedIndex(std::floor(y + r), -1, ny - 1)};
}

// Cuts the listed samples into rows bandFirst to bandLast only. `items` holds indices into `s` in
// ascending order, which the flat shortcut relies on.
void sweepBand(const StockSamples& s, const Tables& tables, const Grid& g, const std::uint32_t* items,
               std::size_t itemCount, int bandFirst, int bandLast, bool shortcut, DiscKernel kernel) {
    const float bottom = g.bottom;
    float* const heights = g.heights.data();
    const float fullFirst = tables.full.offsets().front();
    const float sweepFirst = tables.sweep.offsets().front();
    for (std::size_t n = 0; n < itemCount; ++n) {
        const std::uint32_t idx = items[n];
        const float x = s.x[idx], y = s.y[idx], z = s.z[idx], r = s.r[idx];
        const bool plunge = s.plunge[idx] != 0;
        const ProfileTable& table = plunge ? tables.full : tables.sweep;
        const bool flat = plunge ? tables.fullFlat : tables.sweepFlat;
        const Rows rows = rowsOf(y, r, g.ny);
        const int k0 = std::max(rows.first, bandFirst);
        const int k1 = std::min(rows.last, bandLast);
        if (flat) {
            // A flat profile has one height for its whole footprint, so a single level, held at
            // the bottom of the material, serves every cell.
            const float level = std::max(z + (plunge ? fullFirst : sweepFirst), bottom);
            // The sample before this one, when it is flat and cut at least as low.
            bool prevCovers = false;
            float px = 0, py = 0, pr = 0;
            // Looks at the previous sample of the batch, not of this band's list. Any row of this
            // band that it covers puts it in the list too, ahead of this one, so the cells skipped
            // below are already lowered. The first sample of a batch has no predecessor.
            if (shortcut && idx > 0) {
                const bool prevPlunge = s.plunge[idx - 1] != 0;
                if (prevPlunge ? tables.fullFlat : tables.sweepFlat) {
                    const float prevLevel =
                        std::max(s.z[idx - 1] + (prevPlunge ? fullFirst : sweepFirst), bottom);
                    // Equal levels count as covered, which is the usual case along a level move.
                    if (!(prevLevel > level)) {
                        prevCovers = true;
                        px = s.x[idx - 1];
                        py = s.y[idx - 1];
                        pr = s.r[idx - 1];
                    }
                }
            }
            for (int k = k0; k <= k1; ++k) {
                const auto sp = StockSimulator::span(x, y, r, k);
                if (!sp) continue;
                // A footprint narrower than a cell can fall between two columns; first then
                // exceeds last and the row is passed over.
                const int c0 = clampedIndex(sp->first, 0, g.nx);
                const int c1 = clampedIndex(sp->last, -1, g.nx - 1);
                if (c0 > c1) continue;
                float* row = heights + static_cast<std::ptrdiff_t>(k) * g.nx;
                auto lower = [&](int a, int b) {
                    for (int i = a; i <= b; ++i) row[i] = std::min(row[i], level);
                };
                if (prevCovers) {
                    if (const auto pp = StockSimulator::span(px, py, pr, k)) {
                        // Only the parts of this span left and right of the previous one.
                        const int p0 = clampedIndex(pp->first, -1, g.nx + 1);
                        // With this span at 10 to 20 and the previous one at 8 to 18, the left
                        // part is empty and only columns 19 and 20 are written. An empty previous
                        // span such as 11 to 10 leaves two parts that together make up the whole
                        // span.
                        const int p1 = clampedIndex(pp->last, -2, g.nx);
                        lower(c0, std::min(c1, p0 - 1));
                        lower(std::max(c0, p1 + 1), c1);
                        continue;
                    }
                }
                // Reached when there is no covering sample, or when it misses this row.
                lower(c0, c1);
            }
        } else {
            const LowerBound& bound = plunge ? tables.fullBound : tables.sweepBound;
            const float sh = s.shift[idx];
            // Only points into the tables, which have to outlive the call. A sample without
            // widening gets the tighter of the two bounds.
            const DiscProfile profile{table.offsets().data(),
                                      static_cast<std::int64_t>(table.offsets().size()),
                                      table.perCell(),
                                      bound.forShift(sh),
                                      bound.perSquare,
                                      LowerBound::buckets,
                                      bound.rises,
                                      bottom,
                                      bound.steps.data()};
            lowerDisc(kernel, profile, DiscSample{x, y, z, r, sh}, heights, g.nx, k0, k1);
        }
    }
}

// The processor sweep: bands of rows in parallel, each band holding its
// samples in sample order and writing only its own rows.
void sweepCpu(const StockSamples& s, const Tables& tables, const Grid& g, const GenerationContext& ctx,
              bool shortcut) {
    const int workers = std::max(ctx.budget().parallelWorkers, 1);
    // Several bands a worker, so a worker slowed by other work leaves its share to the rest.
    const int bands = std::max(std::min(workers == 1 ? 3 : 8 * workers, g.ny), 1);
    // Rounded up so the bands reach the last row: 100 rows in 3 bands give 0–33, 34–67 and 68–99.
    // With few rows the last bands may lie past the grid; they get no samples and do nothing.
    const int rowsPerBand = (g.ny + bands - 1) / bands;
    const std::size_t count = s.count();
    const DiscKernel kernel = fastestDiscKernel();

    // A counting sort by band: count into start[b + 1], add up, then fill. Bands with 2, 0 and 3
    // samples give 0, 2, 2, 5, so band b owns items[start[b]] up to items[start[b + 1]]. A sample
    // that crosses a band edge is listed in each band it touches.
    std::vector<std::uint32_t> start(static_cast<std::size_t>(bands) + 1, 0);
    for (std::size_t n = 0; n < count; ++n) {
        const Rows rows = rowsOf(s.y[n], s.r[n], g.ny);
        if (rows.first > rows.last) continue;
        for (int b = rows.first / rowsPerBand; b <= rows.last / rowsPerBand; ++b) ++start[b + 1];
    }
    for (int b = 0; b < bands; ++b) start[b + 1] += start[b];
    std::vector<std::uint32_t> items(start[bands]);
    // A separate copy advances during the fill, because `start` is still needed to delimit the
    // bands.
    std::vector<std::uint32_t> cursor(start.begin(), start.end() - 1);
    // Must select rows exactly as the counting loop does, or the lists would overrun each other.
    for (std::size_t n = 0; n < count; ++n) {
        const Rows rows = rowsOf(s.y[n], s.r[n], g.ny);
        if (rows.first > rows.last) continue;
        for (int b = rows.first / rowsPerBand; b <= rows.last / rowsPerBand; ++b)
            items[cursor[b]++] = static_cast<std::uint32_t>(n);
    }

    auto band = [&](int b) {
        // Checked once per band: a band that has begun is finished, so cancelling leaves whole
        // bands cut or uncut for this batch.
        if (ctx.isCancelled()) return;
        const int first = b * rowsPerBand;
        const int last = std::min(first + rowsPerBand, g.ny) - 1;
        sweepBand(s, tables, g, items.data() + start[b], start[b + 1] - start[b], first, last, shortcut, kernel);
    };
    // One worker runs on the calling thread, without an arena.
    if (workers == 1) {
        for (int b = 0; b < bands; ++b) band(b);
        return;
    }
    WorkerArena arena(workers);
    arena.execute([&] {
        // Grain size 1 with the simple partitioner makes every band a task of its own, which idle
        // workers can take.
        tbb::parallel_for(
            tbb::blocked_range<int>(0, bands, 1),
            [&](const tbb::blocked_range<int>& r) {
                for (int b = r.begin(); b != r.end(); ++b) band(b);
            },
            tbb::simple_partitioner());
    });
}

// A level move of a flat-bottomed bit, identified by what decides its
// samples and their footprints: the ends across, the profile it cuts with and
// its reach at that depth.
struct LevelLine {
    // Bit patterns of the start x and y, then the end x and y. Comparing bits needs no tolerance;
    // 0.0 and -0.0 count as different, which only misses a saving. The same line cut backwards is
    // a different key as well.
    std::uint64_t bits[4];
    std::uint32_t reach;
    bool plunge;
    bool operator==(const LevelLine& o) const {
        return std::memcmp(bits, o.bits, sizeof bits) == 0 && reach == o.reach && plunge == o.plunge;
    }
};
struct LevelLineHash {
    std::size_t operator()(const LevelLine& k) const {
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ k.reach ^ (k.plunge ? 0x5555u : 0);
        for (std::uint64_t b : k.bits) h = (h ^ b) * 0x100000001b3ull + (h >> 29);
        return static_cast<std::size_t>(h);
    }
};

// Moves of a flat-bottomed profile that are repeated, over the same line
// across and with the same reach, at another depth: all but the deepest (the
// first of equally deep ones) are marked. The deepest sets every node of
// their footprints at least as low, so leaving them out keeps the heights.
// Pockets cut in many passes over one ring of moves give most of these.
std::vector<std::uint8_t> repeatedShallowerMoves(const std::vector<Move>& moves, const Tables& tables,
                                                 double clipAbove, double half) {
    std::vector<std::uint8_t> skip(moves.size(), 0);
    // With neither profile flat no move can qualify, so the work below is saved.
    if (!tables.fullFlat && !tables.sweepFlat) return skip;
    struct Deepest {
        double z;
        std::size_t index;
    };
    std::unordered_map<LevelLine, Deepest, LevelLineHash> deepest;
    std::vector<LevelLine> keys(moves.size());
    std::vector<std::uint8_t> keyed(moves.size(), 0);
    // The first move starts at its own end point, as in apply(); the two walks must agree on where
    // each move begins.
    Vec3 p = moves.front().to;
    for (std::size_t n = 0; n < moves.size(); ++n) {
        const Vec3 q = moves[n].to;
        const Vec3 from = p;
        p = q;
        // Only level moves under the top qualify. Their length does not depend on depth, so two
        // moves with equal keys get the same sample positions, and with equal reach the same
        // footprints.
        if (!finite(from) || !finite(q) || !(from.z < 0) || from.z != q.z) continue;
        const bool plunge = std::abs(q.x - from.x) < 1e-6 && std::abs(q.y - from.y) < 1e-6;
        if (!(plunge ? tables.fullFlat : tables.sweepFlat)) continue;
        // A clipped move is sampled from its part over the stock: left as it is.
        if (!(std::max(std::ceil(from.distance(q) / half), 1.0) <= clipAbove)) continue;
        const ProfileTable& table = plunge ? tables.full : tables.sweep;
        // Reach is part of the key because it can change with depth; a deeper move with another
        // reach need not cover the same nodes.
        LevelLine key{{std::bit_cast<std::uint64_t>(from.x), std::bit_cast<std::uint64_t>(from.y),
                       std::bit_cast<std::uint64_t>(q.x), std::bit_cast<std::uint64_t>(q.y)},
                      std::bit_cast<std::uint32_t>(table.reach(static_cast<float>(q.z))), plunge};
        keys[n] = key;
        keyed[n] = 1;
        auto [at, fresh] = deepest.try_emplace(key, Deepest{q.z, n});
        // Strictly deeper, so the first of equally deep moves keeps its place and exactly one move
        // per key survives.
        if (!fresh && q.z < at->second.z) at->second = Deepest{q.z, n};
    }
    // Needs a second pass, as the deepest move is known only at the end. Passes over one line at
    // -1, -2, -3 and -3 mm are marked 1, 1, 0, 1.
    for (std::size_t n = 0; n < moves.size(); ++n)
        if (keyed[n]) skip[n] = deepest.find(keys[n])->second.index != n;
    return skip;
}

float largestOffset(const ProfileTable& t) { return *std::max_element(t.offsets().begin(), t.offsets().end()); }

} // namespace

// Spreads the budget over the board's area: 300 × 200 mm with 1,000,000 cells gives a spacing of
// about 0.245 mm and 1226 × 818 nodes. A zero, negative or non-finite side counts as 0 and still
// gets two nodes.
StockSimulator::GridSize StockSimulator::gridSize(const JobSetup& job, std::int64_t maxCells) {
    const std::int64_t budget = std::clamp<std::int64_t>(maxCells, 1, maxGridCells);
    const double w = std::isfinite(job.width) && job.width > 0 ? job.width : 0;
    const double h = std::isfinite(job.height) && job.height > 0 ? job.height : 0;
    // The area is taken as at least 1 mm², so an empty board does not give a zero spacing before
    // the minimum applies.
    double cell = std::max(std::sqrt(std::max(w * h, 1.0) / static_cast<double>(budget)), minCellSize);
    // One node more than the rounded-up cell count, so the last node lies on or past the far edge.
    auto nodes = [&](double extent) { return std::max(std::ceil(extent / cell) + 1, 2.0); };
    // A board far longer than wide would get far more nodes than the budget
    // from the formula above; coarsen until it fits.
    const double limit = static_cast<double>(budget) * gridSlack + 16;
    while (nodes(w) * nodes(h) > limit) cell *= 2;
    return {cell, static_cast<int>(nodes(w)), static_cast<int>(nodes(h))};
}

StockSimulator::StockSimulator(JobSetup job, std::optional<std::int64_t> maxCells, FlatShortcut shortcut)
    : job_(std::move(job)), shortcut_(shortcut) {
    // The current context is consulted only when no budget was given.
    const GridSize g = gridSize(job_, maxCells ? *maxCells : GenerationContext::current()->budget().maxSimulationCells);
    cellSize_ = g.cellSize;
    nx_ = g.nx;
    ny_ = g.ny;
    heights_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), 0.0f);
}

// Solves the circle for one row: x = 5, y = 3, r = 2 and row 4 give a half-width of √3, so columns
// 4 to 6. Rounding inwards can leave first greater than last, which callers must treat as empty.
std::optional<StockSimulator::Span> StockSimulator::span(float x, float y, float r, int row) {
    const float dy = static_cast<float>(row) - y;
    const float rem = r * r - dy * dy;
    if (rem < 0) return std::nullopt;
    const float w = std::sqrt(rem);
    return Span{std::ceil(x - w), std::floor(x + w)};
}

ProfileTable StockSimulator::profileTable(const Tool& tool, double radius, double cellSize) {
    const double scaled = radius / cellSize;
    const double rho = scaled >= minTableRadius ? scaled : minTableRadius; // NaN takes the floor
    // A radius of 10 cells gives 160 intervals, 2 cells are raised to 64, and 1000 cells are held
    // at 8192.
    const double n = std::clamp(std::ceil(16 * rho), 64.0, 8192.0);
    const int count = static_cast<int>(n);
    // One more entry than intervals, so both the centre and the rim have one.
    std::vector<float> offsets(static_cast<std::size_t>(count) + 1);
    for (int k = 0; k <= count; ++k) {
        // Held at the real radius: for a bit smaller than the table's minimum radius, the entries
        // beyond its rim repeat the rim's height.
        const double distance = std::min(k / n * rho * cellSize, radius);
        const double height = tool.profileHeight(distance).value_or(0.0);
        offsets[k] = std::isfinite(height) ? static_cast<float>(height) : 0.0f;
    }
    return ProfileTable(static_cast<float>(rho), static_cast<float>(n / rho), std::move(offsets));
}

float StockSimulator::height(int i, int j) const {
    if (i < 0 || j < 0 || i >= nx_ || j >= ny_) throw std::out_of_range("stock node outside the grid");
    return heights_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx_];
}

// Checked before the move, so a failed call leaves the present heights as they were.
void StockSimulator::restore(std::vector<float> heights) {
    if (heights.size() != heights_.size()) throw std::invalid_argument("stock heights of the wrong size");
    heights_ = std::move(heights);
}

void StockSimulator::reset() { std::fill(heights_.begin(), heights_.end(), 0.0f); }

// Prepares the profile tables, then walks the moves twice, first to estimate the sample count and
// then to sample and sweep. A move's start is the end of the one before it, so the list cannot be
// cut or reordered without changing the cuts.
std::vector<std::string> StockSimulator::apply(const ToolpathResult& result) {
    std::vector<Move> decoded;
    if (!result.moves.records()) {
        // Moves that all stay on or above the top cut nothing: a picture's
        // lines are then not decoded into records at all.
        if (std::none_of(result.moves.begin(), result.moves.end(), [](const Move& m) { return m.to.z < 0; })) return {};
        decoded = result.moves.toVector();
    }
    // Refers either to the result's own records or to `decoded`, which is why that vector lives
    // for the whole call.
    const std::vector<Move>& moves = result.moves.records() ? *result.moves.records() : decoded;
    if (moves.empty()) return {};
    const Tool& tool = result.tool;
    const double c = cellSize_;
    const double radius = std::max(tool.diameter / 2, 0.0);
    ProfileTable full = profileTable(tool, radius, c);
    // For a keyhole bit's sideways moves the table stops at the neck's radius: a grid with one
    // height per node cannot hold the undercut that the head leaves beneath the surface.
    ProfileTable sweepTable = (tool.type == ToolType::keyhole && tool.neckDiameter > 0 && radius > tool.neckDiameter / 2)
                                  ? profileTable(tool, tool.neckDiameter / 2, c)
                                  : full;
    const bool fullFlat = full.isFlat(), sweepFlat = sweepTable.isFlat();
    // Built here because the next statement moves both tables away.
    LowerBound fullBound(full), sweepBound(sweepTable);
    const Tables tables{std::move(full), std::move(sweepTable), fullFlat, sweepFlat, std::move(fullBound),
                        std::move(sweepBound)};
    const float bottom = static_cast<float>(-job_.thickness);

    const std::shared_ptr<GenerationContext> ctx = GenerationContext::current();
    std::shared_ptr<StockSweepBackend> backend;
    if (ctx->budget().useGPU) backend = ComputeBackends::stockSweep();
    Grid grid{heights_, nx_, ny_, bottom};
    auto sweepNow = [&](const StockSamples& samples) {
        if (samples.count() == 0) return;
        // A backend that returns false hands the same samples on to the processor.
        if (backend && backend->sweep(samples, tables.full, tables.sweep, heights_, nx_, ny_, bottom)) return;
        sweepCpu(samples, tables, grid, *ctx, shortcut_ == FlatShortcut::on);
    };

    // Below zLow every part of the bit lies under the bottom, so a deeper tip
    // cuts exactly as one at zLow; clipped moves are flattened onto it.
    const double margin = std::max(tables.full.radius(), tables.sweep.radius()) + 1.75;
    // With a bottom at -18, a largest offset of 3 and 0.2 mm cells this is -21.2, which puts even
    // the highest part of the bit at -18.2.
    const double zLow = static_cast<double>(bottom) -
                        std::max(largestOffset(tables.full), largestOffset(tables.sweep)) - c;
    const double boxLoX = -margin * c, boxHiX = (nx_ - 1 + margin) * c;
    const double boxLoY = -margin * c, boxHiY = (ny_ - 1 + margin) * c;
    const double half = c / 2;
    // A move inside that box needs at most `inside` samples; one needing
    // far more is mostly elsewhere.
    const double inside =
        std::ceil(std::sqrt((boxHiX - boxLoX) * (boxHiX - boxLoX) + (boxHiY - boxLoY) * (boxHiY - boxLoY) +
                            zLow * zLow) /
                  half) +
        1;
    const double clipAbove = std::min(2 * inside + 1024, static_cast<double>(maxMoveSamples));

    // At least one interval, so samplePiece() never divides by zero; a move of no length is
    // sampled twice at the same place. With 0.2 mm cells a 1 mm move has 10 intervals and 11
    // samples.
    auto sampleCount = [&](double length) { return std::max(std::ceil(length / half), 1.0); };

    const std::vector<std::uint8_t> repeated = repeatedShallowerMoves(moves, tables, clipAbove, half);
    // Starts at one per move for the extra end sample. The estimate only sizes the reservation, so
    // it may be off without harm.
    double estimate = static_cast<double>(moves.size());
    {
        Vec3 p = moves.front().to;
        for (std::size_t n = 0; n < moves.size(); ++n) {
            const Move& m = moves[n];
            if (!repeated[n] && (p.z < 0 || m.to.z < 0)) {
                const double s = sampleCount(p.distance(m.to));
                estimate += std::isfinite(s) ? std::min(s, clipAbove) : 0;
            }
            p = m.to;
        }
    }
    StockSamples samples;
    samples.reserveCapacity(static_cast<std::size_t>(std::min(estimate, static_cast<double>(sweepBatch))));

    auto samplePiece = [&](const Vec3& p, const Vec3& q, double count, const ProfileTable& table, bool plunge) {
        // A piece still longer than the limit keeps its full length but is sampled more coarsely.
        const auto s = static_cast<std::int64_t>(std::min(count, clipAbove));
        for (std::int64_t j = 0; j <= s; ++j) {
            const double t = static_cast<double>(j) / static_cast<double>(s);
            const float z = static_cast<float>(p.z + (q.z - p.z) * t);
            // The part of a sloping move at or above the top cuts nothing.
            if (z >= 0) continue;
            float r = table.reach(z);
            // A reach of 0.5 becomes 1.25 and one of 1.5 becomes 1.75. The widening is stored with
            // the sample, because the profile lookup has to allow for it.
            const float sh = shift(r);
            r = r + sh;
            const float x = static_cast<float>((p.x + (q.x - p.x) * t) / c);
            const float y = static_cast<float>((p.y + (q.y - p.y) * t) / c);
            // Samples whose circle misses the grid are dropped here, so they take no room in the
            // batch.
            if (x + r < 0 || x - r > static_cast<float>(nx_ - 1) || y + r < 0 || y - r > static_cast<float>(ny_ - 1))
                continue;
            samples.append(x, y, z, r, plunge, sh);
            // Can happen in the middle of a move. The fresh batch starts without a predecessor for
            // the flat shortcut, which costs a little work but changes no height.
            if (samples.count() >= sweepBatch) {
                sweepNow(samples);
                samples = StockSamples();
                samples.reserveCapacity(sweepBatch);
            }
        }
    };

    int clipped = 0;
    Vec3 prev = moves.front().to;
    for (std::size_t n = 0; n < moves.size(); ++n) {
        if (ctx->isCancelled()) break;
        const Vec3 p = prev, q = moves[n].to;
        // Updated before any `continue`; otherwise the move after a skipped one would start from
        // the wrong point.
        prev = q;
        if (repeated[n]) continue;
        if (!finite(p) || !finite(q)) continue;
        // A straight move with both ends at or above the top cannot dip below it.
        if (p.z >= 0 && q.z >= 0) continue;
        // Decided from the whole move, so a clipped piece keeps the table of the move it came
        // from.
        const bool plunge = std::abs(q.x - p.x) < 1e-6 && std::abs(q.y - p.y) < 1e-6;
        const ProfileTable& table = plunge ? tables.full : tables.sweep;
        const double count = sampleCount(p.distance(q));
        if (count <= clipAbove) {
            samplePiece(p, q, count, table, plunge);
            continue;
        }
        // Keep only the part over the stock (below its top); no input can
        // make one move take unbounded time.
        ++clipped;
        const double d[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
        // Two finite ends can still lie further apart than a double can hold.
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) continue;
        double t0 = 0, t1 = 1;
        // Narrows the kept stretch [t0, t1] by one axis at a time; the calls share both limits and
        // stop at the first axis that leaves nothing. A move from x = -900 to 1100 against limits
        // of 0 and 100 keeps 0.45 to 0.5. A zero delta is handled first, as it would divide by
        // zero.
        auto keep = [&](double from, double delta, double lo, double hi) {
            if (delta == 0) return from >= lo && from <= hi;
            double a = (lo - from) / delta, b = (hi - from) / delta;
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            return t0 <= t1;
        };
        if (!keep(p.x, d[0], boxLoX, boxHiX) || !keep(p.y, d[1], boxLoY, boxHiY) ||
            !keep(p.z, d[2], -std::numeric_limits<double>::infinity(), 0))
            continue;
        auto at = [&](double t) { return Vec3(p.x + d[0] * t, p.y + d[1] * t, p.z + d[2] * t); };
        Vec3 a = at(t0), b = at(t1);
        auto flatten = [&](Vec3 v) { return Vec3(v.x, v.y, std::max(v.z, zLow)); };
        // Split where the move crosses zLow: flattening only its deep end would tilt the whole
        // line and make the upper part too shallow. From -1 to -41 with zLow at -21, the split
        // falls halfway.
        if ((a.z < zLow) != (b.z < zLow)) {
            const Vec3 mid = at(t0 + (t1 - t0) * (zLow - a.z) / (b.z - a.z));
            samplePiece(flatten(a), flatten(mid), sampleCount(flatten(a).distance(flatten(mid))), table, plunge);
            a = mid;
        }
        // The count is taken anew from the flattened piece, which can be far shorter than the
        // original move.
        samplePiece(flatten(a), flatten(b), sampleCount(flatten(a).distance(flatten(b))), table, plunge);
    }
    // Sweeps the last, partly filled batch. Batches swept before a cancellation stay in the
    // heights.
    if (!ctx->isCancelled()) sweepNow(samples);

    std::vector<std::string> warnings;
    if (clipped == 1)
        warnings.push_back("A move reaches far beyond the stock; only its part over the stock was simulated.");
    else if (clipped > 1)
        warnings.push_back(
            fmt::format("{} moves reach far beyond the stock; only their parts over the stock were simulated.", clipped));
    return warnings;
}

} // namespace quarn
