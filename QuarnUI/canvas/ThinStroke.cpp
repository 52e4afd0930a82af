#include "QuarnUI/canvas/ThinStroke.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
// The blend's wider rows, picked at run time where the processor has AVX2:
// the same float adds per row and the same integer rounding.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUARN_THIN_AVX2 __attribute__((target("avx2")))
#endif

namespace quarn {

namespace {

std::atomic<bool> thinEnabled{true};

#if defined(QUARN_THIN_AVX2)
bool thinAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Points closer than this (device pixels) are one point: their direction is noise.
constexpr double thinSamePoint2 = 1e-12;

struct ThinXY {
    double x, y;
};

// Signed coverage of one stroke over a box of the image. Each edge adds, cell
// by cell, the change of the area right of it along its row, so a running sum
// across a row gives each pixel's winding integrated over the pixel (exact
// area). Rows and columns outside the box are clipped exactly: the part of an
// edge left of the box counts as a vertical edge on its left side, the part
// right of it is dropped.
class ThinCoverage {
public:
    ThinCoverage(int left, int top, int width, int height) : x0_(left), y0_(top), w_(width), h_(height) {
        // Cells up to w + 2 take adds; rounded up to whole groups of eight
        // columns, which stay zero.
        stride_ = (static_cast<std::size_t>(w_) + 3 + 7) & ~std::size_t{7};
        words_ = (stride_ + 63) / 64;
        // Both stay all zero between strokes: blend clears what it reads.
        std::vector<float>& acc = cells();
        const std::size_t need = stride_ * static_cast<std::size_t>(h_);
        if (acc.size() < need) acc.resize(need, 0.f);
        acc_ = acc.data();
        std::vector<std::uint64_t>& marks = touchedCells();
        if (marks.size() < words_ * static_cast<std::size_t>(h_)) marks.resize(words_ * static_cast<std::size_t>(h_), 0);
        touched_ = marks.data();
    }

    // A closed outline (image pixels), winding as it runs.
    void contour(const ThinXY* p, std::size_t count) {
        for (std::size_t k = 0, j = count - 1; k < count; j = k++)
            edge(p[j].x - x0_, p[j].y - y0_, p[k].x - x0_, p[k].y - y0_, 1.f);
    }

    // Blends `colour` (premultiplied) at each pixel's coverage, capped at one,
    // and leaves the cells zero for the next stroke.
    void blend(QImage& image, QRgb colour) {
        // One detach check, not one a row.
        uchar* const pixels = image.bits();
        const qsizetype line = image.bytesPerLine();
        Blender blender(colour);
        auto rowPixels = [&](int row) {
            return reinterpret_cast<QRgb*>(pixels + static_cast<qsizetype>(y0_ + row) * line) + x0_;
        };
        int row = 0;
#if defined(__SSE2__)
        // Rows a few at a time, each in a lane with its own running sum, over
        // the columns between their first and last touched cells: the sums
        // add in the same order as one row alone, and the untouched cells
        // between add zeros. Where few cells of that span were touched the
        // rows go one at a time, between touched cells only.
        auto fourRows = [&](int at) {
            const Touched t = touchedOf(at, 4);
            if (t.last < 0) return;
            if (4 * (t.last - t.first + 1) > denseRatio * t.touched) {
                for (int k = 0; k < 4; ++k) sparseRow(at + k, rowPixels(at + k), blender);
                return;
            }
            clearMarks(at, 4);
            denseRows(at, t.first, t.last, rowPixels, blender);
        };
#if defined(QUARN_THIN_AVX2)
        if (thinAvx2()) {
            // Eight rows in the lanes of a wider vector, the same adds.
            for (; row + 8 <= h_; row += 8) {
                const Touched t = touchedOf(row, 8);
                if (t.last < 0) continue;
                if (8 * (t.last - t.first + 1) > denseRatio * t.touched) {
                    fourRows(row);
                    fourRows(row + 4);
                    continue;
                }
                clearMarks(row, 8);
                QRgb* out[8];
                for (int k = 0; k < 8; ++k) out[k] = rowPixels(row + k);
                denseRowsEight(row, t.first, t.last, out, blender);
            }
        }
#endif
        for (; row + 4 <= h_; row += 4) fourRows(row);
#endif
        for (; row < h_; ++row) sparseRow(row, rowPixels(row), blender);
    }

private:
    // The span of the cells touched in `count` rows from `row`, and how many.
    struct Touched {
        int first, last, touched;
    };
    Touched touchedOf(int row, int count) const {
        Touched t{static_cast<int>(stride_), -1, 0};
        for (int k = 0; k < count; ++k) {
            const std::uint64_t* marks = touched_ + static_cast<std::size_t>(row + k) * words_;
            for (std::size_t word = 0; word < words_; ++word) {
                const std::uint64_t bits = marks[word];
                if (!bits) continue;
                const int at = static_cast<int>(word * 64);
                t.first = std::min(t.first, at + std::countr_zero(bits));
                t.last = std::max(t.last, at + 63 - std::countl_zero(bits));
                t.touched += bitCount(bits);
            }
        }
        return t;
    }
    void clearMarks(int row, int count) {
        std::fill_n(touched_ + static_cast<std::size_t>(row) * words_, words_ * static_cast<std::size_t>(count),
                    std::uint64_t{0});
    }

private:
    // Rows of four lanes go one at a time when their span has more than
    // this many cells for each one touched: the untouched ones cost adds.
    static constexpr int denseRatio = 8;

    // In line: the baseline instruction set has no population count, and
    // the library's call for it costs more than this.
    static int bitCount(std::uint64_t v) {
        v = v - ((v >> 1) & 0x5555555555555555u);
        v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
        v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fu;
        return static_cast<int>((v * 0x0101010101010101u) >> 56);
    }

    // Source-over of one colour at changing coverage; the colour at the last
    // coverage seen is kept, since runs and their edge pixels mostly share it.
    struct Blender {
        explicit Blender(QRgb c) : colour(c), opaque(qAlpha(c) == 255), src(c), keep(255 - qAlpha(c)) {}
        QRgb colour;
        bool opaque;
        unsigned lastAlpha = 255;
        QRgb src;
        unsigned keep;
        void prepare(unsigned a) {
            if (a == lastAlpha) return;
            lastAlpha = a;
            src = a == 255 ? colour : scaled(colour, a);
            keep = 255 - qAlpha(src);
        }
        void pixel(QRgb& out, unsigned a) {
            if (a == 255 && opaque) {
                out = colour;
                return;
            }
            prepare(a);
            out = src + scaled(out, keep);
        }
        void run(QRgb* out, int from, int to, unsigned a) {
            if (a == 255 && opaque) {
                std::fill(out + from, out + to, colour);
                return;
            }
            prepare(a);
            for (int c = from; c < to; ++c) out[c] = src + scaled(out[c], keep);
        }
    };

    // One row, between the cells edges touched: between them its coverage
    // is constant, so runs are filled or skipped whole.
    void sparseRow(int row, QRgb* out, Blender& blender) {
        std::uint64_t* marks = touched_ + static_cast<std::size_t>(row) * words_;
        float* cells = acc_ + static_cast<std::size_t>(row) * stride_;
        float sum = 0;
        unsigned a = 0; // the coverage of `sum` in 1/255
        int pos = 0;    // first pixel not yet blended
        bool any = false;
        for (std::size_t word = 0; word < words_; ++word) {
            std::uint64_t bits = marks[word];
            if (!bits) continue;
            any = true;
            marks[word] = 0;
            while (bits) {
                const int c = static_cast<int>(word * 64) + std::countr_zero(bits);
                bits &= bits - 1;
                if (c >= w_) {
                    cells[c] = 0;
                    continue;
                }
                if (a != 0 && pos < c) blender.run(out, pos, c, a);
                sum += cells[c];
                cells[c] = 0;
                a = coverage(sum);
                if (a != 0) blender.pixel(out[c], a);
                pos = c + 1;
            }
        }
        // Past the last edge only a line clipped at the right still covers.
        if (any && std::abs(sum) > 1e-4f && a != 0 && pos < w_) blender.run(out, pos, w_, a);
    }

    static unsigned coverage(float sum) { return static_cast<unsigned>(std::min(1.f, std::abs(sum)) * 255.f + 0.5f); }

    // A block of lanes' coverages where the row ends inside it: pixels
    // c … c + n - 1 one at a time, up to the row's end.
    void lanePixels(QRgb* out, int c, const std::uint32_t* lane, int n, Blender& blender) const {
        for (int j = 0; j < n && c + j < w_; ++j)
            if (lane[j] != 0) blender.pixel(out[c + j], lane[j]);
    }

    // Past the last edge only a line clipped at the right still covers: each
    // of n rows from column c to its end at its last coverage.
    void runsToEnd(QRgb* const* out, int c, const std::uint32_t* lane, int n, Blender& blender) const {
        for (int k = 0; k < n; ++k)
            if (lane[k] != 0) blender.run(out[k], c, w_, lane[k]);
    }

#if defined(__SSE2__)
    // Each byte of four pixels times its pixel's a / 255, rounded, as scaled().
    static __m128i scaled4(__m128i p, __m128i a) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(0x80);
        const __m128i a16 = _mm_packs_epi32(a, a);
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
        const __m128i a01 = _mm_unpacklo_epi32(pairs, pairs);
        const __m128i a23 = _mm_unpackhi_epi32(pairs, pairs);
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), a01), half);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), a23), half);
        lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
        return _mm_packus_epi16(lo, hi);
    }

    void lanePixels(QRgb* out, int c, __m128i a, Blender& blender) const {
        alignas(16) std::uint32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), a);
        lanePixels(out, c, lane, 4, blender);
    }
    void runsToEnd(QRgb* const* out, int c, __m128i a, Blender& blender) const {
        alignas(16) std::uint32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), a);
        runsToEnd(out, c, lane, 4, blender);
    }

    static __m128i coverage4(__m128 sum) {
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.f), sum);
        const __m128 capped = _mm_min_ps(magnitude, _mm_set1_ps(1.f));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(capped, _mm_set1_ps(255.f)), _mm_set1_ps(0.5f)));
    }

    // Rows row … row + 3 over the columns first … last, four columns at a
    // time, each row's sum in its own lane; their marks are already cleared.
    template <class RowPixels>
    void denseRows(int row, int first, int last, const RowPixels& rowPixels, Blender& blender) {
        float* cells[4];
        QRgb* out[4];
        for (int k = 0; k < 4; ++k) {
            cells[k] = acc_ + static_cast<std::size_t>(row + k) * stride_;
            out[k] = rowPixels(row + k);
        }
        const __m128 zeroes = _mm_setzero_ps();
        const __m128i colour = _mm_set1_epi32(static_cast<int>(blender.colour));
        const __m128i full = _mm_set1_epi32(255);
        __m128 sum = zeroes;
        int c = first & ~3;
        for (; c <= last; c += 4) {
            __m128 r0 = _mm_loadu_ps(cells[0] + c), r1 = _mm_loadu_ps(cells[1] + c);
            __m128 r2 = _mm_loadu_ps(cells[2] + c), r3 = _mm_loadu_ps(cells[3] + c);
            for (int k = 0; k < 4; ++k) _mm_storeu_ps(cells[k] + c, zeroes);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            // Lanes are rows; one add a column, in the column's order.
            sum = _mm_add_ps(sum, r0);
            __m128 a0 = _mm_castsi128_ps(coverage4(sum));
            sum = _mm_add_ps(sum, r1);
            __m128 a1 = _mm_castsi128_ps(coverage4(sum));
            sum = _mm_add_ps(sum, r2);
            __m128 a2 = _mm_castsi128_ps(coverage4(sum));
            sum = _mm_add_ps(sum, r3);
            __m128 a3 = _mm_castsi128_ps(coverage4(sum));
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            const __m128i alphas[4] = {_mm_castps_si128(a0), _mm_castps_si128(a1), _mm_castps_si128(a2),
                                       _mm_castps_si128(a3)};
            for (int k = 0; k < 4; ++k) {
                const __m128i a = alphas[k];
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xffff) continue;
                if (c + 4 <= w_) {
                    // scaled() at 255 is the colour itself and leaves nothing
                    // of the pixel, and at 0 leaves the pixel as it was.
                    const __m128i src = scaled4(colour, a);
                    const __m128i keep = _mm_sub_epi32(full, _mm_srli_epi32(src, 24));
                    auto* at = reinterpret_cast<__m128i*>(out[k] + c);
                    _mm_storeu_si128(at, _mm_add_epi32(src, scaled4(_mm_loadu_si128(at), keep)));
                } else {
                    lanePixels(out[k], c, a, blender);
                }
            }
        }
        if (c < w_) runsToEnd(out, c, coverage4(sum), blender);
    }
#endif

#if defined(QUARN_THIN_AVX2)
    // Eight rows in eight lanes, as denseRows: rows row … row + 7 over the
    // columns first … last, eight columns at a time, the pixels blended
    // eight at a time with scaled()'s rounding in 16-bit lanes.
    QUARN_THIN_AVX2 void denseRowsEight(int row, int first, int last, QRgb* const* out, Blender& blender) {
        float* cells[8];
        for (int k = 0; k < 8; ++k) cells[k] = acc_ + static_cast<std::size_t>(row + k) * stride_;
        const __m256 zeroes = _mm256_setzero_ps();
        const __m256i zero = _mm256_setzero_si256();
        const __m256i full = _mm256_set1_epi32(255);
        // Each pixel's coverage (the low byte of its lane) repeated over the
        // four 16-bit lanes of its bytes, for the low and high two pixels of
        // each half.
        const __m256i low = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1, 0, -1,
                                             0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
        const __m256i high = _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1, 8, -1, 8, -1, 8,
                                              -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
        const __m256i colour16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(blender.colour)), zero);
        __m256 sum = zeroes;
        int c = first & ~7;
        for (; c <= last; c += 8) {
            __m256 v[8];
            for (int k = 0; k < 8; ++k) {
                v[k] = _mm256_loadu_ps(cells[k] + c);
                _mm256_storeu_ps(cells[k] + c, zeroes);
            }
            transposeEight(v);
            // Lanes are rows; one add a column, in the column's order.
            for (int j = 0; j < 8; ++j) {
                sum = _mm256_add_ps(sum, v[j]);
                v[j] = _mm256_castsi256_ps(coverage8(sum));
            }
            transposeEight(v);
            for (int k = 0; k < 8; ++k) {
                const __m256i a = _mm256_castps_si256(v[k]);
                if (_mm256_testz_si256(a, a)) continue;
                if (c + 8 <= w_) {
                    // scaled() at 255 is the colour itself and leaves nothing
                    // of the pixel, and at 0 leaves the pixel as it was.
                    const __m256i src = _mm256_packus_epi16(scaled16(colour16, _mm256_shuffle_epi8(a, low)),
                                                            scaled16(colour16, _mm256_shuffle_epi8(a, high)));
                    const __m256i keep = _mm256_sub_epi32(full, _mm256_srli_epi32(src, 24));
                    auto* at = reinterpret_cast<__m256i*>(out[k] + c);
                    const __m256i pixels = _mm256_loadu_si256(at);
                    const __m256i kept =
                        _mm256_packus_epi16(scaled16(_mm256_unpacklo_epi8(pixels, zero), _mm256_shuffle_epi8(keep, low)),
                                            scaled16(_mm256_unpackhi_epi8(pixels, zero), _mm256_shuffle_epi8(keep, high)));
                    _mm256_storeu_si256(at, _mm256_add_epi32(src, kept));
                } else {
                    lanePixels(out[k], c, a, blender);
                }
            }
        }
        if (c < w_) runsToEnd(out, c, coverage8(sum), blender);
    }

    // Each 16-bit lane of p times its lane of a / 255, rounded, as scaled().
    QUARN_THIN_AVX2 static __m256i scaled16(__m256i p, __m256i a) {
        const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(p, a), _mm256_set1_epi16(0x80));
        return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    }

    QUARN_THIN_AVX2 static __m256i coverage8(__m256 sum) {
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.f), sum);
        const __m256 capped = _mm256_min_ps(magnitude, _mm256_set1_ps(1.f));
        return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(capped, _mm256_set1_ps(255.f)), _mm256_set1_ps(0.5f)));
    }

    // Rows of eight lanes to columns and back.
    QUARN_THIN_AVX2 void lanePixels(QRgb* out, int c, __m256i a, Blender& blender) const {
        alignas(32) std::uint32_t lane[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), a);
        lanePixels(out, c, lane, 8, blender);
    }
    QUARN_THIN_AVX2 void runsToEnd(QRgb* const* out, int c, __m256i a, Blender& blender) const {
        alignas(32) std::uint32_t lane[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), a);
        runsToEnd(out, c, lane, 8, blender);
    }

    QUARN_THIN_AVX2 static void transposeEight(__m256* v) {
        __m256 t[8], u[8];
        for (int k = 0; k < 8; k += 2) {
            t[k] = _mm256_unpacklo_ps(v[k], v[k + 1]);
            t[k + 1] = _mm256_unpackhi_ps(v[k], v[k + 1]);
        }
        for (int k = 0; k < 8; k += 4) {
            u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
            u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xee);
            u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
            u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xee);
        }
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
            v[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
        }
    }
#endif

    static std::vector<float>& cells() {
        thread_local std::vector<float> acc;
        return acc;
    }
    static std::vector<std::uint64_t>& touchedCells() {
        thread_local std::vector<std::uint64_t> marks;
        return marks;
    }

    // Each byte of p times a / 255, rounded.
    static QRgb scaled(QRgb p, unsigned a) {
        std::uint32_t rb = (p & 0xff00ffu) * a + 0x800080u;
        rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
        std::uint32_t ag = ((p >> 8) & 0xff00ffu) * a + 0x800080u;
        ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
        return rb | ag;
    }

    // Box coordinates from here on.
    void edge(double ax, double ay, double bx, double by, float sign) {
        if (ay == by) return;
        // Most edges lie inside the box: nothing to clip.
        if (ax >= 0 && bx >= 0 && ax <= w_ && bx <= w_ && ay >= 0 && by >= 0 && ay <= h_ && by <= h_) {
            if (ay < by) accumulate(ax, ay, bx, by, sign);
            else accumulate(bx, by, ax, ay, -sign);
            return;
        }
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
            sign = -sign;
        }
        if (by <= 0 || ay >= h_) return;
        const double slope = (bx - ax) / (by - ay);
        if (ay < 0) {
            ax += slope * -ay;
            ay = 0;
        }
        if (by > h_) {
            bx -= slope * (by - h_);
            by = h_;
        }
        if ((ax < 0) != (bx < 0) && ax != bx) {
            const double yc = ay + (by - ay) * (0 - ax) / (bx - ax);
            clippedRight(ax, ay, 0, yc, sign);
            clippedRight(0, yc, bx, by, sign);
        } else {
            clippedRight(ax, ay, bx, by, sign);
        }
    }

    void clippedRight(double ax, double ay, double bx, double by, float sign) {
        const double w = w_;
        if ((ax > w) != (bx > w) && ax != bx) {
            const double yc = ay + (by - ay) * (w - ax) / (bx - ax);
            if (ax < bx) accumulate(ax, ay, w, yc, sign);
            else accumulate(w, yc, bx, by, sign);
            return;
        }
        if (ax >= w && bx >= w) return;
        accumulate(std::max(0.0, ax), ay, std::max(0.0, bx), by, sign);
    }

    // Sets the bits of cells first … last (inclusive) of a row's marks.
    static void markRange(std::uint64_t* marks, int first, int last) {
        const int w0 = first >> 6, w1 = last >> 6;
        const std::uint64_t head = ~std::uint64_t{0} << (first & 63);
        const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (last & 63));
        if (w0 == w1) {
            marks[w0] |= head & tail;
            return;
        }
        marks[w0] |= head;
        for (int k = w0 + 1; k < w1; ++k) marks[k] = ~std::uint64_t{0};
        marks[w1] |= tail;
    }

    // Sets the bits of cells c … c + 2.
    static void markThree(std::uint64_t* marks, int c) {
        const int bit = c & 63;
        marks[c >> 6] |= std::uint64_t{7} << bit;
        if (bit >= 62) marks[(c >> 6) + 1] |= std::uint64_t{7} >> (64 - bit);
    }

    // An edge inside the box, ay < by, 0 <= x <= w. The first row starts at
    // ay and the last ends at by; the rows between are whole, so their
    // height is one and the edge moves by the slope itself.
    void accumulate(double ax, double ay, double bx, double by, float sign) {
        if (!(by > ay)) return;
        const double slope = (bx - ax) / (by - ay);
        const int firstRow = static_cast<int>(ay);
        // ceil(by) - 1 without the library call: by is at most the box height.
        const int byWhole = static_cast<int>(by);
        const int lastRow = std::min(h_ - 1, by == byWhole ? byWhole - 1 : byWhole);
        if (firstRow > lastRow) return;
        float* cells = acc_ + static_cast<std::size_t>(firstRow) * stride_;
        std::uint64_t* marks = touched_ + static_cast<std::size_t>(firstRow) * words_;
        if (firstRow == lastRow) {
            const double dy = by - ay;
            span(cells, marks, ax, ax + slope * dy, static_cast<float>(dy) * sign);
            return;
        }
        double dy = (firstRow + 1) - ay;
        double x = ax + slope * dy;
        span(cells, marks, ax, x, static_cast<float>(dy) * sign);
        for (int row = firstRow + 1; row < lastRow; ++row) {
            cells += stride_;
            marks += words_;
            const double xn = x + slope;
            span(cells, marks, x, xn, sign);
            x = xn;
        }
        dy = by - lastRow;
        span(cells + stride_, marks + words_, x, x + slope * dy, static_cast<float>(dy) * sign);
    }

    // One row's part of an edge, from x to xn across it; d is the part's
    // height times the edge's sign.
    static void span(float* cells, std::uint64_t* marks, double x, double xn, float d) {
        const double lo = std::min(x, xn);
        const double hi = std::max(x, xn);
        int c = static_cast<int>(lo);
        // F(X): the strip's area left of X and right of the edge, per unit
        // of height; a cell's share is F(c + 1) - F(c). X = c lies at or
        // left of lo but for rounding, and X = c + 1 right of it.
        const double span = hi - lo;
        const double inv = span > 1e-12 ? 1 / span : 0;
        const double next = c + 1;
        if (hi <= next + 1) {
            // One cell or two, both worked out and one picked without a
            // branch (which way a row goes is hard to foresee). Within one
            // cell: the part right of the edge's mean x, the rest to the
            // next, and a zero to the third, which no coverage sees.
            const float right = static_cast<float>(next - 0.5 * (lo + hi));
            const double fc = c <= lo ? 0.0 : 0.5 * (c - lo) * (c - lo) * inv;
            const double fn = 0.5 * (next - lo) * (next - lo) * inv;
            const double first = fn - fc;
            const double second = (0.5 * span + ((next + 1) - hi)) - fn;
            const bool one = hi <= next;
            cells[c] += one ? d * right : d * static_cast<float>(first);
            cells[c + 1] += one ? d * (1 - right) : d * static_cast<float>(second - first);
            cells[c + 2] += one ? 0.f : d * static_cast<float>(1 - second);
            markThree(marks, c);
            return;
        }
        const int first = c;
        double fc = c <= lo ? 0.0 : 0.5 * (c - lo) * (c - lo) * inv;
        double before = 0;
        double X = c + 1;
        for (; X < hi; ++c, X += 1) {
            const double fn = 0.5 * (X - lo) * (X - lo) * inv;
            const double share = fn - fc;
            cells[c] += d * static_cast<float>(share - before);
            before = share;
            fc = fn;
        }
        const double share = (0.5 * span + (X - hi)) - fc;
        cells[c] += d * static_cast<float>(share - before);
        cells[c + 1] += d * static_cast<float>(1 - share);
        markRange(marks, first, c + 1);
    }

    int x0_, y0_, w_, h_;
    std::size_t stride_ = 0;
    std::size_t words_ = 0;
    float* acc_ = nullptr;
    std::uint64_t* touched_ = nullptr; // a bit per cell an edge wrote

};

ThinXY thinAdd(ThinXY a, ThinXY b) { return {a.x + b.x, a.y + b.y}; }
ThinXY thinScaled(ThinXY a, double s) { return {a.x * s, a.y * s}; }
ThinXY thinRotated(ThinXY v, double c, double s) { return {v.x * c - v.y * s, v.x * s + v.y * c}; }

// A round cap's arc after `from` (exclusive) round `centre`, turning by pi
// (positive from x towards y) in steps of 30 degrees, which keep the chords
// within 0.035 pixels of a two-pixel line's arc.
ThinXY* thinCapArc(ThinXY* out, ThinXY centre, ThinXY from, double turn) {
    constexpr int steps = 6;
    static const double c = std::cos(std::numbers::pi / steps), s = std::sin(std::numbers::pi / steps);
    ThinXY v = from;
    for (int k = 0; k < steps; ++k) {
        v = thinRotated(v, c, turn > 0 ? s : -s);
        *out++ = thinAdd(centre, v);
    }
    return out;
}

// How the line turns at a corner, going from direction d1 to d2 (unit
// vectors), worked out once for both sides: the other side, going back,
// turns by the opposite cross product and the same dot product.
struct ThinTurn {
    double cross = 0, dot = 0;
    double inverse = 0; // 1 / (1 + dot), where the mitre's tip is used
    bool straight = false;
    bool tip = false; // a mitre within its limit
};

ThinTurn thinTurn(ThinXY d1, ThinXY d2, double h, const ThinStroke::Pen& pen) {
    ThinTurn t;
    t.cross = d1.x * d2.y - d1.y * d2.x;
    t.dot = d1.x * d2.x + d1.y * d2.y;
    t.straight = std::abs(t.cross) < 1e-12 && t.dot > 0;
    if (pen.join == ThinStroke::Join::miter && !t.straight) {
        const double denominator = 1 + t.dot;
        const double limit = pen.miterLimit * pen.width;
        if (denominator > 1e-9 && 2 * h * h / denominator <= limit * limit) {
            t.tip = true;
            t.inverse = 1 / denominator;
        }
    }
    return t;
}

// One side of the outline at corner p, from a (the side of the segment in)
// to b (the segment out), turning by `cross`. On the outer side the join's
// edge (mitre or bevel); on the inner side the outline runs in to p and out
// again, so the two segments' ends overlap as two separate pieces would: the
// outline's winding is the sum of the segments' and joins' own, as in a
// stroker's. Returns the end of what it wrote.
ThinXY* thinCorner(ThinXY* out, ThinXY p, ThinXY a, ThinXY b, double cross, const ThinTurn& t) {
    if (cross <= 0 && t.tip) {
        // The mitre's tip, h / cos(turn / 2) from p, lies on both sides'
        // lines: it alone stands for a, the tip and b.
        *out++ = thinAdd(p, thinScaled(ThinXY{a.x + b.x - 2 * p.x, a.y + b.y - 2 * p.y}, t.inverse));
        return out;
    }
    *out++ = a;
    if (t.straight) return out; // straight on: a and b coincide
    if (cross > 0) *out++ = p;  // turning left: this side is inside the turn
    *out++ = b;
    return out;
}

// The sides of a segment of direction d at point p: its direction times h is
// `o`, left of it p + (-o.y, o.x), right of it p + (o.y, -o.x).
ThinXY thinLeft(ThinXY p, ThinXY o) { return {p.x - o.y, p.y + o.x}; }
ThinXY thinRight(ThinXY p, ThinXY o) { return {p.x + o.y, p.y - o.x}; }

} // namespace

bool ThinStroke::stroke(QImage& image, const QPointF* input, std::size_t count, bool closed, const Pen& pen) {
    thread_local std::vector<ThinXY> points;
    points.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const ThinXY p{input[i].x(), input[i].y()};
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        if (!points.empty()) {
            const double dx = p.x - points.back().x, dy = p.y - points.back().y;
            if (dx * dx + dy * dy <= thinSamePoint2) continue;
        }
        points.push_back(p);
    }
    if (closed && points.size() > 1) {
        const double dx = points.front().x - points.back().x, dy = points.front().y - points.back().y;
        if (dx * dx + dy * dy <= thinSamePoint2) points.pop_back();
    }
    const std::size_t n = points.size();
    if (n < 2) return false;
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.isNull()) return false;

    const double h = pen.width / 2;
    const double reach = (pen.join == Join::miter ? std::max(pen.miterLimit * pen.width, 1.5 * h) : 1.5 * h) + 1;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const ThinXY& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const int left = static_cast<int>(std::max(0.0, std::floor(minX - reach)));
    const int top = static_cast<int>(std::max(0.0, std::floor(minY - reach)));
    const int right = static_cast<int>(std::min<double>(image.width(), std::ceil(maxX + reach)));
    const int bottom = static_cast<int>(std::min<double>(image.height(), std::ceil(maxY + reach)));
    if (left >= right || top >= bottom) return true;
    // The cells live on per thread: a stroke over a huge picture stays with
    // QPainter rather than keep tens of megabytes for good. Tiles never get here.
    if (static_cast<std::int64_t>(right - left) * (bottom - top) > maxCells) return false;
    ThinCoverage coverage(left, top, right - left, bottom - top);

    // A corner whose point and both neighbours lie wholly above, below or
    // right of the box is left out: every outline edge between vertices on
    // that side is dropped by the clipping, and so is the one edge that
    // replaces a run of them, so the cells get the same sums in the same
    // order. A toolpath line crossing many tiles builds only its corners
    // near each. The left side is kept: its edges still count as winding.
    thread_local std::vector<std::uint8_t> side, skip;
    side.resize(n);
    bool anyAway = false;
    for (std::size_t i = 0; i < n; ++i) {
        const ThinXY& p = points[i];
        side[i] = p.y + reach <= top ? 1 : p.y - reach >= bottom ? 2 : p.x - reach >= right ? 3 : 0;
        anyAway = anyAway || side[i] != 0;
    }
    skip.assign(n, 0);
    if (anyAway)
        for (std::size_t i = 0; i < n; ++i) {
            if (!closed && (i == 0 || i + 1 == n)) continue; // caps stay
            const std::uint8_t s = side[i];
            skip[i] = s != 0 && side[(i + n - 1) % n] == s && side[(i + 1) % n] == s;
        }

    thread_local std::vector<ThinXY> directions, offsets, outline;
    thread_local std::vector<ThinTurn> turns;
    const std::size_t segments = closed ? n : n - 1;
    directions.resize(segments);
    offsets.resize(segments);
    for (std::size_t i = 0; i < segments; ++i) {
        // Segment i meets corners i and i + 1.
        if (skip[i] && skip[(i + 1) % n]) continue;
        const ThinXY& a = points[i];
        const ThinXY& b = points[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        directions[i] = {dx / length, dy / length};
        offsets[i] = {directions[i].x * h, directions[i].y * h};
    }
    turns.resize(n);
    for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
        if (!skip[i]) turns[i] = thinTurn(directions[(i + n - 1) % n], directions[i], h, pen);
    // At most three points a corner and a side, and the caps.
    if (outline.size() < 6 * n + 16) outline.resize(6 * n + 16);
    ThinXY* const begin = outline.data();
    auto contour = [&](const ThinXY* end) {
        if (end != begin) coverage.contour(begin, static_cast<std::size_t>(end - begin));
    };
    // The left side forward and the right side back: one outline round an
    // open line with its caps, two opposite loops round a closed one.
    ThinXY* out = begin;
    if (closed) {
        for (std::size_t i = 0; i < n; ++i) {
            if (skip[i]) continue;
            const std::size_t before = (i + n - 1) % n;
            out = thinCorner(out, points[i], thinLeft(points[i], offsets[before]), thinLeft(points[i], offsets[i]),
                             turns[i].cross, turns[i]);
        }
        contour(out);
        out = begin;
        for (std::size_t k = n; k-- > 0;) {
            if (skip[k]) continue;
            const std::size_t before = (k + n - 1) % n;
            out = thinCorner(out, points[k], thinRight(points[k], offsets[k]), thinRight(points[k], offsets[before]),
                             -turns[k].cross, turns[k]);
        }
        contour(out);
    } else {
        const ThinXY first = directions.front(), last = directions.back();
        const double extend = pen.cap == Cap::square ? h : 0;
        const ThinXY start = thinAdd(points[0], thinScaled(first, -extend));
        const ThinXY end = thinAdd(points[n - 1], thinScaled(last, extend));
        *out++ = {start.x - first.y * h, start.y + first.x * h};
        for (std::size_t i = 1; i + 1 < n; ++i)
            if (!skip[i])
                out = thinCorner(out, points[i], thinLeft(points[i], offsets[i - 1]), thinLeft(points[i], offsets[i]),
                                 turns[i].cross, turns[i]);
        *out++ = {end.x - last.y * h, end.y + last.x * h};
        if (pen.cap == Cap::round) out = thinCapArc(out, end, {-last.y * h, last.x * h}, -1);
        else *out++ = {end.x + last.y * h, end.y - last.x * h};
        for (std::size_t i = n - 1; i-- > 1;)
            if (!skip[i])
                out = thinCorner(out, points[i], thinRight(points[i], offsets[i]), thinRight(points[i], offsets[i - 1]),
                                 -turns[i].cross, turns[i]);
        *out++ = {start.x + first.y * h, start.y - first.x * h};
        if (pen.cap == Cap::round) {
            out = thinCapArc(out, start, {first.y * h, -first.x * h}, -1);
            --out; // the arc ends where the outline began
        }
        contour(out);
    }
    coverage.blend(image, pen.premultiplied);
    return true;
}

void ThinStroke::setEnabled(bool on) { thinEnabled = on; }

bool ThinStroke::stroke(QPainter& painter, const QPolygonF& points, bool closed, const QPen& pen) {
    return stroke(painter, points.constData(), static_cast<std::size_t>(points.size()), closed, pen);
}

bool ThinStroke::stroke(QPainter& painter, const QPointF* in, std::size_t count, bool closed, const QPen& qpen) {
    if (!thinEnabled.load(std::memory_order_relaxed)) return false;
    if (qpen.style() != Qt::SolidLine || !qpen.isCosmetic() || qpen.brush().style() != Qt::SolidPattern) return false;
    const double width = qpen.widthF();
    if (!(width >= minWidth && width <= maxWidth)) return false;
    if (painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        !painter.testRenderHint(QPainter::Antialiasing))
        return false;
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return false;
    auto& image = *static_cast<QImage*>(device);
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.devicePixelRatio() != 1 || !image.isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() == QTransform::TxProject) return false;
    Pen pen;
    pen.width = width;
    pen.premultiplied = qPremultiply(qpen.color().rgba());
    pen.miterLimit = qpen.miterLimit();
    switch (qpen.joinStyle()) {
    case Qt::MiterJoin: pen.join = Join::miter; break;
    case Qt::BevelJoin: pen.join = Join::bevel; break;
    default: return false;
    }
    switch (qpen.capStyle()) {
    case Qt::FlatCap: pen.cap = Cap::flat; break;
    case Qt::SquareCap: pen.cap = Cap::square; break;
    case Qt::RoundCap: pen.cap = Cap::round; break;
    default: return false;
    }
    thread_local std::vector<QPointF> mappedPoints;
    mappedPoints.resize(count);
    // The affine map by hand: a call a point and the thread-local lookup after
    // it cost more than the arithmetic.
    QPointF* mapped = mappedPoints.data();
    const double m11 = transform.m11(), m12 = transform.m12(), m21 = transform.m21(), m22 = transform.m22();
    const double dx = transform.dx(), dy = transform.dy();
    for (std::size_t i = 0; i < count; ++i)
        mapped[i] = QPointF(m11 * in[i].x() + m21 * in[i].y() + dx, m12 * in[i].x() + m22 * in[i].y() + dy);
    return stroke(image, mapped, mappedPoints.size(), closed, pen);
}

} // namespace quarn
