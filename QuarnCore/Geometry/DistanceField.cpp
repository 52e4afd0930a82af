// One algorithm kept in one file: the seeding, the sign pass and the row
// sweeps share the grid's strips and its lane helpers; split, those
// internals would sit in a header that no other reader needs.
#include "QuarnCore/Geometry/DistanceField.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/WorkerArena.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SegmentTable.h"

namespace quarn {

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

const char* messageFor(DistanceFieldError::Kind kind) {
    switch (kind) {
    case DistanceFieldError::Kind::nonFiniteInput:
        return "The outlines or the size of a distance field contain a value that is not a usable number.";
    case DistanceFieldError::Kind::badCellLimit:
        return "The cell limit of a distance field is too small for the outlines.";
    case DistanceFieldError::Kind::gridTooLarge:
        return "The distance field is too large to build.";
    }
    return "The distance field could not be built.";
}

// Coordinates must survive the single-precision columns of the build.
bool usable(double v) { return std::isfinite(v) && std::abs(v) < 1e30; }

struct Sizing {
    double minX, minY;
    double cell;
    double pad;
    int nx, ny;
};

Sizing sizeGrid(const DistanceField::Loops& loops, double margin, double desired, std::optional<std::int64_t> maxCells) {
    using Kind = DistanceFieldError::Kind;
    const std::int64_t limit = maxCells ? *maxCells : GenerationContext::current()->budget().maxFieldCells;
    if (limit <= 0) throw DistanceFieldError(Kind::badCellLimit);
    if (!usable(margin) || std::isnan(desired) || std::isinf(desired)) throw DistanceFieldError(Kind::nonFiniteInput);

    Rect2 box = Rect2::empty;
    for (const auto& loop : loops)
        for (const Vec2& p : loop) {
            if (!usable(p.x) || !usable(p.y)) throw DistanceFieldError(Kind::nonFiniteInput);
            box = box.including(p);
        }
    if (box.isEmpty()) box = Rect2(0, 0, 1, 1);

    double cell = std::max(DistanceField::minCellSize, desired);
    const double dlimit = static_cast<double>(limit);
    double w = 0, h = 0, pad = 0;
    auto measure = [&] {
        pad = 2 * cell + margin;
        w = std::ceil(((box.maxX + pad) - (box.minX - pad)) / cell) + 1;
        h = std::ceil(((box.maxY + pad) - (box.minY - pad)) / cell) + 1;
        // A margin far below zero could leave no cells at all; every grid keeps
        // at least one cell so that sampling has four corners.
        w = std::max(w, 2.0);
        h = std::max(h, 2.0);
        if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(cell))
            throw DistanceFieldError(Kind::gridTooLarge);
    };
    measure();
    int steps = 0;
    while (w * h > dlimit) {
        if (++steps > DistanceField::maxSizingSteps) throw DistanceFieldError(Kind::badCellLimit);
        cell = std::sqrt(w * h / dlimit) * 1.01 * cell;
        measure();
    }
    if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
        throw DistanceFieldError(Kind::gridTooLarge);
    return {box.minX, box.minY, cell, pad, static_cast<int>(w), static_cast<int>(h)};
}

// Clamped integer conversion of a node coordinate computed in double.
std::int64_t clampIndex(double v, std::int64_t lo, std::int64_t hi) {
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(v);
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Groups the (key, item) pairs that `each` reports by key, in the order
// reported: key k's items end up in items[start[k]] .. items[start[k + 1] - 1].
// `each` is called twice and must report the same pairs both times.
template <class Item, class Each>
void groupByKey(std::size_t keys, const Each& each, std::vector<std::size_t>& start, std::vector<Item>& items) {
    start.assign(keys + 1, 0);
    each([&](std::size_t key, const Item&) { ++start[key + 1]; });
    for (std::size_t k = 0; k < keys; ++k) start[k + 1] += start[k];
    items.resize(start[keys]);
    std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
    each([&](std::size_t key, const Item& item) { items[cursor[key]++] = item; });
}

template <class Body> void parallelOver(WorkerArena& arena, std::int64_t count, const Body& body) {
    if (count <= 0) return;
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::int64_t>(0, count, 1),
            [&](const tbb::blocked_range<std::int64_t>& r) {
                for (std::int64_t k = r.begin(); k != r.end(); ++k) body(k);
            },
            tbb::simple_partitioner());
    });
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QUARN_FIELD_AVX2 1
// Whether the processor runs the eight-lane paths below.
bool eightLanes() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// One segment (start, end minus start, inverse squared length) seen from the
// row at y, eight nodes at a time for the AVX2 paths: the arithmetic of
// SegmentTable::distance2 lane by lane, with no fused multiply-adds, so the
// same bits.
struct SegmentFromRowEight {
    __m256 ax, ex, ey, invL2, dy, dyey;

    __attribute__((target("avx2"))) SegmentFromRowEight(float sax, float say, float sex, float sey, float sInvL2,
                                                        float y)
        : ax(_mm256_set1_ps(sax)), ex(_mm256_set1_ps(sex)), ey(_mm256_set1_ps(sey)), invL2(_mm256_set1_ps(sInvL2)),
          dy(_mm256_set1_ps(y - say)), dyey(_mm256_mul_ps(dy, ey)) {}

    // Nodes at x[0] .. x[7] of the row.
    __attribute__((target("avx2"))) __m256 distance2(const float* x) const {
        const __m256 dx = _mm256_sub_ps(_mm256_loadu_ps(x), ax);
        __m256 t = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(dx, ex), dyey), invL2);
        t = _mm256_max_ps(_mm256_min_ps(t, _mm256_set1_ps(1.0f)), _mm256_setzero_ps());
        const __m256 qx = _mm256_sub_ps(dx, _mm256_mul_ps(t, ex)), qy = _mm256_sub_ps(dy, _mm256_mul_ps(t, ey));
        return _mm256_add_ps(_mm256_mul_ps(qx, qx), _mm256_mul_ps(qy, qy));
    }
};

// signedRoots eight nodes at a time while eight fit before `to`; the largest
// so far goes into `best`. Returns the first node left.
__attribute__((target("avx2"))) std::int64_t signedRootsEight(float* v, std::int64_t i, std::int64_t to, bool outside,
                                                              float& best) {
    const __m256 infinite = _mm256_set1_ps(inf), far = _mm256_set1_ps(DistanceField::unreached);
    const __m256 sign = _mm256_set1_ps(outside ? -0.0f : 0.0f);
    __m256 wide = _mm256_set1_ps(-inf);
    for (; i + 8 <= to; i += 8) {
        const __m256 x = _mm256_loadu_ps(v + i);
        const __m256 root =
            _mm256_xor_ps(_mm256_blendv_ps(far, _mm256_sqrt_ps(x), _mm256_cmp_ps(x, infinite, _CMP_LT_OQ)), sign);
        _mm256_storeu_ps(v + i, root);
        wide = _mm256_max_ps(wide, root);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, wide);
    for (const float lane : lanes) best = std::max(best, lane);
    return i;
}

// The sweep's offer of segment s to nodes lo..hi (inclusive) of the row at y,
// each taking it when strictly nearer, eight at a time: for a run of at least
// eight the last block ends at hi, offering s again to nodes that have seen
// it, which changes nothing. Returns whether a node took s; does nothing and
// returns false for a run shorter than eight, which is left to the caller.
__attribute__((target("avx2"))) bool offerEight(float sax, float say, float sex, float sey, float sInvL2, float y,
                                                std::int32_t s, const float* x, float* dist, std::int32_t* feat,
                                                std::int64_t lo, std::int64_t hi) {
    if (hi - lo < 7) return false;
    const SegmentFromRowEight seen(sax, say, sex, sey, sInvL2, y);
    const __m256i seg = _mm256_set1_epi32(s);
    bool wrote = false;
    for (std::int64_t i = lo; i <= hi; i += 8) {
        const std::int64_t at = std::min(i, hi - 7);
        const __m256 d = seen.distance2(x + at);
        const __m256 old = _mm256_loadu_ps(dist + at);
        const __m256 nearer = _mm256_cmp_ps(d, old, _CMP_LT_OQ);
        if (_mm256_movemask_ps(nearer) == 0) continue;
        wrote = true;
        __m256i* const fAt = reinterpret_cast<__m256i*>(feat + at);
        const __m256i oldF = _mm256_loadu_si256(fAt);
        _mm256_storeu_ps(dist + at, _mm256_blendv_ps(old, d, nearer));
        _mm256_storeu_si256(fAt, _mm256_blendv_epi8(oldF, seg, _mm256_castps_si256(nearer)));
    }
    return wrote;
}
#endif

// Nodes from..to of a row hold squared distances: each becomes its square
// root (`unreached` where the square is infinite), negated when `outside`.
// Returns the largest of them.
float signedRoots(float* v, std::int64_t from, std::int64_t to, bool outside) {
    float best = -inf;
    std::int64_t i = from;
#if defined(QUARN_FIELD_AVX2)
    if (to - from >= 8 && eightLanes()) i = signedRootsEight(v, i, to, outside, best);
#endif
#if defined(__SSE2__)
    const __m128 infinite = _mm_set1_ps(inf), far = _mm_set1_ps(DistanceField::unreached);
    const __m128 sign = _mm_set1_ps(outside ? -0.0f : 0.0f);
    __m128 wide = _mm_set1_ps(-inf);
    for (; i + 4 <= to; i += 4) {
        const __m128 x = _mm_loadu_ps(v + i);
        const __m128 finite = _mm_cmplt_ps(x, infinite);
        const __m128 root =
            _mm_xor_ps(_mm_or_ps(_mm_and_ps(finite, _mm_sqrt_ps(x)), _mm_andnot_ps(finite, far)), sign);
        _mm_storeu_ps(v + i, root);
        wide = _mm_max_ps(wide, root);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, wide);
    for (const float lane : lanes) best = std::max(best, lane);
#endif
    for (; i < to; ++i) {
        const float root = v[i] < inf ? std::sqrt(v[i]) : DistanceField::unreached;
        v[i] = outside ? -root : root;
        best = std::max(best, v[i]);
    }
    return best;
}

// The largest of a row whose largest is `found`, as the first node holding it
// in a left-to-right scan has it (which only matters for the sign of a zero).
float rowMaximum(const float* v, std::int64_t n, float found) {
    if (found != 0.0f) return found;
    float best = -inf;
    for (std::int64_t i = 0; i < n; ++i) best = std::max(best, v[i]);
    return best;
}

// The smallest and largest value over columns i0..i1 of rows j0..j1, as a
// row-by-row scan finds them first (which only matters for the sign of a zero).
void blockBounds(const float* values, std::int64_t nx, std::int64_t i0, std::int64_t i1, std::int64_t j0,
                 std::int64_t j1, float& lo, float& hi) {
    auto scan = [&](std::int64_t from) {
        for (std::int64_t j = j0; j <= j1; ++j)
            for (std::int64_t i = from; i <= i1; ++i) {
                const float v = values[j * nx + i];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    };
    lo = inf;
    hi = -inf;
#if defined(__SSE2__)
    const std::int64_t wideEnd = i0 + (i1 + 1 - i0) / 4 * 4;
    __m128 wideLo = _mm_set1_ps(inf), wideHi = _mm_set1_ps(-inf);
    for (std::int64_t j = j0; j <= j1; ++j)
        for (std::int64_t i = i0; i < wideEnd; i += 4) {
            const __m128 v = _mm_loadu_ps(values + j * nx + i);
            wideLo = _mm_min_ps(wideLo, v);
            wideHi = _mm_max_ps(wideHi, v);
        }
    alignas(16) float lanes[8];
    _mm_store_ps(lanes, wideLo);
    _mm_store_ps(lanes + 4, wideHi);
    for (int k = 0; k < 4; ++k) {
        lo = std::min(lo, lanes[k]);
        hi = std::max(hi, lanes[4 + k]);
    }
    scan(wideEnd);
    if (lo != 0.0f && hi != 0.0f) return;
    lo = inf;
    hi = -inf;
#endif
    scan(i0);
}

#if defined(__SSE2__)
// One segment seen from one row of nodes: squared distances to four nodes at
// a time, with the arithmetic of SegmentTable::distance2 lane by lane, so the
// same bits.
struct SegmentFromRow {
    __m128 ax, ex, ey, invL2, dy, dyey;

    SegmentFromRow(float sax, float say, float sex, float sey, float sInvL2, float y)
        : ax(_mm_set1_ps(sax)), ex(_mm_set1_ps(sex)), ey(_mm_set1_ps(sey)), invL2(_mm_set1_ps(sInvL2)),
          dy(_mm_set1_ps(y - say)), dyey(_mm_mul_ps(dy, ey)) {}

    // Nodes at x[0] .. x[3] of the row.
    __m128 distance2(const float* x) const {
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(x), ax);
        __m128 t = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dx, ex), dyey), invL2);
        // min then max gives what the scalar clamp gives, NaN included (1);
        // only the sign of a zero can differ, and it squares away.
        t = _mm_max_ps(_mm_min_ps(t, _mm_set1_ps(1.0f)), _mm_setzero_ps());
        const __m128 qx = _mm_sub_ps(dx, _mm_mul_ps(t, ex)), qy = _mm_sub_ps(dy, _mm_mul_ps(t, ey));
        return _mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy));
    }
};
#endif

#if defined(QUARN_FIELD_AVX2)
// The seed's offers of segment s (start, end minus start, inverse squared
// length) to nodes i, i + 1, ... of the row at y, eight at a time while
// eight fit before `end`; returns the first node left.
__attribute__((target("avx2"))) std::int64_t seedEight(float sax, float say, float sex, float sey, float sInvL2,
                                                       float y, std::int32_t s, const float* x, float* dist,
                                                       std::int32_t* feat, std::int64_t i, std::int64_t end) {
    const SegmentFromRowEight seen(sax, say, sex, sey, sInvL2, y);
    const __m256i seg = _mm256_set1_epi32(s);
    for (; i + 8 <= end; i += 8) {
        const __m256 d = seen.distance2(x + i);
        const __m256 cur = _mm256_loadu_ps(dist + i);
        __m256i* const fAt = reinterpret_cast<__m256i*>(feat + i);
        const __m256i f = _mm256_loadu_si256(fAt);
        const __m256 take = _mm256_or_ps(
            _mm256_cmp_ps(d, cur, _CMP_LT_OQ),
            _mm256_and_ps(_mm256_cmp_ps(d, cur, _CMP_EQ_OQ), _mm256_castsi256_ps(_mm256_cmpgt_epi32(f, seg))));
        if (_mm256_movemask_ps(take) == 0) continue;
        _mm256_storeu_ps(dist + i, _mm256_blendv_ps(cur, d, take));
        _mm256_storeu_si256(fAt, _mm256_blendv_epi8(f, seg, _mm256_castps_si256(take)));
    }
    return i;
}
#endif

} // namespace

std::int64_t GridSpec::cellCount() const {
    std::int64_t n = 0;
    if (nx < 0 || ny < 0 || __builtin_mul_overflow(nx, ny, &n)) throw std::overflow_error("grid cell count overflows");
    return n;
}

DistanceFieldError::DistanceFieldError(Kind kind) : Error(messageFor(kind)), kind_(kind) {}

double DistanceField::cellSize(const Loops& loops, double margin, double desired, std::optional<std::int64_t> maxCells) {
    return sizeGrid(loops, margin, desired, maxCells).cell;
}

DistanceField::DistanceField(const Loops& loops, double margin, double cellSize, std::optional<std::int64_t> maxCells,
                             OnCancel onCancel) {
    const Sizing s = sizeGrid(loops, margin, cellSize, maxCells);
    cellSize_ = s.cell;
    nx_ = s.nx;
    ny_ = s.ny;
    // The nodes deliberately miss the outlines' bounding box by different
    // fractions on x and y, so axis-aligned edges never run through a node row.
    origin_ = Vec2(s.minX - s.pad + 0.2718 * s.cell, s.minY - s.pad + 0.3141 * s.cell);

    for (const auto& loop : loops) {
        const std::size_t n = loop.size();
        if (n < 2) continue;
        for (std::size_t k = 0; k < n; ++k) {
            const Vec2 a = loop[k];
            const Vec2 b = loop[(k + 1) % n];
            if (a == b) continue;
            segAx_.push_back(a.x);
            segAy_.push_back(a.y);
            segBx_.push_back(b.x);
            segBy_.push_back(b.y);
        }
    }
    if (segAx_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw DistanceFieldError(DistanceFieldError::Kind::gridTooLarge);

    const auto context = GenerationContext::current();
    compute(context->budget().parallelWorkers, *context, onCancel == OnCancel::stop);
}

void DistanceField::compute(int workers, const GenerationContext& context, bool stopOnCancel) {
    // Inside parallel steps a cancel only ends the work; the step's end throws.
    const auto quitting = [&] { return stopOnCancel && context.isCancelled(); };
    const auto stopIfCancelled = [&] {
        if (stopOnCancel) context.checkCancelled();
    };
    stopIfCancelled();
    const std::int64_t nx = nx_, ny = ny_;
    const std::size_t cells = static_cast<std::size_t>(grid().cellCount());
    const double ox = origin_.x, oy = origin_.y, cell = cellSize_;
    const SegmentTable table(segAx_, segAy_, segBx_, segBy_);
    const std::int64_t segments = static_cast<std::int64_t>(table.count());


    // Node positions are computed in double and rounded once, as the
    // candidate evaluation expects.
    std::vector<float> nodeX(nx), nodeY(ny);
    for (std::int64_t i = 0; i < nx; ++i) nodeX[i] = static_cast<float>(ox + static_cast<double>(i) * cell);
    for (std::int64_t j = 0; j < ny; ++j) nodeY[j] = static_cast<float>(oy + static_cast<double>(j) * cell);

    WorkerArena arena(workers);
    const std::int64_t wideWorkers = workers < 1 ? 0 : 2 * static_cast<std::int64_t>(workers);

    // Filled and seeded in strips of rows small enough to stay in the cache
    // between the two, in parallel: first touching a large grid's pages is a
    // good share of the build. A node's seed is the nearest of the segments
    // offered to it, the lower index on a tie, whatever the order of offers.
    BulkVector<float> dist(cells);
    BulkVector<std::int32_t> feat(cells);
    constexpr std::int64_t stripNodes = std::int64_t{1} << 15;
    const std::int64_t rowsPerStrip =
        std::max<std::int64_t>(1, std::min(ceilDiv(ny, std::max<std::int64_t>(1, wideWorkers)), stripNodes / nx));
    const std::int64_t strips = ceilDiv(ny, rowsPerStrip);
    std::vector<std::size_t> stripStart;
    std::vector<std::int32_t> stripSegments;
    {
        const double band = seedBand * cell;
        struct Box {
            std::int64_t c0, c1, r0, r1;
        };
        std::vector<Box> boxes(segments);
        for (std::int64_t s = 0; s < segments; ++s) {
            if (s % 65536 == 65535) stopIfCancelled();
            const float fax = static_cast<float>(segAx_[s]), fay = static_cast<float>(segAy_[s]);
            const float fbx = static_cast<float>(segBx_[s]), fby = static_cast<float>(segBy_[s]);
            const double minX = std::min(fax, fbx), maxX = std::max(fax, fbx);
            const double minY = std::min(fay, fby), maxY = std::max(fay, fby);
            Box b;
            b.c0 = clampIndex(std::floor((minX - band - ox) / cell), 0, nx);
            b.c1 = clampIndex(std::ceil((maxX + band - ox) / cell), -1, nx - 1);
            b.r0 = clampIndex(std::floor((minY - band - oy) / cell), 0, ny);
            b.r1 = clampIndex(std::ceil((maxY + band - oy) / cell), -1, ny - 1);
            boxes[s] = b;
        }
        groupByKey(static_cast<std::size_t>(strips), [&](const auto& emit) {
            for (std::int64_t s = 0; s < segments; ++s) {
                const Box& b = boxes[s];
                if (b.c0 > b.c1 || b.r0 > b.r1) continue;
                const std::int64_t last = std::min(b.r1 / rowsPerStrip, strips - 1);
                for (std::int64_t k = b.r0 / rowsPerStrip; k <= last; ++k)
                    emit(static_cast<std::size_t>(k), static_cast<std::int32_t>(s));
            }
        }, stripStart, stripSegments);
#if defined(QUARN_FIELD_AVX2)
        const bool wideSeed = eightLanes();
#endif
        parallelOver(arena, strips, [&](std::int64_t k) {
            if (quitting()) return;
            const std::int64_t rowLo = k * rowsPerStrip, rowHi = std::min(ny, rowLo + rowsPerStrip) - 1;
            const std::size_t from = static_cast<std::size_t>(rowLo * nx), to = static_cast<std::size_t>((rowHi + 1) * nx);
            std::fill(dist.begin() + from, dist.begin() + to, inf);
            std::fill(feat.begin() + from, feat.begin() + to, -1);
            std::size_t seeded = 0;
            for (std::size_t e = stripStart[k]; e != stripStart[k + 1]; ++e) {
                const std::int32_t s = stripSegments[e];
                if (++seeded % 256 == 0 && quitting()) return;
                const Box& b = boxes[s];
                const std::int64_t r0 = std::max(b.r0, rowLo), r1 = std::min(b.r1, rowHi);
                for (std::int64_t j = r0; j <= r1; ++j) {
                    const std::size_t row = static_cast<std::size_t>(j * nx);
                    std::int64_t i = b.c0;
#if defined(QUARN_FIELD_AVX2)
                    if (wideSeed)
                        i = seedEight(table.ax[s], table.ay[s], table.ex[s], table.ey[s], table.invL2[s], nodeY[j], s,
                                      nodeX.data(), dist.data() + row, feat.data() + row, i, b.c1 + 1);
#endif
#if defined(__SSE2__)
                    const SegmentFromRow seen(table.ax[s], table.ay[s], table.ex[s], table.ey[s], table.invL2[s],
                                              nodeY[j]);
                    const __m128i seg = _mm_set1_epi32(s);
                    for (; i + 4 <= b.c1 + 1; i += 4) {
                        const __m128 d = seen.distance2(nodeX.data() + i);
                        float* const curAt = dist.data() + row + i;
                        std::int32_t* const fAt = feat.data() + row + i;
                        const __m128 cur = _mm_loadu_ps(curAt);
                        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fAt));
                        const __m128 take = _mm_or_ps(
                            _mm_cmplt_ps(d, cur),
                            _mm_and_ps(_mm_cmpeq_ps(d, cur), _mm_castsi128_ps(_mm_cmplt_epi32(seg, f))));
                        if (_mm_movemask_ps(take) == 0) continue;
                        _mm_storeu_ps(curAt, _mm_or_ps(_mm_and_ps(take, d), _mm_andnot_ps(take, cur)));
                        const __m128i takeI = _mm_castps_si128(take);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(fAt),
                                         _mm_or_si128(_mm_and_si128(takeI, seg), _mm_andnot_si128(takeI, f)));
                    }
#endif
                    for (; i <= b.c1; ++i) {
                        const float d = table.distance2(s, nodeX[i], nodeY[j]);
                        float& cur = dist[row + i];
                        std::int32_t& f = feat[row + i];
                        // The index tie-break makes the result independent of scheduling.
                        if (d < cur || (d == cur && s < f)) {
                            cur = d;
                            f = s;
                        }
                    }
                }
            }
        });
    }
    stopIfCancelled();

    if (segments > 0) {
        // Sweep: propagate nearest segments; bands are fixed so the outcome does
        // not depend on the worker count.

        // The segment terms side by side, one record per segment, behind a
        // record of NaNs for "no segment" (index -1) that never wins.
        struct alignas(32) Terms {
            float ax, ay, ex, ey, invL2, spare[3];
        };
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        std::vector<Terms> termList(static_cast<std::size_t>(segments) + 1, Terms{nan, nan, nan, nan, nan, {}});
        for (std::int64_t s = 0; s < segments; ++s)
            termList[s + 1] = Terms{table.ax[s], table.ay[s], table.ex[s], table.ey[s], table.invL2[s], {}};
        const Terms* const terms = termList.data() + 1;
        float* const distAt = dist.data();
        std::int32_t* const featAt = feat.data();
        // Offers segment s to a node holding (d0, f0): taken only when strictly nearer.
        auto offer = [terms](float& d0, std::int32_t& f0, std::int32_t s, float x, float y) {
            if (s == f0) return;
            const Terms& g = terms[s];
            const float d = SegmentTable::distance2(g.ax, g.ay, g.ex, g.ey, g.invL2, x, y);
            if (d < d0) {
                d0 = d;
                f0 = s;
            }
        };
        auto tryNeighbour = [&](std::size_t n, std::size_t from, float x, float y) -> bool {
            const std::int32_t before = featAt[n];
            offer(distAt[n], featAt[n], featAt[from], x, y);
            return featAt[n] != before;
        };
        // Offers segment s to nodes lo..hi (inclusive) of a row at once; each
        // takes it when strictly nearer. The same arithmetic as distance2, lane
        // by lane, so the distances are the same to the bit.
#if defined(QUARN_FIELD_AVX2)
        const bool wideOffers = eightLanes();
#endif
        auto offerStretch = [&](std::int32_t s, float* d, std::int32_t* f, std::int64_t lo, std::int64_t hi, float y) {
            const Terms& g = terms[s];
#if defined(QUARN_FIELD_AVX2)
            if (wideOffers && hi - lo >= 7)
                return offerEight(g.ax, g.ay, g.ex, g.ey, g.invL2, y, s, nodeX.data(), d, f, lo, hi);
#endif
            bool wrote = false;
            std::int64_t i = lo;
#if defined(__SSE2__)
            const SegmentFromRow seen(g.ax, g.ay, g.ex, g.ey, g.invL2, y);
            const __m128i seg = _mm_set1_epi32(s);
            // Nodes at..at + 3, of which those in `lanes` may take s. Always
            // inlined: as a call it would reload every captured term each block.
            auto block = [&](std::int64_t at, __m128 lanes) __attribute__((always_inline)) {
                const __m128 dd = seen.distance2(nodeX.data() + at);
                const __m128 old = _mm_loadu_ps(d + at);
                const __m128 nearer = _mm_and_ps(_mm_cmplt_ps(dd, old), lanes);
                if (_mm_movemask_ps(nearer) == 0) return;
                wrote = true;
                _mm_storeu_ps(d + at, _mm_or_ps(_mm_and_ps(nearer, dd), _mm_andnot_ps(nearer, old)));
                const __m128i take = _mm_castps_si128(nearer);
                const __m128i oldF = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + at));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(f + at),
                                 _mm_or_si128(_mm_and_si128(take, seg), _mm_andnot_si128(take, oldF)));
            };
            const __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
            for (; i + 4 <= hi + 1; i += 4) block(i, all);
            if (i <= hi) {
                // The last one to three nodes: a block that ends at hi (offering
                // s again to a node that has seen it changes nothing), or one
                // that reaches past hi with the nodes beyond left as they are.
                const __m128 lane = _mm_setr_ps(0, 1, 2, 3);
                const float left = static_cast<float>(hi + 1 - i);
                // A row of fewer than four nodes is left to the loop below.
                if (hi - 3 >= lo) {
                    block(hi - 3, all);
                    i = hi + 1;
                } else if (i + 4 <= nx) {
                    block(i, _mm_cmplt_ps(lane, _mm_set1_ps(left)));
                    i = hi + 1;
                } else if (hi - 3 >= 0) {
                    block(hi - 3, _mm_cmpge_ps(lane, _mm_set1_ps(4 - left)));
                    i = hi + 1;
                }
            }
#endif
            for (; i <= hi; ++i) {
                const float dd = SegmentTable::distance2(g.ax, g.ay, g.ex, g.ey, g.invL2, nodeX[i], y);
                if (dd < d[i]) {
                    d[i] = dd;
                    f[i] = s;
                    wrote = true;
                }
            }
            return wrote;
        };
        // Nodes from..to (exclusive) of a row in steps of `step`: each is offered
        // the segment of the node behind it, then those of the three nodes
        // beside it in row `other` (none when null): across, behind, ahead.
        // A segment offered twice to one node cannot win the second time.
        //
        // Where a stretch of nodes all hold one segment g and see one segment s
        // in the other row, each node ends with s or g whatever its neighbour
        // passes on, as long as the stretch is entered holding s or g: such a
        // stretch is settled at once, and only the nodes between stretches
        // are walked one by one.
        auto relaxRun = [&](auto step, std::pair<std::int64_t, std::int64_t> range, std::size_t row,
                            const std::int32_t* other, float y) {
            constexpr int dir = decltype(step)::value;
            float* const d = distAt + row;
            std::int32_t* const f = featAt + row;
            bool wrote = false;
            // Whether node i sees one segment across, behind and ahead in the other row.
            auto level = [&](std::int64_t i) {
                return i > 0 && i < nx - 1 && other[i - 1] == other[i] && other[i + 1] == other[i];
            };
            // The first node past i (in the pass's direction, at most range.second)
            // that does not hold `held` or, with another row, does not see `across`
            // across, behind and ahead.
            auto stretchEnd = [&](std::int64_t i, std::int32_t held, std::int32_t across) {
                std::int64_t k = i + dir;
#if defined(__SSE2__)
                // Four nodes at a time while they all fit.
                const __m128i h = _mm_set1_epi32(held), a = _mm_set1_epi32(across);
                auto fits = [&](std::int64_t at) {
                    const auto load = [](const std::int32_t* p) {
                        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    };
                    __m128i ok = _mm_cmpeq_epi32(load(f + at), h);
                    if (other)
                        ok = _mm_and_si128(ok, _mm_and_si128(_mm_cmpeq_epi32(load(other + at), a),
                                                             _mm_and_si128(_mm_cmpeq_epi32(load(other + at - 1), a),
                                                                           _mm_cmpeq_epi32(load(other + at + 1), a))));
                    return _mm_movemask_ps(_mm_castsi128_ps(ok));
                };
                if constexpr (dir > 0) {
                    for (const std::int64_t limit = std::min<std::int64_t>(range.second, nx - 1); k + 4 <= limit; k += 4)
                        if (const int m = fits(k); m != 0xF) return k + std::countr_one(static_cast<unsigned>(m));
                } else {
                    for (const std::int64_t limit = std::max<std::int64_t>(range.second + 1, 1); k - 3 >= limit; k -= 4)
                        if (const int m = fits(k - 3); m != 0xF)
                            return k - std::countl_one(static_cast<unsigned>(m) << 28);
                }
#endif
                if (other)
                    while (k != range.second && f[k] == held && other[k] == across && level(k)) k += dir;
                else
                    while (k != range.second && f[k] == held) k += dir;
                return k;
            };
            std::int32_t behind = (dir > 0 ? range.first > 0 : range.first < nx - 1) ? f[range.first - dir] : -1;
            for (std::int64_t i = range.first; i != range.second;) {
                const std::int32_t held = f[i];
                const std::int32_t across = other ? other[i] : held;
                if ((behind == held || behind == across || behind < 0) && (!other || level(i))) {
                    const std::int64_t k = stretchEnd(i, held, across);
                    if (across != held && across >= 0) {
                        const std::int64_t lo = dir > 0 ? i : k + 1, hi = dir > 0 ? k - 1 : i;
                        wrote |= offerStretch(across, d, f, lo, hi, y);
                    }
                    behind = f[k - dir];
                    i = k;
                    continue;
                }
                const bool hasBehind = dir > 0 ? i > 0 : i < nx - 1;
                const bool hasAhead = dir > 0 ? i < nx - 1 : i > 0;
                float d0 = d[i];
                std::int32_t f0 = held;
                const float x = nodeX[i];
                offer(d0, f0, behind, x, y);
                if (other) {
                    const std::int32_t a = other[i], ab = hasBehind ? other[i - dir] : -1,
                                       aa = hasAhead ? other[i + dir] : -1;
                    if (a != behind) offer(d0, f0, a, x, y);
                    if (ab != behind && ab != a) offer(d0, f0, ab, x, y);
                    if (aa != behind && aa != a && aa != ab) offer(d0, f0, aa, x, y);
                }
                if (f0 != held) {
                    d[i] = d0;
                    f[i] = f0;
                    wrote = true;
                }
                behind = f0;
                i += dir;
            }
            return wrote;
        };
        const std::int64_t bands = std::min<std::int64_t>(sweepBands, std::max<std::int64_t>(1, ny));
        const std::int64_t rowsPerBand = ceilDiv(ny, bands);

        // A try can only succeed when its source node changed since the same try
        // last ran: distances only shrink, and every node holds exactly the
        // distance of its own segment. So each chunk of a row remembers when it
        // was last written and when each of the four row passes last ran over
        // it, and a pass skips the chunks whose sources are unchanged since. The
        // updates are exactly those of full sweeps, in the same order.
        // Pass 0 runs up a row, then 1 back; 2 runs down a row, then 3 back.
        const std::int64_t chunks = ceilDiv(nx, sweepChunk);
        const std::size_t stamps = static_cast<std::size_t>(ny * chunks);
        // Clocks are per band; stamps that could wrap turn the skipping off.
        const bool skipping =
            static_cast<double>(maxSweepRounds) * (4.0 * static_cast<double>(rowsPerBand * chunks) + 4) < 4e9;
        struct ChunkStamps {
            std::uint32_t written;
            std::uint32_t ran[4];  // by pass
        };
        BulkVector<ChunkStamps> chunkStamps(stamps);  // each band clears its own rows in the first round
        struct alignas(64) Clock {  // one cache line each, as every band ticks its own
            std::uint32_t value = 0;
        };
        std::vector<Clock> clocks(static_cast<std::size_t>(bands));
        auto writtenAfter = [&](std::int64_t j, std::int64_t c0, std::int64_t c1, std::uint32_t t) {
            const ChunkStamps* const row = chunkStamps.data() + j * chunks;
            for (std::int64_t c = std::max<std::int64_t>(c0, 0), end = std::min(c1, chunks - 1); c <= end; ++c)
                if (row[c].written > t) return true;
            return false;
        };
        // Runs `body` over chunk c of row j for pass p unless none of the chunks
        // it reads (c0..c1 in row j, c - 1..c + 1 in row `other`, -1 for none)
        // changed since it last ran. Passes 0 and 3, and 1 and 2, make the same
        // tries within a row, so for those the later of the two runs counts.
        auto runChunk = [&](std::uint32_t& clock, int p, std::int64_t j, std::int64_t c, std::int64_t c0, std::int64_t c1,
                            std::int64_t other, const auto& body) {
            ChunkStamps& at = chunkStamps[static_cast<std::size_t>(j * chunks + c)];
            std::uint32_t& last = at.ran[p];
            const std::uint32_t sameRow = std::max(last, at.ran[3 - p]);
            if (skipping && sameRow != 0 && !writtenAfter(j, c0, c1, sameRow) &&
                (other < 0 || (last != 0 && !writtenAfter(other, c - 1, c + 1, last))))
                return;
            last = ++clock;
            if (body()) at.written = last;
        };
        int round = 0;
        auto sweepBand = [&](std::int64_t k) {
            const std::int64_t first = k * rowsPerBand, last = std::min(ny, first + rowsPerBand) - 1;
            if (first > last) return;
            if (round == 0)
                std::fill(chunkStamps.begin() + first * chunks, chunkStamps.begin() + (last + 1) * chunks,
                          ChunkStamps{0, {0, 0, 0, 0}});
            std::uint32_t& clock = clocks[static_cast<std::size_t>(k)].value;
            // Chunk c's columns as a run up (step 1) or down (step -1) the row.
            auto up = [&](std::int64_t c) { return std::pair{c * sweepChunk, std::min(nx, (c + 1) * sweepChunk)}; };
            auto down = [&](std::int64_t c) { return std::pair{std::min(nx, (c + 1) * sweepChunk) - 1, c * sweepChunk - 1}; };
            for (std::int64_t j = first; j <= last; ++j) {
                if (context.isCancelled()) return;
                const std::size_t row = static_cast<std::size_t>(j * nx);
                const std::int32_t* const below = j != first ? featAt + row - nx : nullptr;
                for (std::int64_t c = 0; c < chunks; ++c)
                    runChunk(clock, 0, j, c, c - 1, c, j != first ? j - 1 : -1,
                             [&] { return relaxRun(std::integral_constant<int, 1>{}, up(c), row, below, nodeY[j]); });
                for (std::int64_t c = chunks - 1; c >= 0; --c)
                    runChunk(clock, 1, j, c, c, c + 1, -1,
                             [&] { return relaxRun(std::integral_constant<int, -1>{}, down(c), row, nullptr, nodeY[j]); });
            }
            for (std::int64_t j = last; j >= first; --j) {
                if (context.isCancelled()) return;
                const std::size_t row = static_cast<std::size_t>(j * nx);
                const std::int32_t* const above = j != last ? featAt + row + nx : nullptr;
                for (std::int64_t c = chunks - 1; c >= 0; --c)
                    runChunk(clock, 2, j, c, c, c + 1, j != last ? j + 1 : -1,
                             [&] { return relaxRun(std::integral_constant<int, -1>{}, down(c), row, above, nodeY[j]); });
                for (std::int64_t c = 0; c < chunks; ++c)
                    runChunk(clock, 3, j, c, c - 1, c, -1,
                             [&] { return relaxRun(std::integral_constant<int, 1>{}, up(c), row, nullptr, nodeY[j]); });
            }
        };

        for (; round < maxSweepRounds; ++round) {
            if (context.isCancelled()) break;
            parallelOver(arena, bands, sweepBand);
            if (ny < 2) {
                if (round == 1) break;
                continue;
            }
            std::int64_t replaced = 0;
            for (std::int64_t g = rowsPerBand; g < ny; g += rowsPerBand) {
                const std::size_t top = static_cast<std::size_t>(g * nx), under = top - static_cast<std::size_t>(nx);
                const float yTop = nodeY[g], yUnder = nodeY[g - 1];
                const std::uint32_t topStamp = ++clocks[static_cast<std::size_t>(g / rowsPerBand)].value;
                const std::uint32_t underStamp = ++clocks[static_cast<std::size_t>(g / rowsPerBand - 1)].value;
                for (std::int64_t i = 0; i < nx; ++i) {
                    const float x = nodeX[i];
                    bool topWrote = tryNeighbour(top + i, under + i, x, yTop);
                    if (i > 0) topWrote |= tryNeighbour(top + i, under + i - 1, x, yTop);
                    if (i < nx - 1) topWrote |= tryNeighbour(top + i, under + i + 1, x, yTop);
                    bool underWrote = tryNeighbour(under + i, top + i, x, yUnder);
                    if (i > 0) underWrote |= tryNeighbour(under + i, top + i - 1, x, yUnder);
                    if (i < nx - 1) underWrote |= tryNeighbour(under + i, top + i + 1, x, yUnder);
                    const std::size_t c = static_cast<std::size_t>(i / sweepChunk);
                    if (topWrote) chunkStamps[static_cast<std::size_t>(g * chunks) + c].written = topStamp;
                    if (underWrote) chunkStamps[static_cast<std::size_t>((g - 1) * chunks) + c].written = underStamp;
                    replaced += topWrote + underWrote;
                }
            }
            if (replaced == 0) break;
        }
    }

    stopIfCancelled();
    // Sign: even-odd crossings of every node row, grouped by row.
    std::vector<std::size_t> rowStart;
    std::vector<double> crossings;
    groupByKey(static_cast<std::size_t>(ny), [&](const auto& emit) {
        for (std::int64_t s = 0; s < segments; ++s) {
            const double sx = segAx_[s], sy = segAy_[s], ex = segBx_[s], ey = segBy_[s];
            if (sy == ey) continue;
            const double minY = std::min(sy, ey), maxY = std::max(sy, ey);
            const std::int64_t r0 = clampIndex(std::ceil((minY - oy) / cell), 0, ny);
            const std::int64_t r1 = clampIndex(std::ceil((maxY - oy) / cell) - 1, -1, ny - 1);
            for (std::int64_t r = r0; r <= r1; ++r) {
                const double y = oy + static_cast<double>(r) * cell;
                // Half-open, so a vertex shared by two segments counts once.
                if ((sy <= y) == (ey <= y)) continue;
                emit(static_cast<std::size_t>(r), (ex - sx) * (y - sy) / (ey - sy) + sx);
            }
        }
    }, rowStart, crossings);

    // Blocks of 16 x 16 cells; neighbouring blocks share their border nodes.
    // Their bounds are taken while the rows are fresh from the sign pass: a
    // strip of rows does the block rows that lie wholly in it, and the few
    // that straddle two strips are done afterwards.
    bnx_ = (nx_ + 14) / blockCells;
    bny_ = (ny_ + 14) / blockCells;
    blockMin_.assign(static_cast<std::size_t>(bnx_) * bny_, inf);
    blockMax_.assign(static_cast<std::size_t>(bnx_) * bny_, -inf);
    auto takeBounds = [&](std::int64_t by) {
        const std::int64_t j0 = by * blockCells, j1 = std::min(j0 + blockCells, ny - 1);
        for (std::int64_t bx = 0; bx < bnx_; ++bx) {
            const std::int64_t i0 = bx * blockCells, i1 = std::min(i0 + blockCells, nx - 1);
            float lo = inf, hi = -inf;
            blockBounds(dist.data(), nx, i0, i1, j0, j1, lo, hi);
            blockMin_[by * bnx_ + bx] = lo;
            blockMax_[by * bnx_ + bx] = hi;
        }
    };

    // Strips start on block rows.
    const std::int64_t rowsPerChunk =
        ceilDiv(ceilDiv(ny, std::max<std::int64_t>(1, std::min(wideWorkers, ny))), blockCells) * blockCells;
    const std::int64_t chunks = ceilDiv(ny, rowsPerChunk);
    auto lastRowOf = [&](std::int64_t by) { return std::min((by + 1) * blockCells, ny - 1); };
    auto inOneStrip = [&](std::int64_t by) { return by * blockCells / rowsPerChunk == lastRowOf(by) / rowsPerChunk; };
    std::vector<float> chunkMax(chunks, -inf);
    parallelOver(arena, chunks, [&](std::int64_t k) {
        const std::int64_t first = k * rowsPerChunk, last = std::min(ny, first + rowsPerChunk);
        float best = -inf;
        for (std::int64_t j = first; j < last; ++j) {
            if (quitting()) return;
            const auto begin = crossings.begin() + rowStart[j], end = crossings.begin() + rowStart[j + 1];
            std::sort(begin, end);
            float* const v = dist.data() + static_cast<std::size_t>(j * nx);
            // A node is inside when an odd number of crossings lie before it, so
            // the nodes up to each crossing take their sign as a run.
            float rowBest = -inf;
            bool inside = false;
            std::int64_t from = 0;
            for (auto next = begin;; ++next) {
                std::int64_t to = nx;
                if (next != end) {
                    const double c = *next;
                    to = clampIndex(std::floor((c - ox) / cell), from, nx);
                    while (to > from && c < ox + static_cast<double>(to - 1) * cell) --to;
                    while (to < nx && !(c < ox + static_cast<double>(to) * cell)) ++to;
                }
                rowBest = std::max(rowBest, signedRoots(v, from, to, !inside));
                if (next == end) break;
                inside = !inside;
                from = to;
            }
            best = std::max(best, rowMaximum(v, nx, rowBest));
            // The block row whose last row this is, if any.
            const std::int64_t by = j == ny - 1 ? bny_ - 1 : (j % blockCells == 0 ? j / blockCells - 1 : -1);
            if (by >= 0 && inOneStrip(by)) takeBounds(by);
        }
        chunkMax[k] = best;
    });
    stopIfCancelled();
    for (std::int64_t by = 0; by < bny_; ++by)
        if (!inOneStrip(by)) takeBounds(by);
    maxValue_ = *std::max_element(chunkMax.begin(), chunkMax.end());
    values_ = std::move(dist);
    feature_ = std::move(feat);

    // Segment index: 16-cell buckets with one spare column and row.
    index_.origin = origin_;
    index_.bucket = bucketCells * cell;
    index_.bnx = static_cast<int>(std::ceil(static_cast<double>(nx) * cell / index_.bucket)) + 1;
    index_.bny = static_cast<int>(std::ceil(static_cast<double>(ny) * cell / index_.bucket)) + 1;
    groupByKey(static_cast<std::size_t>(index_.bnx) * index_.bny, [&](const auto& emit) {
        for (std::int64_t s = 0; s < segments; ++s) {
            const double minX = std::min(segAx_[s], segBx_[s]), maxX = std::max(segAx_[s], segBx_[s]);
            const double minY = std::min(segAy_[s], segBy_[s]), maxY = std::max(segAy_[s], segBy_[s]);
            const std::int64_t c0 = clampIndex(std::trunc((minX - ox) / index_.bucket), 0, index_.bnx);
            const std::int64_t c1 = clampIndex(std::trunc((maxX - ox) / index_.bucket), -1, index_.bnx - 1);
            const std::int64_t r0 = clampIndex(std::trunc((minY - oy) / index_.bucket), 0, index_.bny);
            const std::int64_t r1 = clampIndex(std::trunc((maxY - oy) / index_.bucket), -1, index_.bny - 1);
            for (std::int64_t r = r0; r <= r1; ++r)
                for (std::int64_t c = c0; c <= c1; ++c)
                    emit(static_cast<std::size_t>(r * index_.bnx + c), static_cast<std::int32_t>(s));
        }
    }, index_.start, index_.segments);
}

double DistanceField::sample(Vec2 p) const {
    const double gx = (p.x - origin_.x) / cellSize_;
    const double gy = (p.y - origin_.y) / cellSize_;
    // Written so that NaN lands outside too.
    if (!(gx >= 0 && gy >= 0 && gx <= nx_ - 1 && gy <= ny_ - 1)) return outsideGrid;
    const int i = std::min(static_cast<int>(gx), nx_ - 2);
    const int j = std::min(static_cast<int>(gy), ny_ - 2);
    const double fx = gx - i, fy = gy - j;
    const double v00 = value(i, j), v10 = value(i + 1, j), v01 = value(i, j + 1), v11 = value(i + 1, j + 1);
    return (1 - fy) * ((1 - fx) * v00 + fx * v10) + fy * ((1 - fx) * v01 + fx * v11);
}

double DistanceField::exactDistance(Vec2 p) const {
    const double s = std::abs(sample(p));
    if (s >= 1e8) return s;
    const double r = s + 2 * cellSize_;
    const double b = index_.bucket;
    const std::int64_t c0 = clampIndex(std::trunc((p.x - r - origin_.x) / b), 0, index_.bnx);
    const std::int64_t c1 = clampIndex(std::trunc((p.x + r - origin_.x) / b), -1, index_.bnx - 1);
    const std::int64_t r0 = clampIndex(std::trunc((p.y - r - origin_.y) / b), 0, index_.bny);
    const std::int64_t r1 = clampIndex(std::trunc((p.y + r - origin_.y) / b), -1, index_.bny - 1);
    double best2 = std::numeric_limits<double>::infinity();
    for (std::int64_t row = r0; row <= r1; ++row)
        for (std::int64_t c = c0; c <= c1; ++c)
            for (const std::int32_t k : index_.at(c, row))
                best2 = std::min(best2, distanceSquared(p, {segAx_[k], segAy_[k]}, {segBx_[k], segBy_[k]}));
    return std::isfinite(best2) ? std::sqrt(best2) : s;
}

} // namespace quarn
