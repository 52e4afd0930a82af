#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "QuarnCore/Geometry/ContourBuilder.h"
#include "QuarnCore/Geometry/DistanceField.h"

namespace quarn {

namespace {

// std::popcount is a library call on the baseline x86-64 target; the masks
// here have at most 17 bits.
constexpr auto bitsSetInByte = [] {
    std::array<std::uint8_t, 256> table{};
    for (int b = 1; b < 256; ++b) table[b] = static_cast<std::uint8_t>((b & 1) + table[b >> 1]);
    return table;
}();

int bitsSetIn17(std::uint32_t m) {
    return bitsSetInByte[m & 0xff] + bitsSetInByte[(m >> 8) & 0xff] + static_cast<int>(m >> 16);
}

// The crossings of one 16 x 16-cell block at one level, found from bit rows of
// inside nodes. Each edge of the grid belongs to one block: the one holding it
// as a bottom row or left column, or, on the top row and right column of the
// grid, the last block. A crossing's index in the level's tables is the
// block's start plus its rank in row-major order, horizontal edges first, so
// linking needs no map.
struct FieldBlockCrossings {
    static constexpr int side = DistanceField::blockCells;
    std::array<std::uint32_t, side + 1> inside;      // bit c of row r: node (c, r) lies above the level
    std::array<std::uint32_t, side + 1> horizontal;  // owned crossing edges from (c, r) to (c + 1, r)
    std::array<std::uint32_t, side> vertical;        // owned crossing edges from (c, r) to (c, r + 1)
    std::array<std::uint16_t, side + 1> horizontalRank;
    std::array<std::uint16_t, side> verticalRank;
    int start = 0;
    int columns = 0;  // squares across
    int rows = 0;     // squares up

    int horizontalAt(int c, int r) const {
        return start + horizontalRank[r] + bitsSetIn17(horizontal[r] & ((1u << c) - 1));
    }
    int verticalAt(int c, int r) const {
        return start + verticalRank[r] + bitsSetIn17(vertical[r] & ((1u << c) - 1));
    }
};

// Buffers kept between the levels a thread extracts. Each pool thread keeps
// its own at the size of the largest field it traced, so they all go once the
// work ends; `held` keeps that from a thread still tracing.
struct FieldContourScratch {
    BulkVector<int> slotOfBlock;  // index into blocks, -1 for a block the level misses
    BulkVector<int> visited;
    BulkVector<FieldBlockCrossings> blocks;  // every field read is written first
    BulkVector<Vec2> points;
    BulkVector<int> next;  // the crossing each one links to
    BulkVector<Vec2> ring;
    std::mutex held;

    void release() {
        const std::lock_guard lock(held);
        // Swapped out, not cleared: a cleared vector keeps its room.
        BulkVector<int>().swap(slotOfBlock);
        BulkVector<int>().swap(visited);
        BulkVector<FieldBlockCrossings>().swap(blocks);
        BulkVector<Vec2>().swap(points);
        BulkVector<int>().swap(next);
        BulkVector<Vec2>().swap(ring);
    }
};

// Every thread's scratch, for the end of the work.
struct FieldContourScratches {
    std::mutex lock;
    std::vector<FieldContourScratch*> all;

    static FieldContourScratches& shared() {
        // Never destroyed: threads end after static objects do.
        static FieldContourScratches* const scratches = [] {
            auto* s = new FieldContourScratches;
            BulkBlockCache::shared().atWorkEnd([s] {
                const std::lock_guard lock(s->lock);
                for (FieldContourScratch* scratch : s->all) scratch->release();
            });
            return s;
        }();
        return *scratches;
    }
};

// One thread's scratch, known to the others while the thread lives.
struct ThreadContourScratch {
    FieldContourScratch scratch;
    ThreadContourScratch() {
        FieldContourScratches& s = FieldContourScratches::shared();
        const std::lock_guard lock(s.lock);
        s.all.push_back(&scratch);
    }
    ~ThreadContourScratch() {
        FieldContourScratches& s = FieldContourScratches::shared();
        const std::lock_guard lock(s.lock);
        std::erase(s.all, &scratch);
    }
    ThreadContourScratch(const ThreadContourScratch&) = delete;
    ThreadContourScratch& operator=(const ThreadContourScratch&) = delete;
};

constexpr int noLink = -1;
constexpr int tracedLink = -2;

} // namespace

// Marching squares with the conventions of ContourBuilder::addSquare and the
// ring order of ContourBuilder::loops, which give the same rings point for
// point: an edge shared by two squares takes its point from the square visited
// first in block order, which is the one below (horizontal edges) or to the
// left (vertical edges).
std::vector<DistanceField::Ring> DistanceField::contours(double at, std::optional<double> simplifyTolerance) const {
    if (!std::isfinite(at)) return {};
    const float level = static_cast<float>(at);
    const std::int64_t nx = nx_, ny = ny_;
    constexpr int side = blockCells;

    thread_local ThreadContourScratch mine;
    FieldContourScratch& scratch = mine.scratch;
    const std::lock_guard held(scratch.held);
    auto& slotOfBlock = scratch.slotOfBlock;
    auto& visited = scratch.visited;
    auto& blocks = scratch.blocks;
    auto& points = scratch.points;
    auto& next = scratch.next;
    auto& ring = scratch.ring;

    // Only blocks whose value range straddles the level can hold a crossing.
    visited.clear();
    for (int b = 0; b < bnx_ * bny_; ++b)
        if (blockMin_[b] <= level && level < blockMax_[b]) visited.push_back(b);
    if (visited.empty()) return {};
    slotOfBlock.assign(static_cast<std::size_t>(bnx_) * bny_, -1);
    blocks.resize(visited.size());

    const auto nodeAt = [&](std::int64_t a, std::int64_t b) {
        return origin_ + Vec2(static_cast<double>(a) * cellSize_, static_cast<double>(b) * cellSize_);
    };
    const auto valueAt = [&](std::int64_t i, std::int64_t j) { return values_[j * nx + i] - level; };
    // The point where the field crosses the level between nodes a and b, as the
    // square that sees the edge from a to b computes it.
    const auto crossing = [&](std::int64_t ai, std::int64_t aj, std::int64_t bi, std::int64_t bj) {
        const float fa = valueAt(ai, aj), fb = valueAt(bi, bj);
        const float t = fa / (fa - fb);
        return nodeAt(ai, aj).lerp(nodeAt(bi, bj), static_cast<double>(t));
    };
    // The field is far larger than the caches and the blocks of a level lie
    // apart, so the rows of the next block are fetched while this one is read.
    const auto prefetchBlock = [&](int b) {
        const std::int64_t j0 = std::int64_t{side} * (b / bnx_);
        const float* corner = values_.data() + j0 * nx + std::int64_t{side} * (b % bnx_);
        const std::int64_t rows = std::min<std::int64_t>(side, ny - 1 - j0);
        for (std::int64_t r = 0; r <= rows; ++r) {
            __builtin_prefetch(corner + r * nx);
            __builtin_prefetch(corner + r * nx + side);
        }
    };

    points.clear();
    for (std::size_t v = 0; v < visited.size(); ++v) {
        const int b = visited[v], bx = b % bnx_, by = b / bnx_;
        if (v + 1 < visited.size()) prefetchBlock(visited[v + 1]);
        slotOfBlock[b] = static_cast<int>(v);
        FieldBlockCrossings& block = blocks[v];
        const std::int64_t i0 = std::int64_t{side} * bx, j0 = std::int64_t{side} * by;
        block.columns = static_cast<int>(std::min<std::int64_t>(side, nx - 1 - i0));
        block.rows = static_cast<int>(std::min<std::int64_t>(side, ny - 1 - j0));
        const int columns = block.columns, rows = block.rows;
        for (int r = 0; r <= rows; ++r) {
            const float* row = values_.data() + (j0 + r) * nx + i0;
            std::uint32_t bits = 0;
#if defined(__SSE2__)
            if (columns == side) {
                const __m128 at = _mm_set1_ps(level);
                for (int c = 0; c < side; c += 4)
                    bits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(row + c), at))) << c;
                bits |= static_cast<std::uint32_t>(row[side] > level) << side;
                block.inside[r] = bits;
                continue;
            }
#endif
            for (int c = 0; c <= columns; ++c) bits |= static_cast<std::uint32_t>(row[c] > level) << c;
            block.inside[r] = bits;
        }
        const bool lastColumn = bx == bnx_ - 1, lastRow = by == bny_ - 1;
        const std::uint32_t ownedColumns = (1u << (columns + (lastColumn ? 1 : 0))) - 1;
        const std::uint32_t squareColumns = (1u << columns) - 1;
        block.start = static_cast<int>(points.size());
        int rank = 0;
        for (int r = 0; r <= side; ++r) {
            const bool owned = r < rows || (r == rows && lastRow);
            block.horizontal[r] = owned ? (block.inside[r] ^ (block.inside[r] >> 1)) & squareColumns : 0;
            block.horizontalRank[r] = static_cast<std::uint16_t>(rank);
            rank += bitsSetIn17(block.horizontal[r]);
            for (std::uint32_t m = block.horizontal[r]; m; m &= m - 1) {
                const std::int64_t i = i0 + std::countr_zero(m), j = j0 + r;
                points.push_back(j > 0 ? crossing(i + 1, j, i, j) : crossing(i, j, i + 1, j));
            }
        }
        for (int r = 0; r < side; ++r) {
            block.vertical[r] = r < rows ? (block.inside[r] ^ block.inside[r + 1]) & ownedColumns : 0;
            block.verticalRank[r] = static_cast<std::uint16_t>(rank);
            rank += bitsSetIn17(block.vertical[r]);
            for (std::uint32_t m = block.vertical[r]; m; m &= m - 1) {
                const std::int64_t i = i0 + std::countr_zero(m), j = j0 + r;
                points.push_back(i > 0 ? crossing(i, j, i, j + 1) : crossing(i, j + 1, i, j));
            }
        }
    }

    next.assign(points.size(), noLink);
    for (std::size_t v = 0; v < visited.size(); ++v) {
        const int b = visited[v], bx = b % bnx_, by = b / bnx_;
        const FieldBlockCrossings& block = blocks[v];
        const std::int64_t i0 = std::int64_t{side} * bx, j0 = std::int64_t{side} * by;
        // The top row and right column of squares reach edges owned by the
        // neighbouring block, when there is one. A crossing on a shared edge
        // puts both its nodes in both blocks, so a neighbour the level misses
        // is never asked.
        const auto neighbour = [&](bool exists, int at) -> const FieldBlockCrossings* {
            return exists && slotOfBlock[at] >= 0 ? &blocks[slotOfBlock[at]] : nullptr;
        };
        const FieldBlockCrossings* above = neighbour(by + 1 < bny_, b + bnx_);
        const FieldBlockCrossings* right = neighbour(bx + 1 < bnx_, b + 1);
        const std::uint32_t squareColumns = (1u << block.columns) - 1;
        for (int r = 0; r < block.rows; ++r) {
            const std::uint32_t below = block.inside[r], top = block.inside[r + 1];
            const std::uint32_t upright = below ^ top;
            std::uint32_t mixed =
                ((below ^ (below >> 1)) | (top ^ (top >> 1)) | upright | (upright >> 1)) & squareColumns;
            for (; mixed; mixed &= mixed - 1) {
                const int c = std::countr_zero(mixed);
                // Edges counter-clockwise from the bottom, each from corner k to k + 1.
                const auto edge = [&](int k) {
                    switch (k) {
                    case 0: return block.horizontalAt(c, r);
                    case 1:
                        return c + 1 == side && right ? right->verticalAt(0, r) : block.verticalAt(c + 1, r);
                    case 2:
                        return r + 1 == side && above ? above->horizontalAt(c, 0) : block.horizontalAt(c, r + 1);
                    default: return block.verticalAt(c, r);
                    }
                };
                const unsigned code =
                    ((below >> c) & 1) | ((below >> c) & 2) | (((top >> c) & 2) << 1) | (((top >> c) & 1) << 3);
                if (code == 0b0101 || code == 0b1010) {
                    const std::int64_t i = i0 + c, j = j0 + r;
                    const float s =
                        valueAt(i, j) + valueAt(i + 1, j) + valueAt(i + 1, j + 1) + valueAt(i, j + 1);
                    for (int k = 0; k < 4; ++k)
                        if (code >> k & 1) next[edge(k)] = edge(s > 0 ? (k + 1) % 4 : (k + 3) % 4);
                    continue;
                }
                // The crossing leaving the inside runs from an inside corner to an outside one.
                int entry = -1, exit = -1;
                for (int k = 0; k < 4; ++k) {
                    const bool from = code >> k & 1, to = code >> ((k + 1) % 4) & 1;
                    if (from && !to) entry = k;
                    if (!from && to) exit = k;
                }
                next[edge(entry)] = edge(exit);
            }
        }
    }

    // Every closed ring crosses a horizontal edge and horizontal keys come
    // first, so scanning them in row-major order meets each ring at its
    // smallest key.
    const double tolerance = simplifyTolerance ? *simplifyTolerance : defaultContourTolerance * cellSize_;
    const double simplify = std::isnan(tolerance) ? 0 : tolerance;
    const double minArea = contourMinArea * cellSize_ * cellSize_;
    std::vector<Ring> rings;
    for (std::size_t first = 0; first < visited.size();) {
        const int by = visited[first] / bnx_;
        std::size_t last = first;
        while (last < visited.size() && visited[last] / bnx_ == by) ++last;
        for (int r = 0; r <= side; ++r)
            for (std::size_t v = first; v < last; ++v)
                for (std::uint32_t m = blocks[v].horizontal[r]; m; m &= m - 1) {
                    const int start = blocks[v].horizontalAt(std::countr_zero(m), r);
                    ring.clear();
                    bool closed = false;
                    for (int e = start;;) {
                        const int n = next[e];
                        // A chain that runs into one traced before is not a
                        // ring, nor is one that stops.
                        if (n == tracedLink) break;
                        ring.push_back(points[e]);
                        if (n == noLink) break;
                        next[e] = tracedLink;
                        e = n;
                        if (e == start) {
                            closed = true;
                            break;
                        }
                    }
                    if (closed) ContourBuilder::keepRing(ring, simplify, minArea, rings);
                }
        first = last;
    }
    return rings;
}

DistanceField::ContourCache::ContourCache(std::shared_ptr<const DistanceField> field) : field_(std::move(field)) {
    if (!field_) throw std::invalid_argument("a contour cache needs a field");
}

std::vector<DistanceField::Ring> DistanceField::ContourCache::contours(double at) {
    const double scaled = at * 1e6;
    // Levels that cannot be keyed are computed (to nothing, for NaN) but never stored.
    if (!(std::abs(scaled) < 9e18)) return field_->contours(at);
    const std::int64_t key = std::llround(scaled);
    {
        std::lock_guard guard(lock_);
        if (const auto hit = rings_.find(key); hit != rings_.end()) return hit->second;
    }
    std::vector<Ring> rings = field_->contours(at);
    std::lock_guard guard(lock_);
    rings_[key] = rings;
    return rings;
}

} // namespace quarn

namespace quarn {

std::size_t DistanceField::ContourCache::count() {
    std::lock_guard guard(lock_);
    return rings_.size();
}

} // namespace quarn
