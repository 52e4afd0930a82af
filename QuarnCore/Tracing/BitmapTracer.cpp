#include "QuarnCore/Tracing/BitmapTracer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/VectorLoops.h"
#include "QuarnCore/Geometry/ContourBuilder.h"
#include "QuarnCore/Tracing/GrayImage.h"

namespace quarn {

namespace {

// A lower bound that also replaces NaN, so a damaged option cannot switch the
// area filter or the simplifier off.
double atLeast(double v, double lo) { return v >= lo ? v : lo; }

// Beyond this radius a kernel is wider than any picture the application
// handles; bounding it keeps an absurd sigma from running for hours.
constexpr std::int64_t maxBlurRadius = std::int64_t{1} << 24;

// The normalised kernel, taps -R…R with R = min(radius, longest side). Taps
// at or beyond the longest side always clamp to the line's end sample, so
// their weights are folded into the two outermost taps: the result is the
// one the full kernel gives.
std::vector<float> blurKernel(double sigma, std::int64_t longest, std::int64_t& reach) {
    const double wanted = std::ceil(3 * sigma);
    const std::int64_t radius = wanted >= static_cast<double>(maxBlurRadius)
                                    ? maxBlurRadius
                                    : std::max<std::int64_t>(1, static_cast<std::int64_t>(wanted));
    reach = std::min(radius, longest);
    std::vector<float> taps(static_cast<std::size_t>(2 * reach + 1), 0.0f);
    const double twoSigma2 = 2 * sigma * sigma;
    float sum = 0;
    float tail = 0;
    for (std::int64_t k = -radius; k <= radius; ++k) {
        const auto tap = static_cast<float>(std::exp(-static_cast<double>(k * k) / twoSigma2));
        sum += tap;
        if (k >= reach) tail += tap;
        else if (k > -reach) taps[static_cast<std::size_t>(k + reach)] = tap;
    }
    // The folded ends: the kernel is symmetric, so both tails weigh the same.
    taps.front() = tail;
    taps.back() = tail;
    for (float& t : taps) t /= sum;
    return taps;
}

} // namespace

nlohmann::json TraceOptions::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["threshold"] = json::number(threshold);
    j["invert"] = invert;
    j["smoothing"] = json::number(smoothing);
    j["minArea"] = json::number(minArea);
    j["simplifyTolerance"] = json::number(simplifyTolerance);
    return j;
}

TraceOptions TraceOptions::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "TraceOptions");
    return TraceOptions(json::requireDouble(j, "threshold"), json::requireBool(j, "invert"),
                        json::requireDouble(j, "smoothing"), json::requireDouble(j, "minArea"),
                        json::requireDouble(j, "simplifyTolerance"));
}

std::int64_t TraceResult::pointCount() const {
    std::int64_t n = 0;
    for (const auto& loop : loops) n += static_cast<std::int64_t>(loop.size());
    return n;
}

std::vector<std::vector<Vec2>> TraceResult::scaled(double width, Vec2 origin) const {
    const double s = width / static_cast<double>(std::max<std::int64_t>(imageWidth, 1));
    std::vector<std::vector<Vec2>> out;
    out.reserve(loops.size());
    for (const auto& loop : loops) {
        auto& o = out.emplace_back();
        o.reserve(loop.size());
        for (const Vec2 p : loop) o.push_back({p.x * s + origin.x, p.y * s + origin.y});
    }
    return out;
}

std::vector<std::vector<Vec2>> TraceResult::placed(const Rect2& rect) const {
    const double sx = (rect.maxX - rect.minX) / static_cast<double>(std::max<std::int64_t>(imageWidth, 1));
    const double sy = (rect.maxY - rect.minY) / static_cast<double>(std::max<std::int64_t>(imageHeight, 1));
    std::vector<std::vector<Vec2>> out;
    out.reserve(loops.size());
    for (const auto& loop : loops) {
        auto& o = out.emplace_back();
        o.reserve(loop.size());
        for (const Vec2 p : loop) o.push_back({rect.minX + p.x * sx, rect.minY + p.y * sy});
    }
    return out;
}

namespace {

// Eight samples side by side; one operation acts on each alone, as scalar
// code would, with no fused multiply-add.
using EightFloats = float __attribute__((vector_size(32)));

// acc += t * the eight samples from p.
void addEight(EightFloats& acc, const EightFloats& t, const float* p) {
    EightFloats v;
    std::memcpy(&v, p, sizeof v);
    acc += t * v;
}

// out[x] = the sum over k of taps[k] * rows[k][x], added up from zero in
// the order of k as a one-sample loop would. Blocks of sums stay in
// registers while the taps pass over them.
QUARN_VECTOR_LOOP void sumOfRows(float* __restrict out, const float* const* rows, const float* taps,
                                 std::size_t count, std::size_t n) {
    std::size_t x = 0;
    for (; x + 32 <= n; x += 32) {
        EightFloats a0{}, a1{}, a2{}, a3{};
        for (std::size_t k = 0; k < count; ++k) {
            const float tap = taps[k];
            const EightFloats t{tap, tap, tap, tap, tap, tap, tap, tap};
            const float* src = rows[k] + x;
            addEight(a0, t, src);
            addEight(a1, t, src + 8);
            addEight(a2, t, src + 16);
            addEight(a3, t, src + 24);
        }
        std::memcpy(out + x, &a0, sizeof a0);
        std::memcpy(out + x + 8, &a1, sizeof a1);
        std::memcpy(out + x + 16, &a2, sizeof a2);
        std::memcpy(out + x + 24, &a3, sizeof a3);
    }
    for (; x < n; ++x) {
        float acc = 0;
        for (std::size_t k = 0; k < count; ++k) acc += taps[k] * rows[k][x];
        out[x] = acc;
    }
}

QUARN_VECTOR_LOOP void subtractFromRow(float* __restrict row, float value, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) row[x] -= value;
}

// One row blurred across, edges clamped; `rows` is room for 2r + 1 pointers.
void blurAcross(const float* in, float* out, std::ptrdiff_t n, const std::vector<float>& taps, std::ptrdiff_t r,
                const float** rows) {
    auto clampTo = [n](std::ptrdiff_t i) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
    const auto edge = [&](std::ptrdiff_t x) {
        float acc = 0;
        for (std::ptrdiff_t k = -r; k <= r; ++k) acc += taps[static_cast<std::size_t>(k + r)] * in[clampTo(x + k)];
        out[x] = acc;
    };
    if (n > 2 * r) {
        // Away from the edges no tap needs clamping: tap k reads the row
        // shifted by k.
        for (std::ptrdiff_t k = 0; k <= 2 * r; ++k) rows[k] = in + k;
        sumOfRows(out + r, rows, taps.data(), static_cast<std::size_t>(2 * r + 1),
                  static_cast<std::size_t>(n - 2 * r));
        for (std::ptrdiff_t x = 0; x < r; ++x) edge(x);
        for (std::ptrdiff_t x = n - r; x < n; ++x) edge(x);
    } else {
        for (std::ptrdiff_t x = 0; x < n; ++x) edge(x);
    }
}

// The separable blur one output row at a time, from the last row up to the
// first. Only the rows blurred across that rows still to come read are kept,
// in a ring of 2R + 1 rows: the passes stay in the caches and a large picture
// needs no second copy.
class RowBlur {
public:
    RowBlur(std::int64_t width, std::int64_t height, double sigma, std::vector<float>& ring)
        : w_(static_cast<std::ptrdiff_t>(width)), h_(static_cast<std::ptrdiff_t>(height)), ring_(ring) {
        std::int64_t reach = 0;
        taps_ = blurKernel(sigma, std::max(width, height), reach);
        r_ = static_cast<std::ptrdiff_t>(reach);
        slots_ = std::min(h_, 2 * r_ + 1);
        ring_.resize(static_cast<std::size_t>(slots_ * w_));
        rows_.resize(static_cast<std::size_t>(2 * r_ + 1));
        lowest_ = h_;
    }

    // Row i of the blurred picture into out (width samples). Rows come in
    // falling order; `source(j)` gives row j of the picture.
    template <class Source> void rowInto(std::ptrdiff_t i, float* out, Source&& source) {
        const std::ptrdiff_t needed = std::max<std::ptrdiff_t>(0, i - r_);
        while (lowest_ > needed) {
            --lowest_;
            blurAcross(source(lowest_), slot(lowest_), w_, taps_, r_, rows_.data());
        }
        for (std::ptrdiff_t k = -r_; k <= r_; ++k)
            rows_[static_cast<std::size_t>(k + r_)] = slot(std::clamp<std::ptrdiff_t>(i + k, 0, h_ - 1));
        sumOfRows(out, rows_.data(), taps_.data(), rows_.size(), static_cast<std::size_t>(w_));
    }

private:
    float* slot(std::ptrdiff_t j) { return ring_.data() + (j % slots_) * w_; }

    std::ptrdiff_t w_, h_, r_ = 0, slots_ = 1, lowest_ = 0;
    std::vector<float> taps_;
    std::vector<const float*> rows_;
    std::vector<float>& ring_;
};

// Crossing edges are numbered in the order they are met; an index (Id) stands
// for one edge of the grid in the tables below. 32 bits number the edges of
// any picture of fewer than 2^30 nodes, and keep the links of a large trace in
// the processor's caches while rings are walked.
constexpr int noLink = -1;
constexpr int tracedLink = -2;

// Buffers a thread keeps between traces, so that tracing the same picture
// again (every slider move in the sheet) touches no fresh pages. Past this
// size they are given back after the trace.
template <class Id> struct TraceScratch {
    std::vector<float> inkRow, blurRing, field;     // field: grid rows r and r + 1, alternating
    std::vector<std::uint64_t> inside, horizontal;  // bits per node and per edge of those two rows
    std::vector<std::uint64_t> vertical;            // crossing edges between the two rows
    std::vector<Id> horizontalId, verticalId;       // by column, valid where the edge crosses
    std::vector<Vec2> points;                       // by edge index
    std::vector<Id> next;                           // the edge the boundary goes on to
    std::vector<Id> starts;                         // horizontal crossings in row-major order
    std::vector<Id> walk;                           // one ring's edges in order
    std::vector<Vec2> ring;
};
constexpr std::size_t keptScratchBytes = std::size_t{64} << 20;

template <class Id> TraceScratch<Id>& traceScratch() {
    thread_local TraceScratch<Id> scratch;
    return scratch;
}

template <class Id> void trimScratch(TraceScratch<Id>& s) {
    const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    const std::size_t total = bytes(s.inkRow) + bytes(s.blurRing) + bytes(s.field) + bytes(s.inside) +
                              bytes(s.horizontal) + bytes(s.vertical) + bytes(s.horizontalId) +
                              bytes(s.verticalId) + bytes(s.points) + bytes(s.next) + bytes(s.starts) +
                              bytes(s.walk) + bytes(s.ring);
    if (total > keptScratchBytes) s = TraceScratch<Id>{};
}

// Bit c of word c / 64: whether node c of the row is inside.
void insideBits(const float* row, std::size_t n, std::uint64_t* words) {
    for (std::size_t base = 0; base < n; base += 64) {
        const std::size_t end = std::min(n, base + 64);
        std::uint64_t m = 0;
        std::size_t c = base;
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        for (; c + 4 <= end; c += 4)
            m |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(row + c), zero)))
                 << (c - base);
#endif
        for (; c < end; ++c) m |= static_cast<std::uint64_t>(row[c] > 0) << (c - base);
        words[base / 64] = m;
    }
}

// Word q of the bits shifted down by one place, the next word's low bit on top.
std::uint64_t fromNextColumn(const std::uint64_t* words, std::size_t q, std::size_t count) {
    return (words[q] >> 1) | (q + 1 < count ? words[q + 1] << 63 : 0);
}

template <class Visit> void forEachBit(const std::uint64_t* words, std::size_t count, Visit&& visit) {
    for (std::size_t q = 0; q < count; ++q)
        for (std::uint64_t m = words[q]; m; m &= m - 1)
            visit(static_cast<std::int64_t>(q * 64 + static_cast<std::size_t>(std::countr_zero(m))));
}

// For a square whose corners (counter-clockwise from the bottom left, bit s
// for corner s) are inside by `code`, and which is not a saddle: the side
// through which the boundary leaves the inside corners and the side it comes
// back through. Side s runs from corner s to corner s + 1.
struct SquareLink {
    std::int8_t from = -1, to = -1;
};
constexpr auto squareLinks = [] {
    std::array<SquareLink, 16> table{};
    for (int code = 0; code < 16; ++code)
        for (int s = 0; s < 4; ++s) {
            const bool in = (code >> s) & 1, onIn = (code >> ((s + 1) & 3)) & 1;
            if (in && !onIn) table[code].from = static_cast<std::int8_t>(s);
            if (!in && onIn) table[code].to = static_cast<std::int8_t>(s);
        }
    return table;
}();

} // namespace

std::vector<float> BitmapTracer::gaussianBlur(std::span<const float> samples, std::int64_t width,
                                              std::int64_t height, double sigma) {
    const auto unchanged = [&] { return std::vector<float>(samples.begin(), samples.end()); };
    if (width <= 0 || height <= 0 || !(sigma > 0) || !std::isfinite(sigma)) return unchanged();
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (samples.size() < w * h) return unchanged();
    std::vector<float> ring;
    std::vector<float> result(w * h, 0.0f);
    RowBlur blur(width, height, sigma, ring);
    for (auto i = static_cast<std::ptrdiff_t>(h) - 1; i >= 0; --i)
        blur.rowInto(i, result.data() + static_cast<std::size_t>(i) * w,
                     [&](std::ptrdiff_t j) { return samples.data() + static_cast<std::size_t>(j) * w; });
    return result;
}

namespace {

// Marching squares one row of squares at a time over two rows of the field.
// Each crossing edge gets an index when its row is reached, its point as the
// first square holding it computes it (the one below a horizontal edge, the
// one to the left of a vertical one), and each square links its crossings by
// index. Rings are then walked from horizontal edges in row-major order, so
// each ring starts at its lowest, leftmost horizontal crossing. The picture
// is not empty, and Id counts to 2 * (w + 2) * (h + 2), past the last edge.
template <class Id>
void traceLoops(const GrayImage& image, const TraceOptions& options, const std::atomic<bool>* cancelled,
                TraceResult& result) {
    const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    const std::int64_t w = image.width, h = image.height;
    const double threshold = std::isnan(options.threshold) ? 0.999 : std::clamp(options.threshold, 0.001, 0.999);
    const auto t = static_cast<float>(threshold);

    // One node of outside on every side closes shapes that touch the edge.
    // Grid rows count from the bottom; node (r, c) stands at (c - 0.5, r - 0.5),
    // and grid row R holds picture row h - R from column 1.
    const std::int64_t nx = w + 2, ny = h + 2;
    const auto columns = static_cast<std::size_t>(nx);
    const std::size_t words = (columns + 63) / 64;
    TraceScratch<Id>& s = traceScratch<Id>();
    s.field.resize(2 * columns);
    s.inside.resize(2 * words);
    s.horizontal.resize(2 * words);
    s.vertical.resize(words);
    s.horizontalId.resize(2 * columns);
    s.verticalId.resize(columns);
    s.points.clear();
    s.next.clear();
    s.starts.clear();

    const auto inkOf = [&](float g) { return options.invert ? g : 1.0f - g; };
    const bool blurring = options.smoothing > 0.05 && std::isfinite(options.smoothing);
    std::optional<RowBlur> blur;
    if (blurring) {
        blur.emplace(w, h, options.smoothing, s.blurRing);
        s.inkRow.resize(static_cast<std::size_t>(w));
    }
    const auto inkRow = [&](std::ptrdiff_t j) {
        const float* src = image.pixels.data() + j * w;
        if (options.invert) return src;
        for (std::int64_t x = 0; x < w; ++x) s.inkRow[static_cast<std::size_t>(x)] = 1.0f - src[x];
        return static_cast<const float*>(s.inkRow.data());
    };
    const auto fillGridRow = [&](std::int64_t R, float* row) {
        if (R == 0 || R == ny - 1) {
            std::fill(row, row + nx, -t);
            return;
        }
        row[0] = row[nx - 1] = -t;
        const std::int64_t i = h - R;
        if (blur) {
            blur->rowInto(static_cast<std::ptrdiff_t>(i), row + 1, inkRow);
            subtractFromRow(row + 1, t, static_cast<std::size_t>(w));
        } else {
            const float* src = image.pixels.data() + i * w;
            for (std::int64_t x = 0; x < w; ++x) row[x + 1] = inkOf(src[x]) - t;
        }
    };
    const auto rowBits = [&](std::int64_t R) {
        const std::size_t at = static_cast<std::size_t>(R & 1);
        float* row = s.field.data() + at * columns;
        std::uint64_t* in = s.inside.data() + at * words;
        std::uint64_t* across = s.horizontal.data() + at * words;
        fillGridRow(R, row);
        insideBits(row, columns, in);
        for (std::size_t q = 0; q < words; ++q) across[q] = in[q] ^ fromNextColumn(in, q, words);
    };
    const auto addPoint = [&](Vec2 p) {
        s.points.push_back(p);
        s.next.push_back(noLink);
        return static_cast<Id>(s.points.size() - 1);
    };

    rowBits(0);
    for (std::int64_t r = 0; r + 1 < ny; ++r) {
        if (stopped()) {
            trimScratch(s);
            return;
        }
        rowBits(r + 1);
        const std::size_t lowerAt = static_cast<std::size_t>(r & 1), upperAt = lowerAt ^ 1;
        const float* lower = s.field.data() + lowerAt * columns;
        const float* upper = s.field.data() + upperAt * columns;
        const std::uint64_t* lowerIn = s.inside.data() + lowerAt * words;
        const std::uint64_t* upperIn = s.inside.data() + upperAt * words;
        const std::uint64_t* lowerAcross = s.horizontal.data() + lowerAt * words;
        const std::uint64_t* upperAcross = s.horizontal.data() + upperAt * words;
        const Id* lowerId = s.horizontalId.data() + lowerAt * columns;
        Id* upperId = s.horizontalId.data() + upperAt * columns;
        Id* verticalId = s.verticalId.data();
        std::uint64_t* vertical = s.vertical.data();
        const double y0 = static_cast<double>(r) - 0.5;

        // Vertical crossings between the rows, as the square to their left sees
        // them: from its bottom right corner up.
        for (std::size_t q = 0; q < words; ++q) vertical[q] = lowerIn[q] ^ upperIn[q];
        forEachBit(vertical, words, [&](std::int64_t c) {
            const double x0 = static_cast<double>(c - 1) - 0.5;
            const Vec2 from{x0 + 1, y0}, to{x0 + 1, y0 + 1};
            const float ratio = lower[c] / (lower[c] - upper[c]);
            verticalId[c] = addPoint(from + (to - from) * static_cast<double>(ratio));
        });
        // Horizontal crossings of the upper row, as the square below sees them:
        // from its top right corner leftwards.
        forEachBit(upperAcross, words, [&](std::int64_t c) {
            const double x0 = static_cast<double>(c) - 0.5;
            const Vec2 from{x0 + 1, y0 + 1}, to{x0, y0 + 1};
            const float ratio = upper[c + 1] / (upper[c + 1] - upper[c]);
            upperId[c] = addPoint(from + (to - from) * static_cast<double>(ratio));
            s.starts.push_back(upperId[c]);
        });
        // The squares with a crossing side: below, above, left or right.
        for (std::size_t q = 0; q < words; ++q) {
            std::uint64_t mixed =
                lowerAcross[q] | upperAcross[q] | vertical[q] | fromNextColumn(vertical, q, words);
            for (; mixed; mixed &= mixed - 1) {
                const auto c =
                    static_cast<std::int64_t>(q * 64 + static_cast<std::size_t>(std::countr_zero(mixed)));
                const float v[4] = {lower[c], lower[c + 1], upper[c + 1], upper[c]};
                const unsigned code = static_cast<unsigned>(v[0] > 0) | static_cast<unsigned>(v[1] > 0) << 1 |
                                      static_cast<unsigned>(v[2] > 0) << 2 | static_cast<unsigned>(v[3] > 0) << 3;
                const Id side[4] = {lowerId[c], verticalId[c + 1], upperId[c], verticalId[c]};
                // The inside stays on the left of every link, so outer
                // boundaries run counter-clockwise and holes clockwise.
                if (code == 0b0101 || code == 0b1010) {
                    // Saddle: the corner sum decides whether the centre joins
                    // the two inside corners.
                    const bool centreInside = v[0] + v[1] + v[2] + v[3] > 0;
                    for (int k = 0; k < 4; ++k)
                        if ((code >> k) & 1)
                            s.next[static_cast<std::size_t>(side[k])] =
                                side[centreInside ? (k + 1) & 3 : (k + 3) & 3];
                } else {
                    const SquareLink link = squareLinks[code];
                    s.next[static_cast<std::size_t>(side[link.from])] = side[link.to];
                }
            }
        }
    }
    if (stopped()) {
        trimScratch(s);
        return;
    }

    // Every ring crosses some horizontal edge, so walking from the horizontal
    // crossings in row-major order meets each ring at its first. The walk
    // reads only the links; the points are gathered after it.
    const double tolerance = atLeast(options.simplifyTolerance, 0.05), minArea = atLeast(options.minArea, 0.25);
    for (const Id start : s.starts) {
        if (s.next[static_cast<std::size_t>(start)] == tracedLink) continue;
        s.walk.clear();
        bool closed = false;
        for (Id e = start;;) {
            Id& link = s.next[static_cast<std::size_t>(e)];
            const Id n = link;
            // A chain that runs into one walked before is not a ring, nor is
            // one that stops.
            if (n == tracedLink) break;
            s.walk.push_back(e);
            if (n == noLink) break;
            link = tracedLink;
            e = n;
            if (e == start) {
                closed = true;
                break;
            }
        }
        if (!closed) continue;
        s.ring.resize(s.walk.size());
        for (std::size_t k = 0; k < s.walk.size(); ++k)
            s.ring[k] = s.points[static_cast<std::size_t>(s.walk[k])];
        ContourBuilder::keepRing(s.ring, tolerance, minArea, result.loops);
    }
    trimScratch(s);
}

} // namespace

TraceResult BitmapTracer::trace(const GrayImage& image, const TraceOptions& options,
                                const std::atomic<bool>* cancelled) {
    TraceResult result;
    result.imageWidth = image.width;
    result.imageHeight = image.height;
    const std::int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || image.pixels.size() < static_cast<std::size_t>(w * h)) return result;
    if ((w + 2) * (h + 2) < std::int64_t{1} << 30) traceLoops<std::int32_t>(image, options, cancelled, result);
    else traceLoops<std::int64_t>(image, options, cancelled, result);
    return result;
}

} // namespace quarn

std::size_t std::hash<quarn::TraceOptions>::operator()(const quarn::TraceOptions& o) const noexcept {
    return quarn::Hasher{}.add(o.threshold).add(o.invert).add(o.smoothing).add(o.minArea).add(o.simplifyTolerance).value();
}

std::size_t std::hash<quarn::TraceResult>::operator()(const quarn::TraceResult& r) const noexcept {
    quarn::Hasher h;
    h.add(static_cast<std::int64_t>(r.loops.size()));
    for (const auto& loop : r.loops) {
        h.add(static_cast<std::int64_t>(loop.size()));
        for (const quarn::Vec2 p : loop) h.add(p.x).add(p.y);
    }
    return h.add(r.imageWidth).add(r.imageHeight).value();
}
