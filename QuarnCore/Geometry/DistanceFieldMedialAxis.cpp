// One algorithm kept in one file: the tiles' nearby segments, their
// four-lane measurement and the ridge scan over the field share one set of
// tile tables; split, those internals would sit in a header for no reader.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/WorkerArena.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"
#include "QuarnCore/Geometry/detail/AxisGraph.h"

namespace quarn {

namespace {

struct Foot {
    double d;
    Vec2 pt;
    std::int32_t c0, r0, id;  // the segment's first bucket column and row, and its number
    std::int64_t order;       // where the bucket walk over the query's square meets the segment first
};

// A segment as the foot queries read it: its start and its difference and
// squared length as closestOnSegment takes them, and the rectangle of index
// buckets that list it (empty when c0 > c1 or r0 > r1).
struct QuerySegment {
    double ax, ay, abx, aby, len2;
    std::int32_t c0, c1, r0, r1;
    std::int32_t id;
};

// Segment entries as the measuring reads them, a field per array; the count
// is a multiple of four.
struct SegmentLanes {
    const double *ax, *ay, *abx, *aby, *len2;
    const std::int32_t *sc0, *sc1, *sr0, *sr1;
    std::size_t count;
    std::size_t size() const { return count; }
};

// The distinct segments listed by a rectangle of index buckets, a field per
// array so that several are measured at once; padded to a multiple of four
// with entries whose rectangle meets no query.
struct SegmentSpan {
    static constexpr std::size_t lanes = 4;
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    std::size_t count = 0;
    std::vector<double> ax, ay, abx, aby, len2;
    std::vector<std::int32_t> sc0, sc1, sr0, sr1, id;
    bool holds(int qc0, int qc1, int qr0, int qr1) const {
        return c0 <= qc0 && qc1 <= c1 && r0 <= qr0 && qr1 <= r1;
    }
    std::size_t size() const { return count; }
    // Room for n entries and the padding, kept between spans.
    void makeRoom(std::size_t n) {
        n += lanes;
        if (ax.size() >= n) return;
        for (auto* v : {&ax, &ay, &abx, &aby, &len2}) v->resize(n);
        for (auto* v : {&sc0, &sc1, &sr0, &sr1, &id}) v->resize(n);
    }
    // Writes entry `at` (within the room made); the caller decides whether it counts.
    void put(std::size_t at, const QuerySegment& q) {
        ax[at] = q.ax;
        ay[at] = q.ay;
        abx[at] = q.abx;
        aby[at] = q.aby;
        len2[at] = q.len2;
        sc0[at] = q.c0;
        sc1[at] = q.c1;
        sr0[at] = q.r0;
        sr1[at] = q.r1;
        id[at] = q.id;
    }
    void pad() {
        constexpr std::int32_t none = std::numeric_limits<std::int32_t>::max();
        while (count % lanes != 0) put(count++, {0, 0, 0, 0, 1, none, -1, none, -1, -1});
    }
    // Entries from .. from + n - 1 (both multiples of four).
    SegmentLanes lanesOf(std::size_t from, std::size_t n) const {
        return {ax.data() + from,  ay.data() + from,  abx.data() + from, aby.data() + from, len2.data() + from,
                sc0.data() + from, sc1.data() + from, sr0.data() + from, sr1.data() + from, n};
    }
    SegmentLanes all() const { return lanesOf(0, count); }
};

// The segments within some radius of a tile's centre, nearest first, with
// their distances from it: a query in the tile measures only those that the
// distances leave in reach of its nearest foot's window, and the radius bounds
// every segment left out. A row of tiles is kept at a time, as the search
// walks the grid row by row.
struct TileLists {
    static constexpr int tile = 16;  // nodes a side
    struct List {
        std::size_t from = 0, count = 0;  // entries, padded to four
        Vec2 centre;
        double radius = 0;
    };
    std::int64_t row = -1;
    std::vector<std::int32_t> listOf;  // per tile column of the row: an index into lists, -1 none yet
    std::vector<List> lists;
    SegmentSpan entries;
    std::vector<double> fromCentre;  // per entry; infinite on the padding
    std::vector<std::pair<double, std::size_t>> order;  // scratch of a list's build
};

// Per-band scratch of the foot queries. Neighbouring queries reach nearly the
// same buckets, so a few wider spans of them are kept with their segments
// listed once; the stamps make a segment listed in several buckets count once.
struct Probe {
    static constexpr int spans = 4;
    static constexpr int spanMargin = 0;  // buckets a span reaches past the query that made it
    std::vector<std::int32_t> stamp;
    std::int32_t stampID = 0;
    std::vector<std::int32_t> distinct;  // a span's segments as first listed
    std::vector<Foot> feet;
    SegmentSpan span[spans];
    int nextSpan = 0;
    SegmentSpan wide;  // a tile's gathered segments
    TileLists tiles;
    // One query's measurements of its span's segments, and which pairs of them lie within reach.
    std::vector<double> d, fx, fy;
    std::vector<std::uint8_t> near;
};

// What a foot query asks of a span: the point, its reach and its rectangle of buckets.
struct SpanQuery {
    Vec2 p;
    double reach;
    int c0, c1, r0, r1;
};

// Measures every segment of a span from the query's point as closestOnSegment
// and Vec2::distance would (the same operations in each lane): the distance
// and the foot of each, and for each four of them (a bit each) which lie
// within reach among those the query's own buckets list. Every segment is
// measured before any is looked at, so that the divisions and roots overlap.
#if !defined(__SSE2__)
void measureSpanPortable(const SegmentLanes& s, const SpanQuery& q, double* d, double* fx, double* fy,
                         std::uint8_t* near) {
    for (std::size_t k = 0; k < s.size(); ++k) {
        Vec2 f(s.ax[k], s.ay[k]);
        if (s.len2[k] > 0) {
            double t = ((q.p.x - f.x) * s.abx[k] + (q.p.y - f.y) * s.aby[k]) / s.len2[k];
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            f = Vec2(s.ax[k] + s.abx[k] * t, s.ay[k] + s.aby[k] * t);
        }
        d[k] = f.distance(q.p);
        fx[k] = f.x;
        fy[k] = f.y;
        const bool listed = !(s.sc1[k] < q.c0 || s.sc0[k] > q.c1 || s.sr1[k] < q.r0 || s.sr0[k] > q.r1);
        const unsigned bit = (listed && d[k] <= q.reach ? 1u : 0u) << (k % SegmentSpan::lanes);
        if (k % SegmentSpan::lanes == 0) near[k / SegmentSpan::lanes] = 0;
        near[k / SegmentSpan::lanes] = static_cast<std::uint8_t>(near[k / SegmentSpan::lanes] | bit);
    }
}
#endif

#if defined(__SSE2__)
// Which of four segments the query's buckets list (a bit each).
inline int listedMask(const SegmentLanes& s, std::size_t k, const SpanQuery& q) {
    const auto ints = [](const std::int32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
    const __m128i apart = _mm_or_si128(
        _mm_or_si128(_mm_cmpgt_epi32(_mm_set1_epi32(q.c0), ints(&s.sc1[k])), _mm_cmpgt_epi32(ints(&s.sc0[k]), _mm_set1_epi32(q.c1))),
        _mm_or_si128(_mm_cmpgt_epi32(_mm_set1_epi32(q.r0), ints(&s.sr1[k])), _mm_cmpgt_epi32(ints(&s.sr0[k]), _mm_set1_epi32(q.r1))));
    return ~_mm_movemask_ps(_mm_castsi128_ps(apart)) & 0xf;
}

void measureSpanSse2(const SegmentLanes& s, const SpanQuery& q, double* d, double* fx, double* fy, std::uint8_t* near) {
    const __m128d px = _mm_set1_pd(q.p.x), py = _mm_set1_pd(q.p.y), within = _mm_set1_pd(q.reach);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1);
    const auto select = [](__m128d m, __m128d yes, __m128d no) {
        return _mm_or_pd(_mm_and_pd(m, yes), _mm_andnot_pd(m, no));
    };
    for (std::size_t k = 0; k < s.size(); k += SegmentSpan::lanes) {
        int bits = 0;
        for (std::size_t h = 0; h < SegmentSpan::lanes; h += 2) {
            const std::size_t m = k + h;
            const __m128d ax = _mm_loadu_pd(&s.ax[m]), ay = _mm_loadu_pd(&s.ay[m]);
            const __m128d abx = _mm_loadu_pd(&s.abx[m]), aby = _mm_loadu_pd(&s.aby[m]);
            const __m128d len2 = _mm_loadu_pd(&s.len2[m]);
            __m128d t = _mm_div_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(px, ax), abx), _mm_mul_pd(_mm_sub_pd(py, ay), aby)), len2);
            t = select(_mm_cmplt_pd(t, zero), zero, t);
            t = select(_mm_cmpgt_pd(t, one), one, t);
            const __m128d onLine = _mm_cmpgt_pd(len2, zero);
            const __m128d x = select(onLine, _mm_add_pd(ax, _mm_mul_pd(abx, t)), ax);
            const __m128d y = select(onLine, _mm_add_pd(ay, _mm_mul_pd(aby, t)), ay);
            const __m128d ex = _mm_sub_pd(x, px), ey = _mm_sub_pd(y, py);
            const __m128d dist = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey)));
            _mm_storeu_pd(d + m, dist);
            _mm_storeu_pd(fx + m, x);
            _mm_storeu_pd(fy + m, y);
            bits |= _mm_movemask_pd(_mm_cmple_pd(dist, within)) << h;
        }
        near[k / SegmentSpan::lanes] = static_cast<std::uint8_t>(bits & listedMask(s, k, q));
    }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define QUARN_AXIS_AVX2 1
// Entries k .. k + 3 measured from the query's point, without fused
// multiply-adds (each product is rounded as alone); a bit each for those
// within reach, whether listed or not.
__attribute__((target("avx2"), always_inline)) inline int measureFourAvx2(const SegmentLanes& s, std::size_t k,
                                                                          const SpanQuery& q, double* d, double* fx,
                                                                          double* fy) {
    const __m256d px = _mm256_set1_pd(q.p.x), py = _mm256_set1_pd(q.p.y), within = _mm256_set1_pd(q.reach);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
    const __m256d ax = _mm256_loadu_pd(&s.ax[k]), ay = _mm256_loadu_pd(&s.ay[k]);
    const __m256d abx = _mm256_loadu_pd(&s.abx[k]), aby = _mm256_loadu_pd(&s.aby[k]);
    const __m256d len2 = _mm256_loadu_pd(&s.len2[k]);
    __m256d t = _mm256_div_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(px, ax), abx), _mm256_mul_pd(_mm256_sub_pd(py, ay), aby)), len2);
    t = _mm256_blendv_pd(t, zero, _mm256_cmp_pd(t, zero, _CMP_LT_OQ));
    t = _mm256_blendv_pd(t, one, _mm256_cmp_pd(t, one, _CMP_GT_OQ));
    const __m256d onLine = _mm256_cmp_pd(len2, zero, _CMP_GT_OQ);
    const __m256d x = _mm256_blendv_pd(ax, _mm256_add_pd(ax, _mm256_mul_pd(abx, t)), onLine);
    const __m256d y = _mm256_blendv_pd(ay, _mm256_add_pd(ay, _mm256_mul_pd(aby, t)), onLine);
    const __m256d ex = _mm256_sub_pd(x, px), ey = _mm256_sub_pd(y, py);
    const __m256d dist = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey)));
    _mm256_storeu_pd(d, dist);
    _mm256_storeu_pd(fx, x);
    _mm256_storeu_pd(fy, y);
    return _mm256_movemask_pd(_mm256_cmp_pd(dist, within, _CMP_LE_OQ));
}

__attribute__((target("avx2"))) void measureSpanAvx2(const SegmentLanes& s, const SpanQuery& q, double* d, double* fx,
                                                      double* fy, std::uint8_t* near) {
    for (std::size_t k = 0; k < s.size(); k += SegmentSpan::lanes)
        near[k / SegmentSpan::lanes] =
            static_cast<std::uint8_t>(measureFourAvx2(s, k, q, d + k, fx + k, fy + k) & listedMask(s, k, q));
}
#endif

void measureSpan(const SegmentLanes& s, const SpanQuery& q, double* d, double* fx, double* fy, std::uint8_t* near) {
#if QUARN_AXIS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return measureSpanAvx2(s, q, d, fx, fy, near);
#endif
#if defined(__SSE2__)
    measureSpanSse2(s, q, d, fx, fy, near);
#else
    measureSpanPortable(s, q, d, fx, fy, near);
#endif
}

// An edge to try, noted while its row is scanned and tried after it, each
// step over all of the row's edges so that the divisions and roots of
// neighbouring edges overlap; the tries keep their order.
struct Edge {
    Edge() {}  // left unset: every field is written before it is read
    std::int64_t key;
    std::int32_t a, b;
    std::int64_t i;
    Vec2 p0, p1;
    Vec2 x;        // where the edge meets the bisector of its ends' nearest points
    double reach;  // 2 * cell + max(0, sample(x))
    std::int32_t list;  // the tile's
    double apart;       // x's distance from the list's centre, with the rounding room
    // The first four of the list measured from x.
    double d[SegmentSpan::lanes], fx[SegmentSpan::lanes], fy[SegmentSpan::lanes];
    std::uint8_t near;
};

// Every entry of a tile's list counts as listed (the padding never does).
constexpr int anyLow = std::numeric_limits<int>::min(), anyHigh = std::numeric_limits<int>::max() - 1;

// The first four of each edge's tile list measured from its crossing point,
// as measureSpan measures them; a row's edges in one pass, so that one
// edge's division and root overlap the next one's.
void measureFirstFoursPortable(Edge* edges, std::size_t count, const TileLists& t) {
    for (std::size_t k = 0; k < count; ++k) {
        Edge& e = edges[k];
        const TileLists::List& list = t.lists[static_cast<std::size_t>(e.list)];
        e.near = 0;
        if (list.count > 0)
            measureSpan(t.entries.lanesOf(list.from, SegmentSpan::lanes), {e.x, e.reach, anyLow, anyHigh, anyLow, anyHigh},
                        e.d, e.fx, e.fy, &e.near);
    }
}

#if QUARN_AXIS_AVX2
__attribute__((target("avx2"))) void measureFirstFoursAvx2(Edge* edges, std::size_t count, const TileLists& t) {
    const SegmentLanes all = t.entries.all();
    for (std::size_t n = 0; n < count; ++n) {
        Edge& e = edges[n];
        const TileLists::List& list = t.lists[static_cast<std::size_t>(e.list)];
        e.near = 0;
        if (list.count == 0) continue;
        const SpanQuery anywhere{e.x, e.reach, anyLow, anyHigh, anyLow, anyHigh};
        e.near = static_cast<std::uint8_t>(measureFourAvx2(all, list.from, anywhere, e.d, e.fx, e.fy) &
                                           listedMask(all, list.from, anywhere));
    }
}
#endif

void measureFirstFours(Edge* edges, std::size_t count, const TileLists& t) {
#if QUARN_AXIS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return measureFirstFoursAvx2(edges, count, t);
#endif
    measureFirstFoursPortable(edges, count, t);
}

struct AxisPoint {
    std::int64_t edgeKey;
    Vec2 p;
};

// Where the edge P0 + t·D meets the perpendicular bisector of a and b.
double bisectorCrossing(Vec2 p0, Vec2 d, Vec2 a, Vec2 b) {
    const Vec2 ba = b - a;
    const double den = 2 * d.dot(ba);
    if (!(std::abs(den) > 1e-12)) return 0.5;
    const double t = ((b.lengthSquared() - a.lengthSquared()) - 2 * ba.dot(p0)) / den;
    if (std::isnan(t)) return 0.5;
    return t < 0 ? 0 : (t > 1 ? 1 : t);
}

Vec2 closestOnSegment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double len2 = ab.lengthSquared();
    if (!(len2 > 0)) return a;
    double t = (p - a).dot(ab) / len2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return a + ab * t;
}

// The segments' ends as the crossing points read them, a field per array.
struct SegmentEnds {
    const double *ax, *ay, *bx, *by;
    Vec2 a(std::int32_t k) const { return {ax[k], ay[k]}; }
    Vec2 b(std::int32_t k) const { return {bx[k], by[k]}; }
};

// Where each edge meets the bisector of its ends' nearest points (x).
void crossEdgesPortable(Edge* edges, std::size_t from, std::size_t count, const SegmentEnds& s) {
    for (std::size_t k = from; k < count; ++k) {
        Edge& e = edges[k];
        const Vec2 d = e.p1 - e.p0;
        const double t = bisectorCrossing(e.p0, d, closestOnSegment(e.p0, s.a(e.a), s.b(e.a)),
                                          closestOnSegment(e.p1, s.a(e.b), s.b(e.b)));
        e.x = e.p0 + d * t;
    }
}

#if QUARN_AXIS_AVX2
#define QUARN_AXIS_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
// t < 0 ? 0 : (t > 1 ? 1 : t) in each lane.
QUARN_AXIS_AVX2_INLINE __m256d clampToUnit(__m256d t) {
    t = _mm256_blendv_pd(t, _mm256_setzero_pd(), _mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_blendv_pd(t, _mm256_set1_pd(1), _mm256_cmp_pd(t, _mm256_set1_pd(1), _CMP_GT_OQ));
}

// closestOnSegment(p, a, b) in each lane.
QUARN_AXIS_AVX2_INLINE void closestFour(__m256d px, __m256d py, __m256d ax, __m256d ay, __m256d bx,
                                        __m256d by, __m256d& fx, __m256d& fy) {
    const __m256d abx = _mm256_sub_pd(bx, ax), aby = _mm256_sub_pd(by, ay);
    const __m256d len2 = _mm256_add_pd(_mm256_mul_pd(abx, abx), _mm256_mul_pd(aby, aby));
    const __m256d t = clampToUnit(_mm256_div_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(px, ax), abx), _mm256_mul_pd(_mm256_sub_pd(py, ay), aby)),
        len2));
    const __m256d onLine = _mm256_cmp_pd(len2, _mm256_setzero_pd(), _CMP_GT_OQ);
    fx = _mm256_blendv_pd(ax, _mm256_add_pd(ax, _mm256_mul_pd(abx, t)), onLine);
    fy = _mm256_blendv_pd(ay, _mm256_add_pd(ay, _mm256_mul_pd(aby, t)), onLine);
}

// A segment end's coordinate for each of four edges: of segment a (or b) of each.
QUARN_AXIS_AVX2_INLINE __m256d endsOf(const Edge* e, const double* v, bool ofB) {
    const auto at = [&](int m) { return v[ofB ? e[m].b : e[m].a]; };
    return _mm256_set_pd(at(3), at(2), at(1), at(0));
}

// Four edges at a time, each lane with the operations of closestOnSegment
// and bisectorCrossing (no fused multiply-adds), their branches as blends.
__attribute__((target("avx2"))) void crossEdgesAvx2(Edge* edges, std::size_t count, const SegmentEnds& s) {
    const __m256d two = _mm256_set1_pd(2), half = _mm256_set1_pd(0.5), tiny = _mm256_set1_pd(1e-12);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        Edge* const e = edges + k;
        const __m256d p0x = _mm256_set_pd(e[3].p0.x, e[2].p0.x, e[1].p0.x, e[0].p0.x);
        const __m256d p0y = _mm256_set_pd(e[3].p0.y, e[2].p0.y, e[1].p0.y, e[0].p0.y);
        const __m256d p1x = _mm256_set_pd(e[3].p1.x, e[2].p1.x, e[1].p1.x, e[0].p1.x);
        const __m256d p1y = _mm256_set_pd(e[3].p1.y, e[2].p1.y, e[1].p1.y, e[0].p1.y);
        __m256d f0x, f0y, f1x, f1y;
        closestFour(p0x, p0y, endsOf(e, s.ax, false), endsOf(e, s.ay, false), endsOf(e, s.bx, false),
                    endsOf(e, s.by, false), f0x, f0y);
        closestFour(p1x, p1y, endsOf(e, s.ax, true), endsOf(e, s.ay, true), endsOf(e, s.bx, true),
                    endsOf(e, s.by, true), f1x, f1y);
        // bisectorCrossing(p0, p1 - p0, f0, f1).
        const __m256d dx = _mm256_sub_pd(p1x, p0x), dy = _mm256_sub_pd(p1y, p0y);
        const __m256d bax = _mm256_sub_pd(f1x, f0x), bay = _mm256_sub_pd(f1y, f0y);
        const __m256d den = _mm256_mul_pd(two, _mm256_add_pd(_mm256_mul_pd(dx, bax), _mm256_mul_pd(dy, bay)));
        const __m256d squares =
            _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(f1x, f1x), _mm256_mul_pd(f1y, f1y)),
                          _mm256_add_pd(_mm256_mul_pd(f0x, f0x), _mm256_mul_pd(f0y, f0y)));
        const __m256d along =
            _mm256_mul_pd(two, _mm256_add_pd(_mm256_mul_pd(bax, p0x), _mm256_mul_pd(bay, p0y)));
        __m256d t = _mm256_div_pd(_mm256_sub_pd(squares, along), den);
        t = _mm256_blendv_pd(half, clampToUnit(t), _mm256_cmp_pd(t, t, _CMP_ORD_Q));
        t = _mm256_blendv_pd(half, t, _mm256_cmp_pd(_mm256_and_pd(den, magnitude), tiny, _CMP_GT_OQ));
        alignas(32) double xs[4], ys[4];
        _mm256_store_pd(xs, _mm256_add_pd(p0x, _mm256_mul_pd(dx, t)));
        _mm256_store_pd(ys, _mm256_add_pd(p0y, _mm256_mul_pd(dy, t)));
        for (int m = 0; m < 4; ++m)
            e[m].x = Vec2(xs[m], ys[m]);
    }
    crossEdgesPortable(edges, k, count, s);
}
#endif

#if QUARN_AXIS_AVX2
QUARN_AXIS_AVX2_INLINE __m256i deepAvx2(const float* q, __m256 threshold) {
    return _mm256_castps_si256(_mm256_cmp_ps(_mm256_loadu_ps(q), threshold, _CMP_GT_OQ));
}

QUARN_AXIS_AVX2_INLINE __m256i loadAvx2(const std::int32_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

QUARN_AXIS_AVX2_INLINE std::uint32_t lanesOf(__m256i m) {
    return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

// The edges to try from the 16 nodes at v and f (a row of a block whose right
// neighbours and upper row exist): bit k of the low half for node k's edge to
// the right, of the high half for its edge up. An edge is tried where both
// ends are deeper than `deep` and nearest different segments.
QUARN_AXIS_AVX2_INLINE std::uint32_t blockEdgesAvx2(const float* v, const std::int32_t* f, std::int64_t nx,
                                                    float deep) {
    const __m256 threshold = _mm256_set1_ps(deep);
    const __m256i none = _mm256_set1_epi32(-1);
    std::uint32_t toRight = 0, toUp = 0;
    for (int h = 0; h < 16; h += 8) {
        const __m256i here = loadAvx2(f + h), right = loadAvx2(f + h + 1), up = loadAvx2(f + h + nx);
        const __m256i known = _mm256_and_si256(_mm256_cmpgt_epi32(here, none), deepAvx2(v + h, threshold));
        const __m256i acrossRight = _mm256_and_si256(
            _mm256_andnot_si256(_mm256_cmpeq_epi32(here, right), deepAvx2(v + h + 1, threshold)),
            _mm256_cmpgt_epi32(right, none));
        const __m256i acrossUp = _mm256_and_si256(
            _mm256_andnot_si256(_mm256_cmpeq_epi32(here, up), deepAvx2(v + h + nx, threshold)),
            _mm256_cmpgt_epi32(up, none));
        toRight |= lanesOf(_mm256_and_si256(known, acrossRight)) << h;
        toUp |= lanesOf(_mm256_and_si256(known, acrossUp)) << h;
    }
    return toRight | toUp << 16;
}

// A row's blocks with an edge to try, with their masks, of its first `blocks`
// block columns (those deeper than `deep` somewhere); one call a row. The
// upper row's loads miss the caches (this row was loaded as the upper one
// before), so the row above it is fetched ahead (`ahead` nodes on); so are,
// where `centres`, the depths about the blocks' centres (7 to 9 rows up).
struct BlockEdges {
    std::int64_t block;
    std::uint32_t masks;
};

__attribute__((target("avx2"))) std::size_t rowEdgesAvx2(const float* v, const std::int32_t* f, std::int64_t nx,
                                                         const float* blockTops, std::int64_t blocks, float deep,
                                                         std::int64_t ahead, bool centres, BlockEdges* out) {
    constexpr std::int64_t side = 16;
    std::size_t count = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (!(blockTops[b] > deep)) continue;
        const std::int64_t from = b * side;
        __builtin_prefetch(v + ahead + from);
        __builtin_prefetch(v + ahead + from + side - 1);
        __builtin_prefetch(f + ahead + from);
        __builtin_prefetch(f + ahead + from + side - 1);
        if (centres)
            for (std::int64_t r = side / 2 - 1; r <= side / 2 + 1; ++r)
                __builtin_prefetch(v + r * nx + from + side / 2);
        const std::uint32_t masks = blockEdgesAvx2(v + from, f + from, nx, deep);
        out[count] = {b, masks};
        count += masks != 0;
    }
    return count;
}
#endif

void crossEdges(Edge* edges, std::size_t count, const SegmentEnds& s) {
#if QUARN_AXIS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return crossEdgesAvx2(edges, count, s);
#endif
    crossEdgesPortable(edges, 0, count, s);
}

int bucketIndex(double v, int count) {
    const double t = std::trunc(v);
    if (!(t >= 0)) return 0;
    if (t >= count - 1) return count - 1;
    return static_cast<int>(t);
}

} // namespace

std::vector<Vec2> DistanceField::withoutZigzags(std::vector<Vec2> pts, double h) {
    auto zigzag = [h](Vec2 a, Vec2 b, Vec2 c) {
        const Vec2 in = b - a, out = c - b;
        // Turning back by more than about 107.5 degrees over two short steps.
        // A step that does not turn back at all needs no lengths.
        const double dot = in.dot(out);
        if (!(dot < 0)) return false;
        const double li = in.length(), lo = out.length();
        return li > 0 && lo > 0 && li < 2 * h && lo < 2 * h && dot < -0.3 * li * lo;
    };
    while (pts.size() > 2) {
        // One pass: a removed point's successor is tested against the same predecessor.
        std::vector<Vec2> kept{pts[0]};
        kept.reserve(pts.size());
        Vec2 candidate = pts[1];
        bool removed = false;
        for (std::size_t k = 2; k < pts.size(); ++k) {
            if (zigzag(kept.back(), candidate, pts[k])) {
                removed = true;
            } else {
                kept.push_back(candidate);
            }
            candidate = pts[k];
        }
        kept.push_back(candidate);
        pts = std::move(kept);
        if (!removed) break;
    }
    return pts;
}

std::vector<std::vector<Vec2>> DistanceField::medialAxis(double minAngle, std::optional<double> simplifyTolerance) const {
    const auto context = GenerationContext::current();
    const double cell = cellSize_;
    const double cosMin = std::cos(minAngle * std::numbers::pi / 180);
    const std::int64_t nx = nx_, ny = ny_, n = nx * ny;
    const float deep = static_cast<float>(0.5 * cell);
    // Bands only balance the workers: their lists joined in order are the
    // row-major list whatever their number. Up to 64 of them, each of whole
    // rows of tiles, so that no tile's list is made twice.
    const std::int64_t rowsPerBand = [&] {
        const std::int64_t rows = std::max<std::int64_t>(1, (ny + 63) / 64);
        return (rows + TileLists::tile - 1) / TileLists::tile * TileLists::tile;
    }();
    const std::int64_t bands = std::max<std::int64_t>(1, (ny + rowsPerBand - 1) / rowsPerBand);
    const std::size_t segments = segmentCount();

    auto nodeAt = [&](std::int64_t i, std::int64_t j) {
        return origin_ + Vec2(static_cast<double>(i) * cell, static_cast<double>(j) * cell);
    };
    auto segA = [&](std::int32_t s) { return Vec2(segAx_[s], segAy_[s]); };
    auto segB = [&](std::int32_t s) { return Vec2(segBx_[s], segBy_[s]); };

    const SegmentEnds ends{segAx_.data(), segAy_.data(), segBx_.data(), segBy_.data()};
    // Every segment with the rectangle of buckets the index lists it in.
    std::vector<QuerySegment> querySegments(segments);
    for (std::size_t k = 0; k < segments; ++k) {
        const Vec2 a = segA(static_cast<std::int32_t>(k)), ab = segB(static_cast<std::int32_t>(k)) - a;
        querySegments[k] = {a.x, a.y, ab.x, ab.y, ab.lengthSquared(),
                            std::numeric_limits<std::int32_t>::max(), -1,
                            std::numeric_limits<std::int32_t>::max(), -1, static_cast<std::int32_t>(k)};
    }
    for (int r = 0; r < index_.bny; ++r)
        for (int c = 0; c < index_.bnx; ++c)
            for (const std::int32_t k : index_.at(c, r)) {
                QuerySegment& q = querySegments[static_cast<std::size_t>(k)];
                q.c0 = std::min(q.c0, c);
                q.c1 = std::max(q.c1, c);
                q.r0 = std::min(q.r0, r);
                q.r1 = std::max(q.r1, r);
            }

    // The gathered segments of a span's rectangle of buckets, each once.
    auto fillSpan = [&](Probe& probe, SegmentSpan& s) {
        if (probe.stampID == std::numeric_limits<std::int32_t>::max()) {
            std::fill(probe.stamp.begin(), probe.stamp.end(), -1);
            probe.stampID = 0;
        }
        const std::int32_t id = ++probe.stampID;
        std::int32_t* const stamp = probe.stamp.data();
        const std::size_t* const start = index_.start.data();
        const std::int32_t* const listedBy = index_.segments.data();
        const auto runOf = [&](int r) {
            const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(index_.bnx);
            // The buckets of a row are adjacent in the index: one run of entries.
            return std::pair{start[row + static_cast<std::size_t>(s.c0)], start[row + static_cast<std::size_t>(s.c1) + 1]};
        };
        std::size_t entries = 0;
        for (int r = s.r0; r <= s.r1; ++r) entries += runOf(r).second - runOf(r).first;
        if (probe.distinct.size() < entries) probe.distinct.resize(entries);
        // Every entry's number is written; only a segment's first one counts.
        std::int32_t* const distinct = probe.distinct.data();
        std::size_t n = 0;
        for (int r = s.r0; r <= s.r1; ++r) {
            const auto [from, to] = runOf(r);
            for (std::size_t e = from; e < to; ++e) {
                const std::int32_t k = listedBy[e];
                const bool fresh = stamp[k] != id;
                stamp[k] = id;
                distinct[n] = k;
                n += fresh;
            }
        }
        s.makeRoom(n);
        for (std::size_t m = 0; m < n; ++m) s.put(m, querySegments[static_cast<std::size_t>(distinct[m])]);
        s.count = n;
        s.pad();
    };

    // Feet farther than this past the nearest one take no part in a query's
    // answer (the widest partner window, with room for rounding).
    const double footWindow = std::max(0.25, DistanceField::junctionWindow) * cell * (1 + 1e-12) + 1e-12;
    // Room for the rounding of distances measured from two places: far above
    // it for any coordinates a field can hold, far below a cell.
    const double roundingRoom = [&] {
        const double far = std::max({std::abs(origin_.x), std::abs(origin_.y), std::abs(origin_.x + nx * cell),
                                     std::abs(origin_.y + ny * cell)});
        return 1e-9 + 1e-12 * far;
    }();
    const double tileCells = TileLists::tile;
    const double tileHalfDiagonal = 0.5 * tileCells * std::numbers::sqrt2 * cell;
    const std::int64_t tileColumns = (nx + TileLists::tile - 1) / TileLists::tile;
    // Feet whose distances differ by no more than this may be taken in either
    // order by the tie rules below (far above their rounding).
    constexpr double tieRoom = 1e-9;
    // The largest square whose root is at most half a cell: a squared
    // distance at most this is a distance at most half a cell.
    const double halfCellSquared = [&] {
        const double h = 0.5 * cell;
        double s2 = h * h;
        while (s2 > 0 && std::sqrt(s2) > h) s2 = std::nextafter(s2, 0.0);
        while (std::sqrt(std::nextafter(s2, std::numeric_limits<double>::infinity())) <= h)
            s2 = std::nextafter(s2, std::numeric_limits<double>::infinity());
        return s2;
    }();

    // The list of the tile holding node (i, j), made on first use: every
    // segment within its radius of the tile's centre. The radius leaves room
    // for any query in the tile to find its nearest foot and its window
    // inside it.
    auto tileList = [&](Probe& probe, std::int64_t i, std::int64_t j) -> std::int32_t {
        TileLists& t = probe.tiles;
        const std::int64_t row = j / TileLists::tile, column = i / TileLists::tile;
        if (row != t.row) {
            t.row = row;
            t.listOf.assign(static_cast<std::size_t>(tileColumns), -1);
            t.lists.clear();
            t.entries.count = 0;
            t.fromCentre.clear();
        }
        std::int32_t& at = t.listOf[static_cast<std::size_t>(column)];
        if (at >= 0) return at;
        TileLists::List list;
        list.centre = origin_ + Vec2((static_cast<double>(column) + 0.5) * tileCells * cell,
                                     (static_cast<double>(row) + 0.5) * tileCells * cell);
        list.radius = std::max(0.0, sample(list.centre)) + footWindow + 2 * tileHalfDiagonal + 2 * cell;
        // The buckets of the square around the radius list every segment
        // within it (the index lists a segment in every bucket its box meets).
        const double r = list.radius * (1 + 1e-9) + roundingRoom;
        const double b = index_.bucket;
        SegmentSpan& s = probe.wide;
        s.c0 = bucketIndex((list.centre.x - r - origin_.x) / b, index_.bnx);
        s.c1 = bucketIndex((list.centre.x + r - origin_.x) / b, index_.bnx);
        s.r0 = bucketIndex((list.centre.y - r - origin_.y) / b, index_.bny);
        s.r1 = bucketIndex((list.centre.y + r - origin_.y) / b, index_.bny);
        fillSpan(probe, s);
        const std::size_t count = s.size();
        probe.near.resize(count / SegmentSpan::lanes);
        probe.d.resize(count);
        probe.fx.resize(count);
        probe.fy.resize(count);
        measureSpan(s.all(), {list.centre, list.radius, s.c0, s.c1, s.r0, s.r1}, probe.d.data(), probe.fx.data(),
                    probe.fy.data(), probe.near.data());
        t.order.clear();
        for (std::size_t quad = 0; quad < probe.near.size(); ++quad)
            for (unsigned bits = probe.near[quad]; bits != 0; bits &= bits - 1) {
                const std::size_t k = SegmentSpan::lanes * quad + static_cast<std::size_t>(std::countr_zero(bits));
                t.order.emplace_back(probe.d[k], k);
            }
        // Nearest first, ties by entry: a plain insertion sort, as the lists
        // are short and pairs' three-way compares of doubles are not cheap.
        for (std::size_t a = 1; a < t.order.size(); ++a) {
            const auto entry = t.order[a];
            std::size_t b = a;
            for (; b > 0; --b) {
                const auto& before = t.order[b - 1];
                if (!(entry.first < before.first || (entry.first == before.first && entry.second < before.second)))
                    break;
                t.order[b] = before;
            }
            t.order[b] = entry;
        }
        list.from = t.entries.count;
        t.entries.makeRoom(list.from + t.order.size());
        for (const auto& [d, k] : t.order) {
            t.entries.put(t.entries.count++, querySegments[static_cast<std::size_t>(s.id[k])]);
            t.fromCentre.push_back(d);
        }
        t.entries.pad();
        t.fromCentre.resize(t.entries.count, std::numeric_limits<double>::infinity());
        list.count = t.entries.count - list.from;
        at = static_cast<std::int32_t>(t.lists.size());
        t.lists.push_back(list);
        return at;
    };

    // A foot within reach by less than the rounding room is checked against
    // the query's buckets. One farther inside has its nearest point inside
    // the query's square, in a bucket that lists it.
    constexpr int low = anyLow, high = anyHigh;

    // The two nearest outline points seen from x in directions at least
    // minAngle apart, if x is equidistant from two such points within a quarter cell.
    // 0: no pair; 1: a pair within the quarter cell; 2: a pair only within the
    // junction window. x lies on an edge of node (i, j).
    // x lies on the edge, whose list's first four are measured.
    auto axisFeet = [&](Probe& probe, const Edge& edge, Vec2& f1, Vec2& f2) -> int {
        const Vec2 x = edge.x;
        const double reach = edge.reach;
        // The query's rectangle of buckets, worked out only where it decides something.
        int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
        bool haveRect = false;
        const auto rect = [&] {
            if (haveRect) return;
            haveRect = true;
            const double b = index_.bucket;
            c0 = bucketIndex((x.x - reach - origin_.x) / b, index_.bnx);
            c1 = bucketIndex((x.x + reach - origin_.x) / b, index_.bnx);
            r0 = bucketIndex((x.y - reach - origin_.y) / b, index_.bny);
            r1 = bucketIndex((x.y + reach - origin_.y) / b, index_.bny);
        };
        // Only the segments listed by the query's own buckets count, and of
        // those only the ones within reach: the nearest of all is one of them
        // whenever any foot is.
        probe.feet.clear();
        double dmin = std::numeric_limits<double>::infinity();
        const auto keep = [&](const SegmentSpan& from, std::size_t k, double d, Vec2 f) {
            dmin = std::min(dmin, d);
            probe.feet.push_back({d, f, from.sc0[k], from.sr0[k], from.id[k], 0});
        };
        // From the tile's list, nearest to its centre first: a segment's
        // distance from x differs from its distance from the centre by at most
        // theirs, so once a segment is farther than the window past the
        // nearest foot, so are all after it; those beyond the list's radius
        // are bounded by it. Where that bound does not leave them out, the
        // query's own buckets are measured instead.
        bool decided = false;
        {
            const TileLists& t = probe.tiles;
            const TileLists::List& list = t.lists[static_cast<std::size_t>(edge.list)];
            const double apart = edge.apart;
            const SpanQuery anywhere{x, reach, low, high, low, high};
            double measured[SegmentSpan::lanes], mx[SegmentSpan::lanes], my[SegmentSpan::lanes];
            std::uint8_t measuredNear = 0;
            for (std::size_t k = list.from; k < list.from + list.count; k += SegmentSpan::lanes) {
                const bool firstFour = k == list.from;  // measured already, before any foot could end the walk
                if (!firstFour) {
                    if (t.fromCentre[k] - apart > dmin + footWindow) break;
                    measureSpan(t.entries.lanesOf(k, SegmentSpan::lanes), anywhere, measured, mx, my, &measuredNear);
                }
                const double* const d = firstFour ? edge.d : measured;
                const double* const fx = firstFour ? edge.fx : mx;
                const double* const fy = firstFour ? edge.fy : my;
                for (unsigned bits = firstFour ? edge.near : measuredNear; bits != 0; bits &= bits - 1) {
                    const std::size_t lane = static_cast<std::size_t>(std::countr_zero(bits));
                    const std::size_t e = k + lane;
                    if (d[lane] > reach - roundingRoom) {
                        rect();
                        if (t.entries.sc1[e] < c0 || t.entries.sc0[e] > c1 || t.entries.sr1[e] < r0 ||
                            t.entries.sr0[e] > r1)
                            continue;
                    }
                    keep(t.entries, e, d[lane], Vec2(fx[lane], fy[lane]));
                }
            }
            decided = list.radius - apart >= std::min(reach, dmin + footWindow);
            if (!decided) {
                probe.feet.clear();
                dmin = std::numeric_limits<double>::infinity();
            }
        }
        if (!decided) {
            rect();
            const SegmentSpan* span = nullptr;
            for (const SegmentSpan& s : probe.span)
                if (s.holds(c0, c1, r0, r1)) {
                    span = &s;
                    break;
                }
            if (!span) {
                SegmentSpan& s = probe.span[probe.nextSpan];
                probe.nextSpan = (probe.nextSpan + 1) % Probe::spans;
                s.c0 = std::max(0, c0 - Probe::spanMargin);
                s.c1 = std::min(index_.bnx - 1, c1 + Probe::spanMargin);
                s.r0 = std::max(0, r0 - Probe::spanMargin);
                s.r1 = std::min(index_.bny - 1, r1 + Probe::spanMargin);
                fillSpan(probe, s);
                span = &s;
            }
            const std::size_t count = span->size();
            probe.near.resize(count / SegmentSpan::lanes);
            probe.d.resize(count);
            probe.fx.resize(count);
            probe.fy.resize(count);
            measureSpan(span->all(), {x, reach, c0, c1, r0, r1}, probe.d.data(), probe.fx.data(), probe.fy.data(),
                        probe.near.data());
            for (std::size_t quad = 0; quad < probe.near.size(); ++quad)
                for (unsigned bits = probe.near[quad]; bits != 0; bits &= bits - 1) {
                    const std::size_t k = SegmentSpan::lanes * quad + static_cast<std::size_t>(std::countr_zero(bits));
                    keep(*span, k, probe.d[k], Vec2(probe.fx[k], probe.fy[k]));
                }
        }
        if (!std::isfinite(dmin)) return 0;
        // The order in which the bucket walk meets the feet decides only
        // between different feet about as near as each other: put them in it
        // where there are such.
        const auto tied = [&] {
            for (std::size_t k = 0; k < probe.feet.size(); ++k)
                for (std::size_t m = k + 1; m < probe.feet.size(); ++m)
                    if (std::abs(probe.feet[k].d - probe.feet[m].d) <= tieRoom && probe.feet[k].pt != probe.feet[m].pt)
                        return true;
            return false;
        };
        if (probe.feet.size() > 1 && tied()) {
            rect();
            // The walk (rows outer, columns inner, segments ascending in a
            // bucket) first meets a segment at its rectangle's first bucket
            // inside the query's.
            for (Foot& f : probe.feet) {
                const std::int64_t firstBucket = static_cast<std::int64_t>(std::max(r0, f.r0)) * index_.bnx + std::max(c0, f.c0);
                f.order = firstBucket * static_cast<std::int64_t>(segments) + f.id;
            }
            for (std::size_t k = 1; k < probe.feet.size(); ++k)
                for (std::size_t m = k; m > 0 && probe.feet[m].order < probe.feet[m - 1].order; --m)
                    std::swap(probe.feet[m], probe.feet[m - 1]);
        }
        const auto first = std::find_if(probe.feet.begin(), probe.feet.end(),
                                        [&](const Foot& f) { return f.d <= dmin + 1e-12; });
        // A foot's d is its distance from x, computed as |pt − x| is.
        if (first == probe.feet.end() || first->d <= 1e-9) return 0;
        f1 = first->pt;
        const Vec2 u = f1 - x;
        const double lu = first->d;
        // Near a junction of three branches a third outline can be nearest at
        // x by up to about a cell, and the quarter-cell window can leave the
        // junction's cell without a point and the branches apart. Points the
        // wider window finds are kept apart and used only to close such gaps.
        // The narrow window lies inside the wide one, so the wide window's
        // nearest partner is the narrow one's too when it lies within it.
        static_assert(DistanceField::junctionWindow >= 0.25);
        const Foot* partner = nullptr;
        for (const Foot& f : probe.feet) {
            if (f.d > dmin + DistanceField::junctionWindow * cell) continue;
            const Vec2 v = f.pt - x;
            const double lv = f.d;
            if (lv <= 1e-9 || (f.pt - f1).lengthSquared() <= halfCellSquared) continue;
            if (!(u.dot(v) / (lu * lv) <= cosMin)) continue;
            if (!partner || f.d < partner->d) partner = &f;
        }
        if (!partner) return 0;
        f2 = partner->pt;
        return partner->d > dmin + 0.25 * cell ? 2 : 1;
    };

    // sample(p) from p's grid coordinates, with the same operations. A
    // crossing point on a horizontal edge has its node's y exactly, and one
    // on a vertical edge its node's x, so that coordinate's division is
    // made once a row or once a column.
    const float* const values = values_.data();
    const auto gridOf = [&](double v, double o) { return (v - o) / cellSize_; };
    std::vector<double> columnGx(static_cast<std::size_t>(nx));
    for (std::int64_t i = 0; i < nx; ++i) columnGx[static_cast<std::size_t>(i)] = gridOf(nodeAt(i, 0).x, origin_.x);
    const auto depthAt = [&](double gx, double gy) -> double {
        if (!(gx >= 0 && gy >= 0 && gx <= nx_ - 1 && gy <= ny_ - 1)) return outsideGrid;
        const int i = std::min(static_cast<int>(gx), nx_ - 2);
        const int j = std::min(static_cast<int>(gy), ny_ - 2);
        const double fx = gx - i, fy = gy - j;
        const float* const v = values + static_cast<std::size_t>(j) * nx_ + i;
        const double v00 = v[0], v10 = v[1], v01 = v[nx_], v11 = v[nx_ + 1];
        return (1 - fy) * ((1 - fx) * v00 + fx * v10) + fy * ((1 - fx) * v01 + fx * v11);
    };

    // Axis points on grid edges whose ends are deeper than half a cell and
    // nearest to different segments, found in fixed row bands so that the
    // result does not depend on the worker count.
    std::vector<std::vector<AxisPoint>> found(static_cast<std::size_t>(bands));
    std::vector<std::vector<AxisPoint>> gapFillers(static_cast<std::size_t>(bands));
    struct BandScratch {
        Probe probe;
        std::vector<Edge> edges;
#if QUARN_AXIS_AVX2
        std::vector<BlockEdges> blocks;  // a row's
#endif
    };
    tbb::enumerable_thread_specific<BandScratch> bandScratch;
#if QUARN_AXIS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    auto searchBand = [&](std::int64_t band) {
        // A worker's scratch outlives its bands, so that each band does not
        // grow it afresh; what a band finds does not depend on what it holds.
        BandScratch& scratch = bandScratch.local();
        Probe& probe = scratch.probe;
        if (probe.stamp.size() != segments) probe.stamp.assign(segments, -1);
        probe.tiles.row = -1;
        auto& out = found[static_cast<std::size_t>(band)];
        auto& fillers = gapFillers[static_cast<std::size_t>(band)];
        std::vector<Edge>& edges = scratch.edges;
        edges.clear();
        auto noteEdge = [&](std::int64_t key, std::int32_t a, std::int32_t b, std::int64_t i, Vec2 p0, Vec2 p1) {
            Edge& e = edges.emplace_back();
            e.key = key;
            e.a = a;
            e.b = b;
            e.i = i;
            e.p0 = p0;
            e.p1 = p1;
        };
        const auto tryRow = [&](std::int64_t j) {
            const double rowGy = gridOf(nodeAt(0, j).y, origin_.y);
            crossEdges(edges.data(), edges.size(), ends);
            for (Edge& e : edges) {
                const bool horizontal = e.key < n;
                const double gx = horizontal ? gridOf(e.x.x, origin_.x) : columnGx[static_cast<std::size_t>(e.i)];
                const double gy = horizontal ? rowGy : gridOf(e.x.y, origin_.y);
                e.reach = 2 * cell + std::max(0.0, depthAt(gx, gy));
            }
            // The row's edges ascend along it, so a tile's list is looked up
            // once for its run of edges.
            std::int64_t tileColumn = -1;
            std::int32_t list = -1;
            for (Edge& e : edges) {
                if (e.i / TileLists::tile != tileColumn) {
                    tileColumn = e.i / TileLists::tile;
                    const TileLists& t = probe.tiles;
                    const std::int32_t made =
                        t.row == j / TileLists::tile ? t.listOf[static_cast<std::size_t>(tileColumn)] : -1;
                    list = made >= 0 ? made : tileList(probe, e.i, j);
                }
                e.list = list;
            }
            measureFirstFours(edges.data(), edges.size(), probe.tiles);
            // Apart from the queries, so that the roots overlap.
            for (Edge& e : edges)
                e.apart = e.x.distance(probe.tiles.lists[static_cast<std::size_t>(e.list)].centre) + roundingRoom;
            for (const Edge& e : edges) {
                Vec2 f1, f2;
                const int kind = axisFeet(probe, e, f1, f2);
                if (kind == 0) continue;
                const Vec2 d = e.p1 - e.p0;
                (kind == 1 ? out : fillers).push_back({e.key, e.p0 + d * bisectorCrossing(e.p0, d, f1, f2)});
            }
            edges.clear();
        };
        const std::int64_t first = band * rowsPerBand, last = std::min(ny, first + rowsPerBand);
        for (std::int64_t j = first; j < last; ++j) {
            // A row of probes can take milliseconds on a large sheet.
            if (j % 8 == 0 && context->isCancelled()) return;
            const float* const v = values_.data() + j * nx;
            const std::int32_t* const f = feature_.data() + j * nx;
            const bool hasUp = j + 1 < ny;
            // A block no deeper than half a cell anywhere holds no node to try.
            // (The last block column, which may reach one node further, is walked.)
            const float* const blockTops =
                bny_ > 0 ? blockMax_.data() + std::min<std::int64_t>(j / blockCells, bny_ - 1) * bnx_ : nullptr;
            std::int64_t i = 0;
#if QUARN_AXIS_AVX2
            // A block's 16 nodes at once, the edges read off its masks in
            // the order of the tries below; the last block column is walked.
            static_assert(blockCells == 16);
            if (blockTops && hasUp && avx2) {
                // A tile's list samples the depth at its centre.
                static_assert(TileLists::tile == blockCells);
                const bool tileRowStarts = j % TileLists::tile == 0 && j + TileLists::tile / 2 + 1 < ny;
                const std::int64_t blocks = std::max<std::int64_t>(0, bnx_ - 1);
                scratch.blocks.resize(static_cast<std::size_t>(blocks));
                const std::size_t withEdges = rowEdgesAvx2(v, f, nx, blockTops, blocks, deep, j + 2 < ny ? 2 * nx : 0,
                                                           tileRowStarts, scratch.blocks.data());
                for (const auto& [b, masks] : std::span(scratch.blocks.data(), withEdges)) {
                    const std::int64_t from = b * blockCells;
                    for (std::uint32_t lanes = (masks | masks >> 16) & 0xffff; lanes != 0; lanes &= lanes - 1) {
                        const int lane = std::countr_zero(lanes);
                        const std::int64_t at = from + lane, e = j * nx + at;
                        if (masks >> lane & 1) noteEdge(e, f[at], f[at + 1], at, nodeAt(at, j), nodeAt(at + 1, j));
                        if (masks >> (16 + lane) & 1)
                            noteEdge(n + e, f[at], f[at + nx], at, nodeAt(at, j), nodeAt(at, j + 1));
                    }
                }
                i = std::max<std::int64_t>(0, (bnx_ - 1) * blockCells);
            }
#endif
            for (; i < nx; ++i) {
                if (blockTops && i % blockCells == 0 && i / blockCells < bnx_ - 1 &&
                    !(blockTops[i / blockCells] > deep)) {
                    i += blockCells - 1;
                    continue;
                }
#if defined(__SSE2__)
                // Four nodes at a time: most have no edge to try, and the others'
                // edges are read off the lanes' masks in the order of the tries.
                if (i % 4 == 0 && i + 5 <= nx && hasUp) {
                    const __m128 threshold = _mm_set1_ps(deep);
                    if (_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(v + i), threshold)) == 0) {
                        i += 3;
                        continue;
                    }
                    const __m128i none = _mm_set1_epi32(-1);
                    const auto load = [](const std::int32_t* q) {
                        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                    };
                    const __m128i here = load(f + i), right = load(f + i + 1), up = load(f + i + nx);
                    const __m128i deepHere = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(v + i), threshold));
                    const __m128i deepRight = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(v + i + 1), threshold));
                    const __m128i deepUp = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(v + i + nx), threshold));
                    // The edges to a deep neighbour nearest another segment,
                    // both ends nearest one, tried node by node as below: a
                    // node's edge to the right before its edge up.
                    const __m128i known = _mm_and_si128(_mm_cmpgt_epi32(here, none), deepHere);
                    const __m128i acrossRight = _mm_and_si128(
                        _mm_andnot_si128(_mm_cmpeq_epi32(here, right), deepRight), _mm_cmpgt_epi32(right, none));
                    const __m128i acrossUp =
                        _mm_and_si128(_mm_andnot_si128(_mm_cmpeq_epi32(here, up), deepUp), _mm_cmpgt_epi32(up, none));
                    const int toRight = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(known, acrossRight)));
                    const int toUp = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(known, acrossUp)));
                    for (unsigned lanes = static_cast<unsigned>(toRight | toUp); lanes != 0; lanes &= lanes - 1) {
                        const int lane = std::countr_zero(lanes);
                        const std::int64_t at = i + lane, e = j * nx + at;
                        if (toRight >> lane & 1) noteEdge(e, f[at], f[at + 1], at, nodeAt(at, j), nodeAt(at + 1, j));
                        if (toUp >> lane & 1) noteEdge(n + e, f[at], f[at + nx], at, nodeAt(at, j), nodeAt(at, j + 1));
                    }
                    i += 3;
                    continue;
                }
#endif
                const std::int64_t e = j * nx + i;
                if (!(values_[e] > deep)) continue;
                const std::int32_t a = feature_[e];
                if (i + 1 < nx && values_[e + 1] > deep) {
                    const std::int32_t b = feature_[e + 1];
                    if (a >= 0 && b >= 0 && a != b) noteEdge(e, a, b, i, nodeAt(i, j), nodeAt(i + 1, j));
                }
                if (j + 1 < ny && values_[e + nx] > deep) {
                    const std::int32_t b = feature_[e + nx];
                    if (a >= 0 && b >= 0 && a != b) noteEdge(n + e, a, b, i, nodeAt(i, j), nodeAt(i, j + 1));
                }
            }
            tryRow(j);
        }
    };
    WorkerArena arena(context->budget().parallelWorkers);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::int64_t>(0, bands, 1),
            [&](const tbb::blocked_range<std::int64_t>& r) {
                for (std::int64_t k = r.begin(); k != r.end(); ++k) searchBand(k);
            },
            tbb::simple_partitioner());
    });
    if (context->isCancelled()) return {};

    // Edges in the order the bands list them: row-major, a node's horizontal
    // edge before its vertical one. The ordinary points arrive in that order,
    // so a sorted list of their edges gives each one's node number by its
    // place, and the cells can be linked in one forward sweep without a hash
    // table (whose fresh pages cost more than the work at 9 M cells).
    const auto edgeOrder = [n](std::int64_t key) { return key < n ? 2 * key : 2 * (key - n) + 1; };
    detail::AxisGraph graph;
    BulkVector<std::int64_t> ordinary;  // edge order of node k
    {
        std::size_t points = 0;
        for (const auto& list : found) points += list.size();
        for (const auto& list : gapFillers) points += list.size();
        // Junction centres come on top: rarely more than one for every few points.
        graph.reserve(points + points / 4 + 16);
        ordinary.reserve(points);
    }
    for (const auto& list : found) {
        if (context->isCancelled()) return {};
        for (const AxisPoint& ap : list) {
            if (ordinary.size() % 16384 == 16383 && context->isCancelled()) return {};
            graph.addNode(ap.p);
            ordinary.push_back(edgeOrder(ap.edgeKey));
        }
    }
    found.clear();
    if (graph.nodes.empty() || context->isCancelled()) return {};

    // The cells (by lower-left node) that have an edge on their boundary.
    const auto cellsOf = [&](std::int64_t key, std::vector<std::int64_t>& out) {
        if (key < n) {
            const std::int64_t j = key / nx;
            if (j < ny - 1) out.push_back(key);
            if (j > 0) out.push_back(key - nx);
        } else {
            const std::int64_t k = key - n, i = k % nx;
            if (i < nx - 1) out.push_back(k);
            if (i > 0) out.push_back(k - 1);
        }
    };
    // The fillers' edges ascend as the ordinary points' do, and the edges of
    // a filler's cells lie within two rows of it, so only the ordinary points
    // of a window that moves forward are searched.
    std::size_t windowFrom = 0, windowTo = 0;
    std::int64_t windowLow = std::numeric_limits<std::int64_t>::min();
    // Whether the window holds the order: a search without branches, whose
    // steps the processor cannot mispredict.
    const auto inWindow = [&](std::int64_t order) {
        const std::int64_t* at = ordinary.data() + windowFrom;
        std::size_t count = windowTo - windowFrom;
        if (count == 0) return false;
        while (count > 1) {
            const std::size_t half = count / 2;
            at = at[half] <= order ? at + half : at;
            count -= half;
        }
        return *at == order;
    };
    const auto pointsIn = [&](std::int64_t c) {
        int m = 0;
        for (const std::int64_t key : {c, n + c + 1, c + nx, n + c}) m += inWindow(edgeOrder(key));
        return m;
    };
    const auto moveWindow = [&](std::int64_t order) {
        const std::int64_t low = order - 2 * nx - 4, high = order + 2 * nx + 4;
        if (low < windowLow) windowFrom = windowTo = 0;
        windowLow = low;
        while (windowFrom < ordinary.size() && ordinary[windowFrom] < low) ++windowFrom;
        windowTo = std::max(windowTo, windowFrom);
        while (windowTo < ordinary.size() && ordinary[windowTo] <= high) ++windowTo;
    };
    // A point found only through the wider window is taken where it gives a
    // cell that holds a lone point its second one: a branch end next to a
    // junction. Decided on the ordinary points alone, in band order.
    std::vector<AxisPoint> taken;
    std::vector<std::int64_t> around;
    for (const auto& list : gapFillers) {
        if (context->isCancelled()) return {};
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (k % 16384 == 16383 && context->isCancelled()) return {};
            const AxisPoint& ap = list[k];
            around.clear();
            cellsOf(ap.edgeKey, around);
            moveWindow(edgeOrder(ap.edgeKey));
            if (std::any_of(around.begin(), around.end(), [&](std::int64_t c) { return pointsIn(c) == 1; }))
                taken.push_back(ap);
        }
    }
    std::vector<std::pair<std::int64_t, std::int32_t>> takenByOrder;  // (edge order, node)
    takenByOrder.reserve(taken.size());
    for (const AxisPoint& ap : taken) takenByOrder.emplace_back(edgeOrder(ap.edgeKey), graph.addNode(ap.p));
    std::sort(takenByOrder.begin(), takenByOrder.end());

    // Link the axis points cell by cell; three or four in one cell meet at a junction.
    // The points on horizontal and on vertical edges, each by the node their
    // edge starts at, ascending: the ordinary points and the taken fillers merged.
    struct OnEdge {
        std::int64_t node;   // of the grid, where the edge starts
        std::int32_t point;  // of the graph
        std::int32_t column;
    };
    // Plain vectors: the bulk cache keeps few blocks, and two more here
    // overflowed it, so that every call faulted in fresh pages.
    std::vector<OnEdge> horizontal, vertical;
    {
        horizontal.reserve(ordinary.size() + takenByOrder.size());
        vertical.reserve(ordinary.size() + takenByOrder.size());
        std::int64_t rowStart = 0;
        const auto put = [&](std::int64_t order, std::int32_t point) {
            const std::int64_t e = order / 2;
            while (e >= rowStart + nx) rowStart += nx;
            const auto column = static_cast<std::int32_t>(e - rowStart);
            (order % 2 == 0 ? horizontal : vertical).push_back({e, point, column});
        };
        std::size_t t = 0;
        for (std::size_t k = 0; k < ordinary.size(); ++k) {
            if (k % 65536 == 65535 && context->isCancelled()) return {};
            for (; t < takenByOrder.size() && takenByOrder[t].first < ordinary[k]; ++t)
                put(takenByOrder[t].first, takenByOrder[t].second);
            put(ordinary[k], static_cast<std::int32_t>(k));
        }
        for (; t < takenByOrder.size(); ++t) put(takenByOrder[t].first, takenByOrder[t].second);
    }
    // A cell (by its lower-left node) with a point on its boundary has it on
    // its lower, right, upper or left side: four ascending streams of cells,
    // above and below the horizontal edges, left and right of the vertical
    // ones, merged in cell order. The streams at a cell are its points.
    {
        constexpr std::int64_t done = std::numeric_limits<std::int64_t>::max();
        const std::int64_t topRow = (ny - 1) * nx;
        // 0: cells above horizontal edges (the cell's lower side), 1: left
        // of vertical edges (its right side), 2: below horizontal edges (its
        // upper side), 3: right of vertical edges (its left side).
        struct Stream {
            int side;
            const std::vector<OnEdge>* edges;
            std::size_t at = 0;
            std::int64_t head = 0;
        };
        const auto advance = [&](Stream& st) {
            const std::vector<OnEdge>& edges = *st.edges;
            for (; st.at < edges.size(); ++st.at) {
                const OnEdge& o = edges[st.at];
                switch (st.side) {
                case 0: if (o.node < topRow) { st.head = o.node; return; } break;
                case 1: if (o.column > 0) { st.head = o.node - 1; return; } break;
                case 2: if (o.node >= nx) { st.head = o.node - nx; return; } break;
                default: if (o.column < nx - 1) { st.head = o.node; return; } break;
                }
            }
            st.head = done;
        };
        // In the order of a cell's sides: lower, right, upper, left.
        Stream streams[4] = {{0, &horizontal}, {1, &vertical}, {2, &horizontal}, {3, &vertical}};
        for (Stream& st : streams) advance(st);
        for (std::size_t visited = 0;; ++visited) {
            if (visited % 65536 == 0 && context->isCancelled()) return {};
            const std::int64_t c =
                std::min(std::min(streams[0].head, streams[1].head), std::min(streams[2].head, streams[3].head));
            if (c == done) break;
            std::int32_t members[4];
            int m = 0;
            for (Stream& st : streams)
                if (st.head == c) {
                    members[m++] = (*st.edges)[st.at++].point;
                    advance(st);
                }
            if (m == 2) {
                graph.link(members[0], members[1]);
            } else if (m >= 3) {
                Vec2 sum;
                for (int k = 0; k < m; ++k) sum += graph.nodes[static_cast<std::size_t>(members[k])];
                const std::int32_t centre = graph.addNode(sum / m);
                for (int k = 0; k < m; ++k) graph.link(members[k], centre);
            }
        }
    }

    const auto depth = [this](Vec2 p) { return sample(p); };
    if (context->isCancelled()) return {};
    const auto stopped = [&context] { return context->isCancelled(); };
    auto chains = detail::axisPolylines(graph, cell, depth, stopped);
    if (context->isCancelled()) return {};
    auto polylines = detail::withoutCovered(std::move(chains), cell, maxValue_, depth, stopped);
    if (context->isCancelled()) return {};

    const double tolerance = simplifyTolerance ? *simplifyTolerance : defaultAxisTolerance * cell;
    // Each polyline is smoothed on its own, so the workers share them.
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, polylines.size(), 64),
            [&](const tbb::blocked_range<std::size_t>& r) {
                if (context->isCancelled()) return;
                for (std::size_t k = r.begin(); k != r.end(); ++k) {
                    auto& pl = polylines[k];
                    if (pl.size() <= 2) continue;
                    pl = withoutZigzags(std::move(pl), cell);
                    if (pl.size() > 2 && tolerance > 0) pl = simplifyPolyline(pl, tolerance, false);
                }
            });
    });
    if (context->isCancelled()) return {};
    return polylines;
}

} // namespace quarn
