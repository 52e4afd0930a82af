#include "QuarnCore/Simulation/ProfileDisc.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUARN_DISC_AVX2 1
#endif

namespace quarn {

namespace {

// The node's level and the lowered height, one operation at a time in the
// order the vector kernel takes them.
inline void lowerNode(const DiscProfile& p, float z, float sh, float dy2, float x, int i, float* row) {
    const float dx = static_cast<float>(i) - x;
    const float d2 = dx * dx + dy2;
    const float bucket = std::min(d2 * p.perSquare, static_cast<float>(p.lastBucket));
    if (z + p.below[static_cast<int>(bucket)] >= row[i]) return;
    const float dist = std::sqrt(d2) - sh;
    const float d = dist > 0 ? dist : 0.0f;
    const float u = p.perCell * d;
    const int k = static_cast<int>(u);
    float offset;
    if (k >= p.count - 1) {
        offset = p.offsets[p.count - 1];
    } else {
        const float lo = p.offsets[k];
        const float step = p.offsets[k + 1] - lo;
        const float rise = step * (u - static_cast<float>(k));
        offset = lo + rise;
    }
    const float raised = z + offset;
    const float level = raised < p.bottom ? p.bottom : raised;
    row[i] = level < row[i] ? level : row[i];
}

// The columns of row k under the disc, clamped to the grid, and the row's
// squared distance from the centre; false when the disc misses the row.
struct DiscRow {
    int c0, c1;
    float dy2;
};
inline bool discRow(const DiscSample& s, int nx, int k, DiscRow& out) {
    const DiscSpan sp = discSpan(s.x, s.y, s.r, k);
    if (sp.first > sp.last) return false;
    out.c0 = clampedIndex(sp.first, 0, nx);
    out.c1 = clampedIndex(sp.last, -1, nx - 1);
    const float dy = static_cast<float>(k) - s.y;
    out.dy2 = dy * dy;
    return out.c0 <= out.c1;
}

void lowerDiscPortable(const DiscProfile& p, const DiscSample& s, float* heights, int nx, int firstRow,
                       int lastRow) {
    DiscRow r;
    for (int k = firstRow; k <= lastRow; ++k) {
        if (!discRow(s, nx, k, r)) continue;
        float* row = heights + static_cast<std::ptrdiff_t>(k) * nx;
        for (int i = r.c0; i <= r.c1; ++i) lowerNode(p, s.z, s.shift, r.dy2, s.x, i, row);
    }
}

#if QUARN_DISC_AVX2
// The lowest level the sample can leave on columns [first, last] of a row
// dy2 away (squared): the bound of their node nearest the centre, since the
// bound only rises outward.
inline float blockFloor(const DiscProfile& p, const DiscSample& s, float dy2, int first, int last) {
    const float a = static_cast<float>(first), b = static_cast<float>(last);
    const float nearDx = s.x <= a ? a - s.x : s.x >= b ? b - s.x : 0.0f;
    const float nearD2 = nearDx * nearDx + dy2;
    const float bucket = std::min(nearD2 * p.perSquare, static_cast<float>(p.lastBucket));
    return s.z + p.below[static_cast<int>(bucket)];
}

// The sample's terms as the eight-wide kernel holds them.
struct DiscLanes {
    __m256 vx, vz, vsh, perCell, bottom, zero, lastOffset;
    __m256i beforeLast, lanes;
};

// Nodes i..i + 7 of a row, of which those in `active` are read and written
// (all of them when `full`).
__attribute__((target("avx2"))) inline void lowerBlockAvx2(const DiscProfile& p, const DiscSample& s,
                                                            const DiscLanes& v, const DiscRow& r, __m256 vdy2,
                                                            float* row, int i, __m256i active, bool full) {
    const auto& [vx, vz, vsh, perCell, bottom, zero, lastOffset, beforeLast, lanes] = v;
    const __m256 h = full ? _mm256_loadu_ps(row + i) : _mm256_maskload_ps(row + i, active);
    if (p.boundRises) {
        // When even the block's nearest node cannot be lowered, none can.
        const int last = full ? i + 7 : r.c1;
        const __m256 floor = _mm256_set1_ps(blockFloor(p, s, r.dy2, i, last));
        const int ge = _mm256_movemask_ps(_mm256_cmp_ps(floor, h, _CMP_GE_OQ));
        if ((ge | ~_mm256_movemask_ps(_mm256_castsi256_ps(active))) == -1) return;
    }
    const __m256 dx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), lanes)), vx);
    const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), vdy2);
    const __m256 d = _mm256_max_ps(_mm256_sub_ps(_mm256_sqrt_ps(d2), vsh), zero);
    const __m256 u = _mm256_mul_ps(perCell, d);
    const __m256i at = _mm256_cvttps_epi32(u);
    const __m256i atEnd = _mm256_cmpgt_epi32(at, beforeLast);
    const __m256i inside = _mm256_min_epi32(at, beforeLast);
    __m256 lo, step;
    if (p.steps) {
        // Each entry and its rise in one 64-bit load, four lanes a gather.
        const __m256i low4 = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(p.steps),
                                                    _mm256_castsi256_si128(inside), 8);
        const __m256i high4 = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(p.steps),
                                                     _mm256_extracti128_si256(inside, 1), 8);
        // Lanes 0-3 and 4-7 as (entry, rise) pairs: split them and put them back in order.
        const __m256 a = _mm256_castsi256_ps(low4), b = _mm256_castsi256_ps(high4);
        const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
        lo = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), order);
        step = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), order);
    } else {
        lo = _mm256_i32gather_ps(p.offsets, inside, 4);
        const __m256 hi = _mm256_i32gather_ps(p.offsets + 1, inside, 4);
        step = _mm256_sub_ps(hi, lo);
    }
    const __m256 rise = _mm256_mul_ps(step, _mm256_sub_ps(u, _mm256_cvtepi32_ps(inside)));
    const __m256 offset = _mm256_blendv_ps(_mm256_add_ps(lo, rise), lastOffset, _mm256_castsi256_ps(atEnd));
    const __m256 raised = _mm256_add_ps(vz, offset);
    const __m256 level = _mm256_max_ps(bottom, raised); // bottom when raised < bottom
    // Where the scalar bound would pass a node over, its level is not
    // below the height, so the minimum leaves it as it is.
    const __m256 lowered = _mm256_min_ps(level, h); // level when level < h
    if (full)
        _mm256_storeu_ps(row + i, lowered);
    else
        _mm256_maskstore_ps(row + i, active, lowered);
}

// Eight nodes at a time. Every step is the portable one's, lane by lane: the
// same single-precision operations in the same order (no fused multiply-add),
// min and max with their operands placed so ties and signs of zero come out
// as the scalar comparisons give them.
__attribute__((target("avx2"))) void lowerDiscAvx2(const DiscProfile& p, const DiscSample& s, float* heights,
                                                    int nx, int firstRow, int lastRow) {
    // count ≤ 8193 entries, so indices fit 32 bits.
    const DiscLanes v{_mm256_set1_ps(s.x),
                      _mm256_set1_ps(s.z),
                      _mm256_set1_ps(s.shift),
                      _mm256_set1_ps(p.perCell),
                      _mm256_set1_ps(p.bottom),
                      _mm256_setzero_ps(),
                      _mm256_set1_ps(p.offsets[p.count - 1]),
                      _mm256_set1_epi32(static_cast<int>(p.count - 2)),
                      _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)};
    DiscRow r;
    for (int k = firstRow; k <= lastRow; ++k) {
        if (!discRow(s, nx, k, r)) continue;
        float* row = heights + static_cast<std::ptrdiff_t>(k) * nx;
        const __m256 vdy2 = _mm256_set1_ps(r.dy2);
        const __m256i all = _mm256_set1_epi32(-1);
        int i = r.c0;
        for (; i + 7 <= r.c1; i += 8) lowerBlockAvx2(p, s, v, r, vdy2, row, i, all, true);
        if (i <= r.c1) {
            // The last one to seven nodes: a block that ends at the span's end
            // (lowering a node twice to one level changes nothing), or, for a
            // span under eight nodes, one read and written through a mask.
            if (r.c1 - 7 >= r.c0)
                lowerBlockAvx2(p, s, v, r, vdy2, row, r.c1 - 7, all, true);
            else
                lowerBlockAvx2(p, s, v, r, vdy2, row, i, _mm256_cmpgt_epi32(_mm256_set1_epi32(r.c1 + 1 - i), v.lanes),
                               false);
        }
    }
}

// GCC 12's AVX-512 headers start masked intrinsics from an "undefined"
// vector that its own uninitialised-use check then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen nodes at a time, the same steps as the eight-wide kernel lane by
// lane; a row's last, shorter block is read and written through a mask.
__attribute__((target("avx512f"))) void lowerDiscAvx512(const DiscProfile& p, const DiscSample& s, float* heights,
                                                         int nx, int firstRow, int lastRow) {
    const __m512 vx = _mm512_set1_ps(s.x);
    const __m512 vz = _mm512_set1_ps(s.z);
    const __m512 vsh = _mm512_set1_ps(s.shift);
    const __m512 perCell = _mm512_set1_ps(p.perCell);
    const __m512 bottom = _mm512_set1_ps(p.bottom);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 lastOffset = _mm512_set1_ps(p.offsets[p.count - 1]);
    const __m512i beforeLast = _mm512_set1_epi32(static_cast<int>(p.count - 2));
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    DiscRow r;
    for (int k = firstRow; k <= lastRow; ++k) {
        if (!discRow(s, nx, k, r)) continue;
        float* row = heights + static_cast<std::ptrdiff_t>(k) * nx;
        const __m512 vdy2 = _mm512_set1_ps(r.dy2);
        for (int i = r.c0; i <= r.c1; i += 16) {
            const int last = std::min(i + 15, r.c1);
            const int n = last - i + 1;
            const __mmask16 active = n >= 16 ? __mmask16(0xffff) : static_cast<__mmask16>((1u << n) - 1);
            const __m512 h = _mm512_maskz_loadu_ps(active, row + i);
            if (p.boundRises) {
                // When even the block's nearest node cannot be lowered, none can.
                const __m512 floor = _mm512_set1_ps(blockFloor(p, s, r.dy2, i, last));
                if (_mm512_mask_cmp_ps_mask(active, floor, h, _CMP_GE_OQ) == active) continue;
            }
            const __m512 dx = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(i), lanes)), vx);
            const __m512 d2 = _mm512_add_ps(_mm512_mul_ps(dx, dx), vdy2);
            const __m512 d = _mm512_max_ps(_mm512_sub_ps(_mm512_sqrt_ps(d2), vsh), zero);
            const __m512 u = _mm512_mul_ps(perCell, d);
            const __m512i at = _mm512_cvttps_epi32(u);
            const __mmask16 atEnd = _mm512_cmpgt_epi32_mask(at, beforeLast);
            const __m512i inside = _mm512_min_epi32(at, beforeLast);
            // Each entry and its rise come in one 64-bit load, eight lanes a gather.
            const __m512i low8 = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), static_cast<__mmask8>(active),
                                                             _mm512_castsi512_si256(inside), p.steps, 8);
            const __m512i high8 =
                _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), static_cast<__mmask8>(active >> 8),
                                            _mm512_extracti64x4_epi64(inside, 1), p.steps, 8);
            const __m512 lo = _mm512_permutex2var_ps(_mm512_castsi512_ps(low8), evens, _mm512_castsi512_ps(high8));
            const __m512 step = _mm512_permutex2var_ps(_mm512_castsi512_ps(low8), odds, _mm512_castsi512_ps(high8));
            const __m512 rise = _mm512_mul_ps(step, _mm512_sub_ps(u, _mm512_cvtepi32_ps(inside)));
            const __m512 offset = _mm512_mask_blend_ps(atEnd, _mm512_add_ps(lo, rise), lastOffset);
            const __m512 raised = _mm512_add_ps(vz, offset);
            const __m512 level = _mm512_max_ps(bottom, raised); // bottom when raised < bottom
            _mm512_mask_storeu_ps(row + i, active, _mm512_min_ps(level, h)); // level when level < h
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

} // namespace

std::vector<float> discSteps(const float* offsets, std::int64_t count) {
    std::vector<float> steps(static_cast<std::size_t>(std::max<std::int64_t>(count - 1, 0)) * 2);
    for (std::int64_t k = 0; k + 1 < count; ++k) {
        steps[2 * k] = offsets[k];
        steps[2 * k + 1] = offsets[k + 1] - offsets[k];
    }
    return steps;
}

bool discKernelRuns(DiscKernel kernel) {
    switch (kernel) {
    case DiscKernel::portable: return true;
    case DiscKernel::avx2:
#if QUARN_DISC_AVX2
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case DiscKernel::avx512:
#if QUARN_DISC_AVX2
        return __builtin_cpu_supports("avx512f");
#else
        return false;
#endif
    }
    return false;
}

DiscKernel fastestDiscKernel() {
    static const DiscKernel best = discKernelRuns(DiscKernel::avx512) ? DiscKernel::avx512
                                   : discKernelRuns(DiscKernel::avx2) ? DiscKernel::avx2
                                                                      : DiscKernel::portable;
    return best;
}

void lowerDisc(DiscKernel kernel, const DiscProfile& profile, const DiscSample& s, float* heights, int nx,
               int firstRow, int lastRow) {
#if QUARN_DISC_AVX2
    if (kernel == DiscKernel::avx512 && profile.steps)
        return lowerDiscAvx512(profile, s, heights, nx, firstRow, lastRow);
    if (kernel != DiscKernel::portable) return lowerDiscAvx2(profile, s, heights, nx, firstRow, lastRow);
    if (kernel == DiscKernel::avx2) return lowerDiscAvx2(profile, s, heights, nx, firstRow, lastRow);
#endif
    lowerDiscPortable(profile, s, heights, nx, firstRow, lastRow);
}

} // namespace quarn
