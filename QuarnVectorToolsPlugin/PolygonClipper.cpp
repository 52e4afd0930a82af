// One algorithm kept in one file: snapping, the crossing grid, the planar
// graph, windings and assembly share one graph's arrays and scratch memory,
// and splitting them would put those internals in a header for no reader.
#include "QuarnVectorToolsPlugin/PolygonClipper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <limits>
#include <memory>
#include <numbers>
#include <type_traits>
#include <utility>

#include "QuarnCore/Geometry/PointList.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::PolygonClipper {

TooManyCrossings::TooManyCrossings()
    : Error("These shapes cross too often to combine (more than 50,000,000 crossings).") {}

namespace {

// Scratch memory of one clipping call, kept by its thread for the next one:
// first touches of fresh pages cost more than the work itself. While a call
// runs, its buffers are cut from one kept block (grown to the largest call's
// need), with any excess taken from the heap and returned at the end of the
// call. Only a small block is kept: every worker of a pool that ever welded a
// large design would otherwise hold its largest need for good.
struct ArenaState {
    static constexpr std::size_t keptBytes = keptScratchLimit;
    std::byte* block = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t excessBytes = 0;
    std::vector<void*> excess;
    bool active = false;
    ArenaState() = default;
    ArenaState(const ArenaState&) = delete;
    ArenaState& operator=(const ArenaState&) = delete;
    ~ArenaState() { std::free(block); }
};
thread_local ArenaState arena;

// Opens the thread's arena for the call; a nested one leaves it as it is.
class CallArena {
public:
    CallArena() : owner_(!arena.active) { arena.active = true; }
    CallArena(const CallArena&) = delete;
    CallArena& operator=(const CallArena&) = delete;
    ~CallArena() {
        if (!owner_) return;
        for (void* p : arena.excess) std::free(p);
        const std::size_t need = arena.used + arena.excessBytes;
        arena.excess.clear();
        arena.excessBytes = 0;
        arena.used = 0;
        arena.active = false;
        if (need > ArenaState::keptBytes) {
            // A large call leaves nothing behind, not even the block a smaller one grew.
            std::free(arena.block);
            arena.block = nullptr;
            arena.size = 0;
        } else if (need > arena.size) {
            std::free(arena.block);
            arena.block = static_cast<std::byte*>(std::malloc(need));
            arena.size = arena.block ? need : 0;
        }
    }

private:
    bool owner_;
};

void* arenaAllocate(std::size_t bytes) {
    bytes = (bytes + 15) & ~std::size_t(15);
    void* p = nullptr;
    if (arena.active && arena.size - arena.used >= bytes) {
        p = arena.block + arena.used;
        arena.used += bytes;
        return p;
    }
    p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    if (arena.active) {
        arena.excess.push_back(p);
        arena.excessBytes += bytes;
    }
    return p;
}

// Within a call, everything is returned at its end.
void arenaDeallocate(void* p) {
    if (!arena.active) std::free(p);
}

template <class T>
struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(arenaAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { arenaDeallocate(p); }
    // Default-initialised: every sized buffer here is filled before it is
    // read, so points and boxes, whose members start at zero, are not
    // written twice either.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        if constexpr (!std::is_trivially_copyable_v<U> || !std::is_trivially_destructible_v<U>)
            ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ArenaAllocator<U>&) const {
        return true;
    }
};

// The vectors of one call; they never outlive it. A size alone leaves plain
// values unset: give the value where one is needed.
template <class T>
using Buffer = std::vector<T, ArenaAllocator<T>>;

struct ClipEdge {
    Vec2 a;
    Vec2 b;
    int operand = 0;
};

struct SnapKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const SnapKey&) const = default;
    // By x, then y; written out, since sorting calls it millions of times.
    bool operator<(const SnapKey& o) const { return x != o.x ? x < o.x : y < o.y; }
};

// Ends numbered as nodes: equal numbers are equal snapped points.
struct BoundaryPiece {
    Vec2 from;
    Vec2 to;
    std::uint32_t fromNode;
    std::uint32_t toNode;
};

// Nearest multiple of tol, halves away from zero; clamped so that a far point
// on a tiny drawing cannot overflow the integer.
[[gnu::always_inline]] inline std::int64_t snapCoordinate(double v, double tol) {
    constexpr double limit = 4.0e18;
    const double q = std::clamp(v / tol, -limit, limit);
    // As llround, without its library call where the sum below is exact: the
    // shift rounds to nearest with ties to even, and ties are then moved away
    // from zero.
    if (std::abs(q) < 0x1p51) {
        constexpr double shift = 0x1.8p52;
        double r = (q + shift) - shift;
        if (std::abs(q - r) == 0.5) r = q + std::copysign(0.5, q);
        return static_cast<std::int64_t>(r);
    }
    return std::llround(q);
}

[[gnu::always_inline]] inline SnapKey snapKey(Vec2 p, double tol) { return {snapCoordinate(p.x, tol), snapCoordinate(p.y, tol)}; }

// snapKey with a product by the reciprocal in place of the division where
// that cannot change the result: the product lies within a few units in the
// last place of the quotient, so away from halves both round alike.
struct Snapper {
    double tol;
    double inverse;
    explicit Snapper(double t) : tol(t), inverse(1.0 / t) {}

    std::int64_t coordinate(double v) const {
        const double r = v * inverse;
        if (std::abs(r) < 0x1p50) {
            constexpr double shift = 0x1.8p52;
            const double nearest = (r + shift) - shift;
            if (std::abs(r - nearest) < 0.5 - std::abs(r) * 0x1p-48) return static_cast<std::int64_t>(nearest);
        }
        return snapCoordinate(v, tol);
    }
    SnapKey operator()(Vec2 p) const { return {coordinate(p.x), coordinate(p.y)}; }
};

constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();

// Numbers the keys' distinct values in order of first appearance, through an
// open-addressed table; returns how many there are.
std::size_t numberKeys(const Buffer<SnapKey>& keys, Buffer<std::uint32_t>& nodeOf) {
    const std::size_t count = keys.size();
    nodeOf.resize(count);
    std::size_t nodes = 0;
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    Buffer<std::uint32_t> slot(slots, noNode);
    for (std::size_t c = 0; c < count; ++c) {
        const SnapKey k = keys[c];
        // An edge's last point is most often the next edge's first.
        if (c > 0 && k == keys[c - 1]) {
            nodeOf[c] = nodeOf[c - 1];
            continue;
        }
        std::uint64_t h = std::uint64_t(k.x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        std::size_t at = h & (slots - 1);
        while (slot[at] != noNode && keys[slot[at]] != k) at = (at + 1) & (slots - 1);
        if (slot[at] == noNode) {
            slot[at] = static_cast<std::uint32_t>(c);
            nodeOf[c] = static_cast<std::uint32_t>(nodes++);
        } else {
            nodeOf[c] = nodeOf[slot[at]];
        }
    }
    return nodes;
}

bool finiteLoop(const Loop& loop) {
    return std::all_of(loop.begin(), loop.end(), [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Splits collected per edge; the work budget counts them over the whole call.
struct CutList {
    std::size_t budget = maxCutPoints;
    Buffer<std::uint32_t> edge;
    Buffer<Vec2> point;

    void add(std::size_t e, Vec2 p) {
        if (edge.size() >= budget) throw TooManyCrossings();
        edge.push_back(static_cast<std::uint32_t>(e));
        point.push_back(p);
    }
};

double edgeParameter(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    return (p - a).dot(d) / std::max(d.lengthSquared(), 1e-300);
}

// Edge i runs a0-a1 and edge j b0-b1.
void intersectEdges(std::size_t i, Vec2 a0, Vec2 a1, std::size_t j, Vec2 b0, Vec2 b1, double tol, CutList& cuts) {
    const Vec2 dA = a1 - a0, dB = b1 - b0;
    // Most pairs whose boxes meet lie apart: both ends of one edge on one side
    // of the other's line, further than twice the tolerance. Every test below
    // would then reject the pair (the factor 2 outweighs their rounding), so it
    // is rejected here without their roots and divisions.
    {
        const double limit = 4 * tol * tol;
        const double d0 = (b0 - a0).cross(dA), d1 = (b1 - a0).cross(dA);
        if (d0 * d1 > 0 && std::min(d0 * d0, d1 * d1) > limit * dA.lengthSquared()) return;
        const double g0 = (a0 - b0).cross(dB), g1 = (a1 - b0).cross(dB);
        if (g0 * g1 > 0 && std::min(g0 * g0, g1 * g1) > limit * dB.lengthSquared()) return;
    }
    const double hA = dA.length(), hB = dB.length();
    const double cr = dA.cross(dB);
    if (std::abs(cr) <= 1e-12 * hA * hB) {
        if (std::abs((b0 - a0).cross(dA)) / hA > tol) return;
        const auto cutIfInside = [&](Vec2 p, std::size_t e, Vec2 e0, Vec2 e1) {
            const double t = (p - e0).dot(e1 - e0) / (e1 - e0).lengthSquared();
            if (t > 1e-12 && t < 0.999999999999) cuts.add(e, p);
        };
        cutIfInside(b0, i, a0, a1);
        cutIfInside(b1, i, a0, a1);
        cutIfInside(a0, j, b0, b1);
        cutIfInside(a1, j, b0, b1);
        return;
    }
    const double s = (b0 - a0).cross(dB) / cr;
    const double u = (b0 - a0).cross(dA) / cr;
    const double ta = tol / hA, tb = tol / hB;
    if (s < -ta || s > 1 + ta || u < -tb || u > 1 + tb) return;
    Vec2 p;
    if (s <= ta)
        p = a0;
    else if (s >= 1 - ta)
        p = a1;
    else if (u <= tb)
        p = b0;
    else if (u >= 1 - tb)
        p = b1;
    else
        p = a0 + dA * s;
    if (ta < s && s < 1 - ta) cuts.add(i, p);
    if (tb < u && u < 1 - tb) cuts.add(j, p);
}

// Most tested pairs are neighbours along a loop. Where b starts at a's end,
// ends at a's start or starts at a's start, `intersectEdges` works out the
// shared point's parameters as exactly 0 or 1 and cuts neither edge unless
// the two lie on one line; this says so without its roots and divisions. The
// factor 4 keeps any pair its own collinearity test could take for parallel.
bool sharesEndWithoutCuts(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1) {
    if (!(b0 == a1 || b1 == a0 || b0 == a0)) return false;
    const Vec2 dA = a1 - a0, dB = b1 - b0;
    const double cr = dA.cross(dB);
    return cr * cr > 4e-24 * dA.lengthSquared() * dB.lengthSquared();
}

// Every edge's split points in order along it, from a to b, as one flat list
// with offsets per edge.
struct SplitEdges {
    Buffer<Vec2> points;
    Buffer<std::size_t> start; // edges.size() + 1 offsets
};

// The edges bucketed into about sqrt(N) x sqrt(N) cells over their bounds.
class EdgeGrid {
public:
    struct CellRange {
        std::uint32_t c0, c1, r0, r1;
    };

    // `bounds`: the box of the edges' ends.
    EdgeGrid(const Buffer<ClipEdge>& edges, const Rect2& bounds) : edges_(edges), box_(bounds) {
        const std::size_t n = edges.size();
        k_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(std::sqrt(double(n)))));
        cellW_ = std::max(box_.width(), 1e-9) / double(k_);
        cellH_ = std::max(box_.height(), 1e-9) / double(k_);
        side_ = k_ + 1;
        ranges_.resize(n);
        cellStart_.assign(side_ * side_ + 1, 0);
        // An edge within two by two cells, as most are, counts and files
        // itself without loops: the cells it does not reach get nothing.
        const auto small = [](const CellRange& r) { return r.r1 - r.r0 <= 1 && r.c1 - r.c0 <= 1; };
        // The cells of each end, as min and max of a box's cells are those of
        // its ends; an edge starting where the last one ended takes its cell.
        std::uint32_t endCol = 0, endRow = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const ClipEdge& e = edges[i];
            std::uint32_t startCol = endCol, startRow = endRow;
            if (i == 0 || !(e.a == edges[i - 1].b)) {
                startCol = cellInside(e.a.x, box_.minX, cellW_);
                startRow = cellInside(e.a.y, box_.minY, cellH_);
            }
            endCol = cellInside(e.b.x, box_.minX, cellW_);
            endRow = cellInside(e.b.y, box_.minY, cellH_);
            const CellRange r{std::min(startCol, endCol), std::max(startCol, endCol), std::min(startRow, endRow),
                              std::max(startRow, endRow)};
            ranges_[i] = r;
            if (small(r)) {
                const std::size_t wide = r.c1 - r.c0, tall = r.r1 - r.r0;
                std::size_t* const row0 = &cellStart_[r.r0 * side_ + r.c0 + 1];
                std::size_t* const row1 = &cellStart_[r.r1 * side_ + r.c0 + 1];
                row0[0] += 1;
                row0[wide] += wide;
                row1[0] += tall;
                row1[wide] += tall & wide;
                continue;
            }
            for (std::size_t row = r.r0; row <= r.r1; ++row)
                for (std::size_t col = r.c0; col <= r.c1; ++col) ++cellStart_[row * side_ + col + 1];
        }
        for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
        // One slot past the end takes the writes of cells not reached.
        const std::size_t spare = cellStart_.back();
        cellEdges_.resize(spare + 1);
        Buffer<std::size_t> fill(cellStart_.begin(), cellStart_.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const CellRange& r = ranges_[i];
            const auto edge = static_cast<std::uint32_t>(i);
            if (small(r)) {
                const std::size_t wide = r.c1 - r.c0, tall = r.r1 - r.r0;
                const std::size_t c00 = r.r0 * side_ + r.c0, c01 = c00 + wide, c10 = r.r1 * side_ + r.c0, c11 = c10 + wide;
                cellEdges_[fill[c00]++] = edge;
                const auto file = [&](std::size_t c, std::size_t reached) {
                    const std::size_t at = fill[c];
                    cellEdges_[reached ? at : spare] = edge;
                    fill[c] = at + reached;
                };
                file(c01, wide);
                file(c10, tall);
                file(c11, tall & wide);
                continue;
            }
            for (std::size_t row = r.r0; row <= r.r1; ++row)
                for (std::size_t col = r.c0; col <= r.c1; ++col) cellEdges_[fill[row * side_ + col]++] = edge;
        }
        cellEdges_.resize(spare);
    }

    CellRange rangeOf(const Rect2& r) const {
        return {cellIndex(r.minX, box_.minX, cellW_), cellIndex(r.maxX, box_.minX, cellW_),
                cellIndex(r.minY, box_.minY, cellH_), cellIndex(r.maxY, box_.minY, cellH_)};
    }
    const CellRange& range(std::size_t edge) const { return ranges_[edge]; }
    std::size_t side() const { return side_; }
    // The edges of one cell, as [begin, end) into cellEdges().
    std::pair<std::size_t, std::size_t> cell(std::size_t c) const { return {cellStart_[c], cellStart_[c + 1]}; }
    const Buffer<std::uint32_t>& cellEdges() const { return cellEdges_; }

    // Calls `visit` once with each edge the ray from p towards +x might
    // cross: those of the cells along it, from one cell left of p on, which
    // is the whole of them whatever the rounding of their division (an edge
    // wholly left of that cell ends a cell's width left of p).
    template <class Visit>
    void alongRay(Vec2 p, const Visit& visit) const {
        // The crossing test takes min y <= p.y < max y, within the box.
        if (!(p.y >= box_.minY && p.y < box_.maxY)) return;
        const std::size_t row = cellInside(p.y, box_.minY, cellH_);
        const std::uint32_t at = p.x <= box_.minX ? 0 : cellInside(p.x, box_.minX, cellW_);
        const std::uint32_t from = at > 0 ? at - 1 : 0;
        for (std::size_t col = from; col < side_; ++col) {
            const auto [b, e] = cell(row * side_ + col);
            for (std::size_t q = b; q < e; ++q) {
                const std::uint32_t edge = cellEdges_[q];
                // An edge over several cells of the row is seen in its first.
                if (std::max(ranges_[edge].c0, from) == col) visit(edge);
            }
        }
    }

    // The distance from p to the nearest edge within `reach` other than those
    // on the line f-g (within tol); `reach` when there is none.
    double clearance(Vec2 p, double reach, Vec2 f, Vec2 g, double tol) const {
        const CellRange r = rangeOf(Rect2(p, p).expanded(reach));
        const Vec2 d = g - f;
        const double len = d.length();
        double best2 = reach * reach;
        for (std::size_t row = r.r0; row <= r.r1; ++row)
            for (std::size_t col = r.c0; col <= r.c1; ++col) {
                const auto [b, e] = cell(row * side_ + col);
                for (std::size_t q = b; q < e; ++q) {
                    const ClipEdge& other = edges_[cellEdges_[q]];
                    const double d2 = distanceSquared(p, other.a, other.b);
                    if (d2 >= best2) continue;
                    if (std::abs((other.a - f).cross(d)) <= tol * len && std::abs((other.b - f).cross(d)) <= tol * len)
                        continue;
                    best2 = d2;
                }
            }
        return std::sqrt(best2);
    }

private:
    // As cellIndex for a coordinate of the box, where v - lo is never below
    // zero and so its floor is its truncation.
    std::uint32_t cellInside(double v, double lo, double cell) const {
        return static_cast<std::uint32_t>(std::min((v - lo) / cell, double(k_)));
    }
    std::uint32_t cellIndex(double v, double lo, double cell) const {
        const double q = std::floor((v - lo) / cell);
        return static_cast<std::uint32_t>(std::clamp(q, 0.0, double(k_)));
    }

    const Buffer<ClipEdge>& edges_;
    Rect2 box_ = Rect2::empty;
    std::size_t k_ = 1;
    double cellW_ = 1;
    double cellH_ = 1;
    std::size_t side_ = 2;
    Buffer<CellRange> ranges_;
    Buffer<std::size_t> cellStart_;
    Buffer<std::uint32_t> cellEdges_;
};

SplitEdges splitAtIntersections(const Buffer<ClipEdge>& edges, const EdgeGrid& grid, double tol, std::size_t budget) {
    const std::size_t n = edges.size();
    CutList cuts;
    cuts.budget = budget;
    const double slack = 2 * tol;
    const Buffer<std::uint32_t>& cellEdges = grid.cellEdges();
    // Each edge's box and first cell, worked out once and read by every cell
    // it lies in. The box is kept as min x, min y, -max x, -max y, and as
    // max x, max y, -min x, -min y: two boxes meet where the first of one is
    // nowhere above the second of the other, four comparisons side by side.
    struct alignas(16) Candidate {
        double low[4];
        double high[4];
        std::uint32_t c0, r0;
    };
    Buffer<Candidate> candidate(n);
    for (std::size_t i = 0; i < n; ++i) {
        const EdgeGrid::CellRange& r = grid.range(i);
        const Rect2 box = Rect2(edges[i].a, edges[i].b).expanded(slack);
        candidate[i] = {{box.minX, box.minY, -box.maxX, -box.maxY}, {box.maxX, box.maxY, -box.minX, -box.minY}, r.c0, r.r0};
    }
    const auto meet = [](const Candidate& p, const Candidate& q) {
#if defined(__SSE2__)
        const __m128d a = _mm_cmple_pd(_mm_load_pd(q.low), _mm_load_pd(p.high));
        const __m128d b = _mm_cmple_pd(_mm_load_pd(q.low + 2), _mm_load_pd(p.high + 2));
        return _mm_movemask_pd(_mm_and_pd(a, b)) == 3;
#else
        return (q.low[0] <= p.high[0]) & (q.low[1] <= p.high[1]) & (q.low[2] <= p.high[2]) & (q.low[3] <= p.high[3]);
#endif
    };
    // Cells run row by row.
    const std::size_t side = grid.side();
    for (std::size_t row = 0; row < side; ++row)
        for (std::size_t col = 0; col < side; ++col) {
            const auto [b, e] = grid.cell(row * side + col);
            if (e - b < 2) continue;
            for (std::size_t p = b; p < e; ++p) {
                const Candidate& cp = candidate[cellEdges[p]];
                for (std::size_t q = p + 1; q < e; ++q) {
                    const Candidate& cq = candidate[cellEdges[q]];
                    // A pair sharing several cells is tested in the first of
                    // them only. The boxes are never empty; one branch for all
                    // of it, whose outcome no predictor guesses.
                    const bool first =
                        static_cast<int>(std::max(cp.c0, cq.c0) == col) & static_cast<int>(std::max(cp.r0, cq.r0) == row);
                    if (!(first & meet(cp, cq))) continue;
                    // A cell lists its edges in order.
                    const std::uint32_t lo = cellEdges[p], hi = cellEdges[q];
                    const ClipEdge &el = edges[lo], &eh = edges[hi];
                    if (sharesEndWithoutCuts(el.a, el.b, eh.a, eh.b)) continue;
                    intersectEdges(lo, el.a, el.b, hi, eh.a, eh.b, tol, cuts);
                }
            }
        }

    // Group the cuts by edge, keeping the order in which they were found.
    Buffer<std::size_t> extra(n + 1, 0);
    for (std::uint32_t e : cuts.edge) ++extra[e + 1];
    for (std::size_t i = 1; i <= n; ++i) extra[i] += extra[i - 1];
    Buffer<Vec2> grouped(cuts.edge.size());
    {
        Buffer<std::size_t> fill(extra.begin(), extra.end() - 1);
        for (std::size_t c = 0; c < cuts.edge.size(); ++c) grouped[fill[cuts.edge[c]]++] = cuts.point[c];
    }

    // Sized once and written by index: each edge adds its two ends and its cuts.
    SplitEdges out;
    out.points.resize(2 * n + grouped.size());
    out.start.resize(n + 1);
    Vec2* put = out.points.data();
    Buffer<std::pair<double, Vec2>> sorting;
    for (std::size_t i = 0; i < n; ++i) {
        out.start[i] = std::size_t(put - out.points.data());
        const Vec2 a = edges[i].a, b = edges[i].b;
        if (extra[i] == extra[i + 1]) {
            *put++ = a;
            *put++ = b;
            continue;
        }
        sorting.clear();
        sorting.emplace_back(edgeParameter(a, a, b), a);
        sorting.emplace_back(edgeParameter(b, a, b), b);
        for (std::size_t c = extra[i]; c < extra[i + 1]; ++c) sorting.emplace_back(edgeParameter(grouped[c], a, b), grouped[c]);
        const auto before = [](const auto& l, const auto& r) { return l.first < r.first; };
        if (sorting.size() > 32) {
            std::stable_sort(sorting.begin(), sorting.end(), before);
        } else {
            // Few points on most edges: an insertion sort, as stable, without
            // the merge sort's scratch buffer.
            for (std::size_t k = 1; k < sorting.size(); ++k)
                for (std::size_t j = k; j > 0 && before(sorting[j], sorting[j - 1]); --j) std::swap(sorting[j], sorting[j - 1]);
        }
        for (const auto& [t, p] : sorting) *put++ = p;
    }
    out.start[n] = out.points.size();
    return out;
}

// One operand's edges in horizontal bands, for crossing-number probes. An
// edge that spans a band's whole height crosses every probe ray in that band
// that starts left of it, so those edges are kept sorted by their left end
// with running sums of their directions: a probe counts them by one binary
// search and tests exactly only the edges that end inside the band or
// overlap it in x. Every count equals the plain crossing test over the band.
class BandIndex {
    // Plain, so that the arrays need not be zeroed first.
    struct BandEdge {
        double x0, y0, x1, y1;
        double lo, hi; // band-spanning edges: x extent within the band
    };

public:
    BandIndex(const Buffer<ClipEdge>& edges, std::size_t first, std::size_t last, const Rect2& bounds) {
        const std::size_t n = last - first;
        minY_ = bounds.minY;
        const double height = std::max(1e-9, bounds.maxY - bounds.minY);
        own_ = Rect2::empty;
        for (std::size_t i = first; i < last; ++i) own_ = own_.including(edges[i].a).including(edges[i].b);

        // Thin bands keep few edges ending in each; halved while the edges
        // spanning several bands would take more than 8 entries per edge.
        const std::size_t root = static_cast<std::size_t>(std::floor(std::sqrt(double(n))));
        const std::size_t fewest = std::min<std::size_t>(std::max<std::size_t>(2 * root, 1), 4096);
        bands_ = std::max(fewest, std::min<std::size_t>(n / 4, std::size_t(1) << 20));
        for (;;) {
            bandHeight_ = height / double(bands_);
            std::size_t entries = 0;
            for (std::size_t i = first; i < last; ++i) {
                const auto [b0, b1] = bandRange(edges[i]);
                entries += b1 - b0 + 1;
            }
            if (entries <= 8 * n + 1024 || bands_ <= fewest) break;
            bands_ = std::max(fewest, bands_ / 2);
        }
        margin_ = 1e-7 * bandHeight_ + 1e-13 * (std::abs(bounds.minY) + std::abs(bounds.maxY));

        std::vector<std::size_t> fullCount(bands_ + 1, 0), partCount(bands_ + 1, 0);
        for (std::size_t i = first; i < last; ++i) {
            const auto [b0, b1] = bandRange(edges[i]);
            for (std::size_t b = b0; b <= b1; ++b) ++(spans(edges[i], b) ? fullCount : partCount)[b + 1];
        }
        for (std::size_t b = 1; b <= bands_; ++b) {
            fullCount[b] += fullCount[b - 1];
            partCount[b] += partCount[b - 1];
        }
        fullStart_ = fullCount;
        partStart_ = partCount;
        // Filled below before any read: left uninitialised.
        full_.reset(new BandEdge[fullCount.back()]);
        part_.reset(new BandEdge[partCount.back()]);
        for (std::size_t i = first; i < last; ++i) {
            const auto [b0, b1] = bandRange(edges[i]);
            for (std::size_t b = b0; b <= b1; ++b) {
                const BandEdge e{edges[i].a.x, edges[i].a.y, edges[i].b.x, edges[i].b.y, 0, 0};
                if (spans(edges[i], b))
                    full_[fullCount[b]++] = e;
                else
                    part_[partCount[b]++] = e;
            }
        }
        for (std::size_t b = 0; b < bands_; ++b)
            std::sort(part_.get() + partStart_[b], part_.get() + partStart_[b + 1], [](const BandEdge& l, const BandEdge& r) {
                return std::max(l.x0, l.x1) > std::max(r.x0, r.x1);
            });
        fullLeft_.resize(fullCount.back());
        fullWinding_.resize(fullCount.back() + bands_);
        widest_.assign(bands_, 0);
        for (std::size_t b = 0; b < bands_; ++b) {
            for (std::size_t k = fullStart_[b]; k < fullStart_[b + 1]; ++k) {
                const auto [lo, hi] = extentIn(full_[k], b);
                full_[k].lo = lo;
                full_[k].hi = hi;
            }
            std::sort(full_.get() + fullStart_[b], full_.get() + fullStart_[b + 1],
                      [](const BandEdge& l, const BandEdge& r) { return l.lo < r.lo; });
            // Running sums from each edge to the band's end; one extra slot per band.
            const std::size_t base = fullStart_[b] + b;
            const std::size_t count = fullStart_[b + 1] - fullStart_[b];
            fullWinding_[base + count] = 0;
            for (std::size_t k = count; k-- > 0;) {
                const BandEdge& e = full_[fullStart_[b] + k];
                fullLeft_[fullStart_[b] + k] = e.lo;
                widest_[b] = std::max(widest_[b], e.hi - e.lo);
                fullWinding_[base + k] = fullWinding_[base + k + 1] + (e.y0 < e.y1 ? 1 : -1);
            }
        }
    }

    bool inside(Vec2 p, FillRule rule) const {
        const auto [crossings, winding] = count(p);
        return rule == FillRule::evenOdd ? (crossings & 1) != 0 : winding > 0;
    }

    // The crossings of the ray from p towards +x, and their signed sum.
    std::pair<long, long> count(Vec2 p) const {
        // Outside the operand's own extent no edge can be crossed.
        if (!(p.y >= own_.minY && p.y < own_.maxY && p.x <= own_.maxX)) return {0, 0};
        const double q = (p.y - minY_) / bandHeight_;
        if (!(q > -1.0 && q < double(bands_))) return {0, 0};
        const std::size_t band = static_cast<std::size_t>(q);
        long crossings = 0, winding = 0;
        const auto test = [&](const BandEdge& e) {
            const Vec2 p0(e.x0, e.y0), p1(e.x1, e.y1);
            if ((p.y < p0.y) == (p.y < p1.y)) return;
            if (!(p.x < p0.x + (p1.x - p0.x) * (p.y - p0.y) / (p1.y - p0.y))) return;
            ++crossings;
            winding += p0.y < p1.y ? 1 : -1;
        };
        const double slack = 1e-9 * (1 + std::abs(p.x));
        // Rightmost first: the ray cannot reach an edge wholly left of the probe.
        for (std::size_t s = partStart_[band]; s < partStart_[band + 1]; ++s) {
            if (std::max(part_[s].x0, part_[s].x1) < p.x - slack) break;
            test(part_[s]);
        }
        const auto begin = fullLeft_.begin() + long(fullStart_[band]), end = fullLeft_.begin() + long(fullStart_[band + 1]);
        const auto counted = std::upper_bound(begin, end, p.x + slack);
        for (auto it = std::lower_bound(begin, counted, p.x - widest_[band] - slack); it != counted; ++it)
            test(full_[std::size_t(it - fullLeft_.begin())]);
        const std::size_t from = std::size_t(counted - begin);
        crossings += long(std::size_t(end - counted));
        winding += fullWinding_[fullStart_[band] + band + from];
        return {crossings, winding};
    }

private:
    std::pair<std::size_t, std::size_t> bandRange(const ClipEdge& e) const {
        const auto band = [&](double y) {
            const double q = std::floor((y - minY_) / bandHeight_);
            return static_cast<std::size_t>(std::clamp(q, 0.0, double(bands_ - 1)));
        };
        return {band(std::min(e.a.y, e.b.y)), band(std::max(e.a.y, e.b.y))};
    }
    // The edge holds every height of the band, with room for rounding, and
    // is steep enough that the window of edges tested exactly stays narrow;
    // flatter ones are always tested exactly.
    bool spans(const ClipEdge& e, std::size_t band) const {
        const double y0 = minY_ + double(band) * bandHeight_, y1 = y0 + bandHeight_;
        return std::min(e.a.y, e.b.y) <= y0 - margin_ && std::max(e.a.y, e.b.y) >= y1 + margin_ &&
               std::abs(e.b.x - e.a.x) <= 8 * std::abs(e.b.y - e.a.y);
    }
    // The x extent of a band-spanning edge within the band's height.
    std::pair<double, double> extentIn(const BandEdge& e, std::size_t band) const {
        const double y0 = minY_ + double(band) * bandHeight_ - margin_, y1 = y0 + bandHeight_ + 2 * margin_;
        const auto xAt = [&](double y) { return e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0); };
        const double a = xAt(y0), b = xAt(y1);
        return {std::min(a, b), std::max(a, b)};
    }

    std::size_t bands_ = 1;
    double bandHeight_ = 1;
    double minY_ = 0;
    double margin_ = 0;
    Rect2 own_;
    std::vector<std::size_t> fullStart_, partStart_;
    std::unique_ptr<BandEdge[]> full_, part_;
    std::vector<double> fullLeft_;
    std::vector<long> fullWinding_;
    std::vector<double> widest_;
};

// Passes dropping repeated points and points on the line of their
// neighbours, until nothing changes.
Loop removeCollinear(Loop points, double tolerance) {
    if (points.size() < 4) return points;
    const double tol2 = tolerance * tolerance;
    Loop next;
    next.reserve(points.size());
    for (;;) {
        const std::size_t n = points.size();
        next.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 p = points[i];
            const Vec2 prev = next.empty() ? points[i == 0 ? n - 1 : i - 1] : next.back();
            const Vec2 after = points[i + 1 == n ? 0 : i + 1];
            if (p == prev) continue;
            // A point twice the tolerance off the line of its neighbours is
            // off their segment too; only nearer ones take the division.
            const Vec2 along = after - prev;
            const double off = along.cross(p - prev);
            if (off * off <= 4 * tol2 * along.lengthSquared() && distanceSquared(p, prev, after) <= tol2 &&
                (after - p).dot(p - prev) >= 0)
                continue;
            next.push_back(p);
        }
        if (next.size() < 3) return points;
        if (next.size() == n) return points;
        points.swap(next);
        if (points.size() == 3) return points;
    }
}

double turnAngle(double back, Vec2 from, Vec2 to) {
    constexpr double twoPi = 2 * std::numbers::pi;
    double b = back - std::atan2(to.y - from.y, to.x - from.x);
    while (b <= 1e-12) b += twoPi;
    while (b > twoPi + 1e-12) b -= twoPi;
    return b;
}

void dropRepeatedPieces(Buffer<BoundaryPiece>& pieces) {
    Buffer<std::uint32_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t l, std::uint32_t r) {
        const BoundaryPiece &a = pieces[l], &b = pieces[r];
        if (a.fromNode != b.fromNode) return a.fromNode < b.fromNode;
        if (a.toNode != b.toNode) return a.toNode < b.toNode;
        return l < r;
    });
    Buffer<char> keep(pieces.size(), 1);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const BoundaryPiece &a = pieces[order[i - 1]], &b = pieces[order[i]];
        if (a.fromNode == b.fromNode && a.toNode == b.toNode) keep[order[i]] = 0;
    }
    Buffer<BoundaryPiece> kept;
    kept.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (keep[i]) kept.push_back(pieces[i]);
    pieces.swap(kept);
}

// The pieces' ends are numbered below `nodes`. `distinct`: no two pieces
// join the same two nodes.
Loops assemble(Buffer<BoundaryPiece>& pieces, std::size_t nodes, double diag, double tol, bool distinct) {
    // Coincident pieces running the same way: the first one stays.
    if (!distinct) dropRepeatedPieces(pieces);

    // Pieces by start node, in piece order within one node.
    Buffer<std::uint32_t> nodeStart(nodes + 1, 0);
    for (const BoundaryPiece& p : pieces) ++nodeStart[p.fromNode + 1];
    for (std::size_t v = 1; v <= nodes; ++v) nodeStart[v] += nodeStart[v - 1];
    Buffer<std::uint32_t> byStart(pieces.size());
    {
        Buffer<std::uint32_t> fill(nodeStart.begin(), nodeStart.end() - 1);
        for (std::size_t i = 0; i < pieces.size(); ++i) byStart[fill[pieces[i].fromNode]++] = static_cast<std::uint32_t>(i);
    }

    Loops out;
    Buffer<char> taken(pieces.size(), 0);
    Loop loop;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (taken[k]) continue;
        taken[k] = 1;
        loop.clear();
        std::size_t current = k;
        for (;;) {
            const BoundaryPiece& c = pieces[current];
            loop.push_back(c.from);
            // The least turn wins, the first of equal ones; angles are taken
            // only where there is a choice.
            std::size_t best = pieces.size();
            double back = 0, bestTurn = 0;
            bool turned = false;
            for (std::uint32_t q = nodeStart[c.toNode]; q < nodeStart[c.toNode + 1]; ++q) {
                const std::size_t v = byStart[q];
                if (v != k && taken[v]) continue;
                if (best == pieces.size()) {
                    best = v;
                    continue;
                }
                if (!turned) {
                    back = std::atan2(c.from.y - c.to.y, c.from.x - c.to.x);
                    bestTurn = turnAngle(back, pieces[best].from, pieces[best].to);
                    turned = true;
                }
                const double turn = turnAngle(back, pieces[v].from, pieces[v].to);
                if (turn < bestTurn) {
                    best = v;
                    bestTurn = turn;
                }
            }
            if (best == pieces.size()) break;
            if (best != k) {
                taken[best] = 1;
                current = best;
                continue;
            }
            // A copy of its own size; the walk's buffer is kept for the next loop.
            Loop cleaned = removeCollinear(Loop(loop), 10 * tol);
            if (cleaned.size() >= 3 && std::abs(points::signedArea(cleaned)) > diag * tol) out.push_back(std::move(cleaned));
            break;
        }
    }
    return out;
}

// Each face of the split edges keeps one winding number per operand while
// there are at most this many operands and this many numbers in all; beyond,
// every sub-edge is probed alone.
constexpr std::size_t maxPropagatedOperands = 32;
constexpr std::size_t maxPropagatedWindings = std::size_t(1) << 25;

// The split edges as a plane graph: nodes are snapped points, and coincident
// sub-edges (of any operand, either way) are one edge carrying each operand's
// net count of crossings. The graph is kept as chains, runs of one loop's
// sub-edges whose inner nodes nothing else touches, cut at every other node:
// faces, parts and winding numbers are worked per chain, a few times fewer
// than sub-edges on overlays of drawn shapes. The faces are traced by the
// same turning rule as the output loops; one probe per connected part gives
// the winding numbers of one face, and every other face's follow by stepping
// over chains. Ties, and the order in which numbers spread, follow the graph
// of single sub-edges numbered by lower node, then higher node, so that where
// the numbers around a face disagree it still gets the same ones.
class Arrangement {
public:
    // The edges of loop l are [loops[l], loops[l + 1]).
    Arrangement(const Buffer<ClipEdge>& edges, const Buffer<std::uint32_t>& loops, const SplitEdges& split, double tol,
                std::size_t operands)
        : operands_(operands), tol_(tol), points_(split.points) {
        // Nodes: the split points by snapped key, numbered in order of first
        // appearance through an open-addressed table.
        const std::size_t count = split.points.size();
        Buffer<std::uint32_t> nodeOf;
        {
            Buffer<SnapKey> keys(count);
            const Snapper snap(tol);
            // An edge's end is the next one's start: the same point, the same key.
            for (std::size_t c = 0; c < count; ++c)
                keys[c] = c > 0 && split.points[c] == split.points[c - 1] ? keys[c - 1] : snap(split.points[c]);
            nodes_ = numberKeys(keys, nodeOf);
        }

        // Sub-edges between two distinct nodes, loop by loop. A loop's kept
        // ones still close up, since a dropped one starts where it ends, so
        // every node has as many sub-edges in as out.
        const std::size_t loopCount = loops.size() - 1;
        at_.resize(count - edges.size());
        subNodes_.resize(count - edges.size());
        Buffer<std::uint32_t> loopSub(loopCount + 1);
        Buffer<std::uint32_t> into(nodes_, 0);
        std::size_t kept = 0;
        for (std::size_t l = 0; l < loopCount; ++l) {
            loopSub[l] = static_cast<std::uint32_t>(kept);
            for (std::size_t i = loops[l]; i < loops[l + 1]; ++i)
                for (std::size_t c = split.start[i]; c + 1 < split.start[i + 1]; ++c) {
                    const std::uint32_t n0 = nodeOf[c], n1 = nodeOf[c + 1];
                    if (n0 == n1) continue;
                    subNodes_[kept] = {n0, n1};
                    at_[kept++] = static_cast<std::uint32_t>(c);
                    ++into[n1];
                }
        }
        loopSub[loopCount] = static_cast<std::uint32_t>(kept);
        at_.resize(kept);
        subNodes_.resize(kept);

        // A chain ends with a sub-edge whose end node another sub-edge meets,
        // or where its loop turns straight back.
        Buffer<char> ends(kept);
        for (std::size_t l = 0; l < loopCount; ++l) {
            const std::uint32_t b = loopSub[l], e = loopSub[l + 1];
            for (std::uint32_t s = b; s < e; ++s) {
                const std::uint32_t t = s + 1 < e ? s + 1 : b;
                ends[s] = into[node(s, 1)] != 1 || node(s, 0) == node(t, 1);
            }
        }
        chainOf_.resize(kept);
        chains_.reserve(kept / 2 + loopCount);
        for (std::size_t l = 0; l < loopCount; ++l) {
            const std::uint32_t b = loopSub[l], e = loopSub[l + 1];
            if (b == e) continue;
            // From a sub-edge after a chain's end; a loop without one is one
            // closed chain.
            std::uint32_t s = b;
            bool closed = true;
            for (std::uint32_t p = e - 1, t = b; t < e; p = t, ++t)
                if (ends[p]) {
                    s = t;
                    closed = false;
                    break;
                }
            const auto operand = static_cast<std::uint8_t>(edges[loops[l]].operand);
            // Each chain is written in place as the walk goes, its least pair
            // kept aside until it ends.
            std::uint64_t least = 0;
            bool leastBack = false;
            for (std::uint32_t k = 0, n = e - b; k < n; ++k) {
                if (k == 0 || ends[s == b ? e - 1 : s - 1]) {
                    chains_.push_back({s, s, node(s, 0), node(s, 0), 0, false, closed, false, operand});
                    least = std::numeric_limits<std::uint64_t>::max();
                }
                chainOf_[s] = static_cast<std::uint32_t>(chains_.size() - 1);
                const std::uint64_t key = pairKey(s);
                if (key < least) {
                    least = key;
                    leastBack = node(s, 0) > node(s, 1);
                }
                if (ends[s] || k + 1 == n) {
                    Chain& chain = chains_.back();
                    chain.last = s;
                    chain.to = node(s, 1);
                    chain.least = least;
                    chain.leastBack = leastBack;
                }
                s = s + 1 < e ? s + 1 : b;
            }
        }
        const std::size_t chains = chains_.size();
        delta_.assign(chains * operands_, 0);
        for (std::size_t c = 0; c < chains; ++c) delta_[c * operands_ + chains_[c].operand] = 1;

        // Each node where chains end lists their half-edges leaving it, as a
        // chain through `link`: half-edge 2c runs along chain c, 2c + 1 back.
        Buffer<std::uint32_t> head(nodes_, none), link(2 * chains);
        Buffer<std::uint32_t> junctions;
        const auto attach = [&](std::uint32_t h, std::uint32_t v) {
            if (head[v] == none) junctions.push_back(v);
            link[h] = head[v];
            head[v] = h;
        };
        for (std::uint32_t c = 0; c < chains; ++c) {
            if (chains_[c].closed) continue;
            attach(2 * c, chains_[c].from);
            attach(2 * c + 1, chains_[c].to);
        }

        // Coincident sub-edges are chains of one sub-edge between the same two
        // nodes; the first sub-edge stands for them, and the others' counts
        // join its own. Found at the lower node.
        struct Twin {
            std::uint32_t high, sub, chain;
        };
        Buffer<Twin> twins;
        for (const std::uint32_t v : junctions) {
            twins.clear();
            for (std::uint32_t h = head[v]; h != none; h = link[h]) {
                const Chain& chain = chains_[h >> 1];
                const std::uint32_t s = chain.first;
                if (s != chain.last || std::min(node(s, 0), node(s, 1)) != v) continue;
                twins.push_back({std::max(node(s, 0), node(s, 1)), s, h >> 1});
            }
            if (twins.size() < 2) continue;
            for (std::size_t k = 1; k < twins.size(); ++k)
                for (std::size_t j = k; j > 0; --j) {
                    const Twin &l = twins[j - 1], &r = twins[j];
                    if (l.high < r.high || (l.high == r.high && l.sub < r.sub)) break;
                    std::swap(twins[j - 1], twins[j]);
                }
            for (std::size_t k = 1, rep = 0; k < twins.size(); ++k) {
                if (twins[k].high != twins[rep].high) {
                    rep = k;
                    continue;
                }
                Chain& absorbed = chains_[twins[k].chain];
                absorbed.absorbed = true;
                chainOf_[twins[k].sub] = none;
                const bool along = node(twins[k].sub, 0) == node(twins[rep].sub, 0);
                delta_[twins[rep].chain * operands_ + absorbed.operand] += along ? 1 : -1;
                delta_[twins[k].chain * operands_ + absorbed.operand] = 0;
            }
        }

        // Each half-edge's successor around the face on its left, found at
        // its end from the half-edge back. Around a node of three or more,
        // the half-edges by direction, then as the single sub-edges' order
        // would have them. Parts are joined where chains meet.
        next_.resize(2 * chains);
        parent_.resize(chains);
        for (std::uint32_t c = 0; c < chains; ++c) {
            parent_[c] = c;
            if (chains_[c].closed) {
                next_[2 * c] = 2 * c;
                next_[2 * c + 1] = 2 * c + 1;
            }
        }
        Buffer<std::uint32_t> around;
        Buffer<double> aroundAngle;
        Buffer<double> angle(2 * chains);
        Buffer<std::uint64_t> order(2 * chains);
        for (const std::uint32_t v : junctions) {
            around.clear();
            for (std::uint32_t h = head[v]; h != none; h = link[h])
                if (!chains_[h >> 1].absorbed) around.push_back(h);
            const auto n = static_cast<std::uint32_t>(around.size());
            for (std::uint32_t k = 1; k < n; ++k) join(around[0] >> 1, around[k] >> 1);
            if (n == 1) {
                next_[around[0] ^ 1] = around[0];
                continue;
            }
            if (n == 2) {
                next_[around[1] ^ 1] = around[0];
                next_[around[0] ^ 1] = around[1];
                continue;
            }
            for (const std::uint32_t h : around) {
                const std::uint32_t s = leaving(h);
                angle[h] = pseudoAngle((h & 1) ? from(s) - to(s) : to(s) - from(s));
                order[h] = pairKey(s);
            }
            std::sort(around.begin(), around.end(), [&](std::uint32_t l, std::uint32_t r) {
                return angle[l] != angle[r] ? angle[l] < angle[r] : order[l] < order[r];
            });
            aroundAngle.resize(n);
            for (std::uint32_t k = 0; k < n; ++k) aroundAngle[k] = angle[around[k]];
            for (std::uint32_t k = 0; k < n; ++k) next_[around[k] ^ 1] = turnFrom(around.data(), aroundAngle.data(), n, k);
        }
        for (std::uint32_t c = 0; c < chains; ++c) parent_[c] = root(c);

        // Faces: the cycles of `next`, the face lying left of each half-edge,
        // each kept in the order of its walk with the place where the single
        // sub-edges' walk would start it: at its least half-edge. Should
        // directions tie so that two half-edges lead to one, walks end on any
        // half-edge already met, and are started in that order.
        bool cycles = true;
        {
            Buffer<char> led(2 * chains, 0);
            for (std::uint32_t h = 0; h < 2 * chains; ++h) {
                if (chains_[h >> 1].absorbed) continue;
                if (led[next_[h]]) cycles = false;
                led[next_[h]] = 1;
            }
        }
        Buffer<std::uint32_t> starts;
        starts.reserve(2 * chains);
        for (std::uint32_t h = 0; h < 2 * chains; ++h)
            if (!chains_[h >> 1].absorbed) starts.push_back(h);
        if (!cycles) std::sort(starts.begin(), starts.end(), [&](std::uint32_t l, std::uint32_t r) { return before(l, r); });
        face_.assign(2 * chains, none);
        faceEdges_.resize(starts.size());
        faceStart_.assign(1, 0);
        faceFirst_.clear();
        std::uint32_t faces = 0, walked = 0;
        for (const std::uint32_t h : starts) {
            if (face_[h] != none) continue;
            std::uint32_t least = walked;
            for (std::uint32_t k = h; face_[k] == none; k = next_[k]) {
                face_[k] = faces;
                faceEdges_[walked] = k;
                if (cycles && before(k, faceEdges_[least])) least = walked;
                ++walked;
            }
            faceStart_.push_back(walked);
            faceFirst_.push_back(least);
            ++faces;
        }
    }

    std::size_t nodeCount() const { return nodes_; }

    // Appends, in the order of their first sub-edges, the edges with filled
    // space on one side only, turned to have it on their left.
    // `probePoint(f, g)` is a point just left of the sub-edge f-g, and
    // `windingsAt(points)` each operand's winding number at each point.
    template <class ProbePoint, class WindingsAt, class FilledOn>
    void classify(const ProbePoint& probePoint, const WindingsAt& windingsAt, const FilledOn& filledOn,
                  Buffer<BoundaryPiece>& pieces) const {
        const std::size_t chains = chains_.size(), faces = faceStart_.size() - 1, subs = at_.size();
        Buffer<int> winding(faces * operands_, 0);
        Buffer<char> known(faces, 0);

        // One probe per connected part, beside its longest sub-edge: the first
        // of equally long ones in sub-edge order.
        Buffer<std::uint32_t> longest(chains, none);
        Buffer<double> longestLength(chains, -1.0);
        for (std::uint32_t s = 0; s < subs; ++s) {
            const std::uint32_t c = chainOf_[s];
            if (c == none) continue;
            const double length = (to(s) - from(s)).lengthSquared();
            const std::uint32_t part = parent_[c];
            if (length > longestLength[part]) {
                longestLength[part] = length;
                longest[part] = s;
            }
        }
        Buffer<std::uint32_t> starts;
        Buffer<Vec2> probes;
        for (std::uint32_t start : longest) {
            if (start == none) continue;
            starts.push_back(start);
            probes.push_back(probePoint(from(start), to(start)));
        }
        const Buffer<int> probed = windingsAt(probes);
        Buffer<std::uint32_t> queue;
        for (std::size_t s = 0; s < starts.size(); ++s) {
            // The face left of the sub-edge's own direction.
            const std::uint32_t f = face_[2 * chainOf_[starts[s]]];
            std::copy_n(probed.begin() + long(s * operands_), operands_, winding.begin() + long(f * operands_));
            known[f] = 1;
            queue.assign(1, f);
            while (!queue.empty()) {
                const std::uint32_t g = queue.back();
                queue.pop_back();
                const auto step = [&](std::uint32_t k) {
                    const std::uint32_t h = faceEdges_[k];
                    const std::uint32_t across = face_[h ^ 1];
                    if (known[across]) return;
                    known[across] = 1;
                    const int sign = (h & 1) ? -1 : 1;
                    for (std::size_t op = 0; op < operands_; ++op)
                        winding[across * operands_ + op] =
                            winding[g * operands_ + op] - sign * delta_[(h >> 1) * operands_ + op];
                    queue.push_back(across);
                };
                for (std::uint32_t k = faceFirst_[g]; k < faceStart_[g + 1]; ++k) step(k);
                for (std::uint32_t k = faceStart_[g]; k < faceFirst_[g]; ++k) step(k);
            }
        }

        Buffer<char> filled(faces);
        for (std::size_t f = 0; f < faces; ++f) filled[f] = filledOn(&winding[f * operands_]);
        // Of each chain: 1 where filled space lies on its left only, 2 on
        // its right only, else 0.
        Buffer<std::uint8_t> side(chains);
        for (std::size_t c = 0; c < chains; ++c) {
            side[c] = 0;
            if (chains_[c].absorbed) continue;
            const bool left = filled[face_[2 * c]], right = filled[face_[2 * c + 1]];
            if (left != right) side[c] = left ? 1 : 2;
        }
        // At most one piece a sub-edge, written by index. A piece no longer
        // than twice the tolerance takes the root to compare its length.
        const double near = 4 * tol_ * tol_;
        std::size_t count = pieces.size();
        pieces.resize(count + subs);
        for (std::uint32_t s = 0; s < subs; ++s) {
            const std::uint32_t c = chainOf_[s];
            if (c == none || side[c] == 0) continue;
            const Vec2 f = from(s), g = to(s);
            const double length2 = (g - f).lengthSquared();
            if (length2 <= near && std::sqrt(length2) <= tol_) continue;
            const std::uint32_t nf = subNodes_[s][0], ng = subNodes_[s][1];
            pieces[count++] = side[c] == 1 ? BoundaryPiece{f, g, nf, ng} : BoundaryPiece{g, f, ng, nf};
        }
        pieces.resize(count);
    }

private:
    static constexpr std::uint32_t none = noNode;

    // A chain's sub-edges run along its loop from `first` to `last`; a
    // closed one is a whole loop touching nothing. An absorbed one coincides
    // with another chain of one sub-edge, which carries its counts.
    struct Chain {
        std::uint32_t first, last;
        std::uint32_t from, to;
        // The least node pair of its sub-edges, and whether that sub-edge
        // runs from its higher node.
        std::uint64_t least;
        bool leastBack;
        bool closed;
        bool absorbed;
        std::uint8_t operand;
    };

    Vec2 from(std::uint32_t sub) const { return points_[at_[sub]]; }
    Vec2 to(std::uint32_t sub) const { return points_[at_[sub] + 1]; }
    // The node at a sub-edge's start (end 0) or end (end 1).
    std::uint32_t node(std::uint32_t sub, int end) const { return subNodes_[sub][end]; }
    // Lower node, then higher: the order of the single sub-edges' graph.
    std::uint64_t pairKey(std::uint32_t sub) const {
        const std::uint32_t a = node(sub, 0), b = node(sub, 1);
        return std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
    }
    // The sub-edge by which half-edge h leaves its node.
    std::uint32_t leaving(std::uint32_t h) const { return (h & 1) ? chains_[h >> 1].last : chains_[h >> 1].first; }
    // Half-edges by the least of the single sub-edges' half-edges in them:
    // by node pair, then the one running from its lower node first.
    bool before(std::uint32_t l, std::uint32_t r) const {
        const Chain &a = chains_[l >> 1], &b = chains_[r >> 1];
        if (a.least != b.least) return a.least < b.least;
        return (a.leastBack != bool(l & 1)) < (b.leastBack != bool(r & 1));
    }
    std::uint32_t root(std::uint32_t c) const {
        while (parent_[c] != c) c = parent_[c] = parent_[parent_[c]];
        return c;
    }
    void join(std::uint32_t a, std::uint32_t b) {
        a = root(a);
        b = root(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

    // Increases with the direction's angle from +x, counter-clockwise, in
    // [0, 4); cheaper than atan2 and only ever compared.
    static double pseudoAngle(Vec2 d) {
        if (d.y >= 0) return d.x >= 0 ? d.y / (d.x + d.y) : 1 - d.x / (d.y - d.x);
        return d.x < 0 ? 2 - d.y / (-d.x - d.y) : 3 + d.x / (d.x - d.y);
    }

    // The half-edge after h around the face on h's left, where the way back
    // is around[k] of a node's `count` half-edges by angle: the first one
    // clockwise from the way back; one in the same direction as the way back
    // comes last.
    static std::uint32_t turnFrom(const std::uint32_t* around, const double* angle, std::uint32_t count, std::uint32_t k) {
        const std::uint32_t back = around[k];
        const double way = angle[k];
        std::uint32_t along = back;
        for (std::uint32_t step = 1; step < count; ++step) {
            const std::uint32_t at = k >= step ? k - step : k + count - step;
            if (angle[at] != way) return around[at];
            if (along == back) along = around[at];
        }
        return along;
    }

    std::size_t operands_;
    double tol_ = 0;
    const Buffer<Vec2>& points_;
    std::size_t nodes_ = 0;
    Buffer<std::uint32_t> at_; // sub-edge s runs from points_[at_[s]] to the next point
    Buffer<std::array<std::uint32_t, 2>> subNodes_; // its start and end nodes
    Buffer<std::uint32_t> chainOf_;
    Buffer<Chain> chains_;
    Buffer<int> delta_; // per chain and operand, along it
    mutable Buffer<std::uint32_t> parent_;
    Buffer<std::uint32_t> next_;
    Buffer<std::uint32_t> face_, faceStart_, faceFirst_, faceEdges_;
};

// Each operand's winding number at each point (point-major), from the
// crossings of the ray towards +x. Edges test only the points whose height
// they span; where that would be far more tests than edges, `fallback(op, p)`
// gives each number instead.
template <class Fallback>
Buffer<int> windingNumbers(const Buffer<ClipEdge>& edges, const EdgeGrid& grid, std::size_t operands,
                           const Buffer<Vec2>& points, const Fallback& fallback) {
    Buffer<int> out(points.size() * operands, 0);
    if (points.empty()) return out;
    // A handful of points (one per connected part, most often): the edges of
    // the grid's cells along each ray test it, with the same test and no
    // sort; never more tests than the fallback allows.
    if (points.size() <= 16) {
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Vec2 p = points[k];
            grid.alongRay(p, [&](std::uint32_t edge) {
                const ClipEdge& e = edges[edge];
                if ((p.y < e.a.y) == (p.y < e.b.y)) return;
                if (!(p.x < e.a.x + (e.b.x - e.a.x) * (p.y - e.a.y) / (e.b.y - e.a.y))) return;
                out[k * operands + std::size_t(e.operand)] += e.a.y < e.b.y ? 1 : -1;
            });
        }
        return out;
    }
    Buffer<std::uint32_t> byHeight(points.size());
    for (std::size_t i = 0; i < byHeight.size(); ++i) byHeight[i] = static_cast<std::uint32_t>(i);
    std::sort(byHeight.begin(), byHeight.end(), [&](std::uint32_t l, std::uint32_t r) { return points[l].y < points[r].y; });
    Buffer<double> heights(byHeight.size());
    for (std::size_t i = 0; i < byHeight.size(); ++i) heights[i] = points[byHeight[i]].y;
    // The points with min(y) <= p.y < max(y) of an edge are the ones its
    // crossing test can count.
    const auto spanned = [&](const ClipEdge& e) {
        const auto lo = std::lower_bound(heights.begin(), heights.end(), std::min(e.a.y, e.b.y));
        const auto hi = std::lower_bound(lo, heights.end(), std::max(e.a.y, e.b.y));
        return std::pair{std::size_t(lo - heights.begin()), std::size_t(hi - heights.begin())};
    };
    std::size_t tests = 0;
    for (const ClipEdge& e : edges) {
        const auto [lo, hi] = spanned(e);
        tests += hi - lo;
    }
    if (tests > 64 * edges.size() + 100'000) {
        for (std::size_t i = 0; i < points.size(); ++i)
            for (std::size_t op = 0; op < operands; ++op) out[i * operands + op] = int(fallback(op, points[i]));
        return out;
    }
    for (const ClipEdge& e : edges) {
        const auto [lo, hi] = spanned(e);
        for (std::size_t k = lo; k < hi; ++k) {
            const Vec2 p = points[byHeight[k]];
            if ((p.y < e.a.y) == (p.y < e.b.y)) continue;
            if (!(p.x < e.a.x + (e.b.x - e.a.x) * (p.y - e.a.y) / (e.b.y - e.a.y))) continue;
            out[byHeight[k] * operands + std::size_t(e.operand)] += e.a.y < e.b.y ? 1 : -1;
        }
    }
    return out;
}

template <class Filled>
Loops overlay(const std::vector<const Loops*>& operands, FillRule rule, Filled filled, std::size_t cutBudget) {
    const CallArena scratch;
    Buffer<ClipEdge> edges;
    std::vector<std::size_t> operandStart;
    Rect2 bounds = Rect2::empty;
    std::size_t points = 0;
    for (const Loops* loops : operands)
        for (const Loop& loop : *loops) points += loop.size();
    edges.reserve(points);
    Buffer<std::uint32_t> loopStart;
    for (std::size_t op = 0; op < operands.size(); ++op) {
        operandStart.push_back(edges.size());
        for (const Loop& loop : *operands[op]) {
            if (loop.size() <= 2 || !finiteLoop(loop)) continue;
            loopStart.push_back(static_cast<std::uint32_t>(edges.size()));
            const std::size_t n = loop.size();
            for (std::size_t k = 1; k <= n; ++k) {
                const Vec2 a = loop[k - 1], b = loop[k == n ? 0 : k];
                if (a == b) continue;
                edges.push_back({a, b, static_cast<int>(op)});
                bounds = bounds.including(a);
            }
        }
    }
    operandStart.push_back(edges.size());
    loopStart.push_back(static_cast<std::uint32_t>(edges.size()));
    if (edges.empty()) return {};

    const double diag = std::max(std::hypot(bounds.width(), bounds.height()), 1e-9);
    const double tol = 1e-10 * diag;
    // Each loop's edges start at every point of the loop, so this is the box
    // of their ends too.
    const EdgeGrid grid(edges, bounds);
    const SplitEdges split = splitAtIntersections(edges, grid, tol, cutBudget);

    // Built on first use only: few probes go without.
    std::vector<std::unique_ptr<BandIndex>> indices(operands.size());
    const auto index = [&](std::size_t op) -> const BandIndex& {
        if (!indices[op]) indices[op] = std::make_unique<BandIndex>(edges, operandStart[op], operandStart[op + 1], bounds);
        return *indices[op];
    };

    const double eps = 1e-6 * diag;
    // The point just left of f-g for a probe, closer to the sub-edge than any
    // other edge, so that an edge crossing at a shallow angle nearby is not
    // stepped over; the point just right is m - (this - m).
    const auto probeOffset = [&](Vec2 f, Vec2 g) {
        const Vec2 d = g - f;
        const double len = d.length();
        const Vec2 m = (f + g) * 0.5;
        const double reach = std::min(eps, 0.25 * len);
        const double offset = std::min(reach, 0.5 * grid.clearance(m, 2 * reach, f, g, tol));
        return Vec2(-d.y, d.x) / len * offset;
    };
    Buffer<BoundaryPiece> pieces;
    std::size_t nodes = 0;
    const std::size_t subEdges = split.points.size() - edges.size();
    const bool propagate =
        operands.size() <= maxPropagatedOperands && subEdges * operands.size() <= maxPropagatedWindings;
    if (propagate) {
        const std::size_t nOps = operands.size();
        const Arrangement arrangement(edges, loopStart, split, tol, nOps);
        const auto filledOn = [&](const int* winding) {
            return filled([&](std::size_t op) { return rule == FillRule::evenOdd ? (winding[op] & 1) != 0 : winding[op] > 0; });
        };
        const auto probePoint = [&](Vec2 f, Vec2 g) { return (f + g) * 0.5 + probeOffset(f, g); };
        const auto windingsAt = [&](const Buffer<Vec2>& points) {
            return windingNumbers(edges, grid, nOps, points, [&](std::size_t op, Vec2 p) { return index(op).count(p).second; });
        };
        arrangement.classify(probePoint, windingsAt, filledOn, pieces);
        nodes = arrangement.nodeCount();
    } else {
        const auto filledAt = [&](Vec2 p) {
            return filled([&](std::size_t op) { return index(op).inside(p, rule); });
        };
        for (std::size_t i = 0; i < edges.size(); ++i)
            for (std::size_t c = split.start[i]; c + 1 < split.start[i + 1]; ++c) {
                const Vec2 f = split.points[c], g = split.points[c + 1];
                if ((g - f).length() <= tol) continue;
                const Vec2 m = (f + g) * 0.5, normal = probeOffset(f, g);
                const bool left = filledAt(m + normal);
                const bool right = filledAt(m - normal);
                if (left == right) continue;
                const Vec2 from = left ? f : g, to = left ? g : f;
                pieces.push_back({from, to, noNode, noNode});
            }
        Buffer<SnapKey> keys;
        keys.reserve(2 * pieces.size());
        for (const BoundaryPiece& piece : pieces) {
            keys.push_back(snapKey(piece.from, tol));
            keys.push_back(snapKey(piece.to, tol));
        }
        Buffer<std::uint32_t> nodeOf;
        nodes = numberKeys(keys, nodeOf);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            pieces[i].fromNode = nodeOf[2 * i];
            pieces[i].toNode = nodeOf[2 * i + 1];
        }
    }
    return assemble(pieces, nodes, diag, tol, propagate);
}

} // namespace

Loops union_(const std::vector<Loops>& operands, std::size_t cutBudget) {
    std::vector<const Loops*> list;
    for (const Loops& l : operands) list.push_back(&l);
    const std::size_t n = list.size();
    return overlay(list, FillRule::evenOdd, [n](auto inside) {
        for (std::size_t i = 0; i < n; ++i)
            if (inside(i)) return true;
        return false;
    }, cutBudget);
}

Loops intersection(const std::vector<Loops>& operands, std::size_t cutBudget) {
    if (operands.empty()) return {};
    std::vector<const Loops*> list;
    for (const Loops& l : operands) list.push_back(&l);
    const std::size_t n = list.size();
    return overlay(list, FillRule::evenOdd, [n](auto inside) {
        for (std::size_t i = 0; i < n; ++i)
            if (!inside(i)) return false;
        return true;
    }, cutBudget);
}

Loops compute(const Loops& a, const Loops& b, Operation operation, FillRule rule, std::size_t cutBudget) {
    return overlay({&a, &b}, rule, [operation](auto inside) {
        const bool ia = inside(0);
        switch (operation) {
        case Operation::union_: return ia || inside(1);
        case Operation::intersection: return ia && inside(1);
        case Operation::difference: return ia && !inside(1);
        case Operation::xor_: return ia != inside(1);
        }
        return false;
    }, cutBudget);
}

Loops clean(const Loops& loops, FillRule rule, std::size_t cutBudget) {
    return overlay({&loops}, rule, [](auto inside) { return inside(0); }, cutBudget);
}

std::size_t keptScratchBytes() { return arena.size; }

} // namespace quarn::PolygonClipper
