#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Geometry/ArcOffset.h"

namespace quarn::ArcOffset {

namespace {

// Rounds to the nearest integer, halves away from zero, saturating where the
// value does not fit (those coordinates are outside the supported range).
std::int64_t quantised(double v) {
    const double scaled = v * 1e6;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (scaled <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(scaled);
}

// Cell indices stay within this bound so that i·2,000,003 + j cannot overflow.
constexpr double maxCellIndex = 4e12;
constexpr std::int64_t keyStride = 2000003;
constexpr std::int64_t maxCellsPerAxis = 99999;

} // namespace

Key::Key(Vec2 p) : x(quantised(p.x)), y(quantised(p.y)) {}

PieceIndex::PieceIndex(std::vector<Piece> pieces, double cell) : pieces_(std::move(pieces)) {
    cell_ = cell >= 1e-6 ? cell : 1e-6;
    Rect2 all = Rect2::empty;
    bounds_.reserve(pieces_.size());
    for (const Piece& p : pieces_) {
        bounds_.push_back(p.bounds());
        all = all.unionWith(bounds_.back());
    }
    origin_ = all.isEmpty() ? Vec2() : all.minPoint();

    std::vector<CellRange> ranges;
    ranges.reserve(pieces_.size());
    std::int64_t iMax = 0, jMax = 0;
    bool any = false;
    for (const Rect2& b : bounds_) {
        ranges.push_back(cells(b));
        const CellRange& r = ranges.back();
        if (r.i1 < r.i0 || r.j1 < r.j0) continue;
        iMin_ = any ? std::min(iMin_, r.i0) : r.i0;
        jMin_ = any ? std::min(jMin_, r.j0) : r.j0;
        iMax = any ? std::max(iMax, r.i1) : r.i1;
        jMax = any ? std::max(jMax, r.j1) : r.j1;
        any = true;
    }
    if (!any) {
        starts_.assign(1, 0);
        ni_ = nj_ = 0;
        return;
    }
    // A dense table of slots costs one entry per cell of the occupied range; with
    // the cell sizes the offsetter picks that is at most a few hundred per axis.
    const double cellCount = (static_cast<double>(iMax - iMin_) + 1) * (static_cast<double>(jMax - jMin_) + 1);
    // Cells further apart than the key stride on j share a key, and so a bucket;
    // the dense table is used only where no two cells can.
    dense_ = cellCount <= std::max(65536.0, 8.0 * static_cast<double>(pieces_.size())) &&
             jMax - jMin_ < keyStride;
    std::vector<std::uint32_t> counts;
    if (dense_) {
        ni_ = iMax - iMin_ + 1;
        nj_ = jMax - jMin_ + 1;
        counts.assign(static_cast<std::size_t>(ni_ * nj_), 0);
    }
    const auto slotFor = [&](std::int64_t i, std::int64_t j) -> std::uint32_t {
        if (dense_) return static_cast<std::uint32_t>((i - iMin_) * nj_ + (j - jMin_));
        const auto [it, added] = slotOfKey_.try_emplace(i * keyStride + j, static_cast<std::uint32_t>(counts.size()));
        if (added) counts.push_back(0);
        return it->second;
    };
    for (const CellRange& r : ranges)
        for (std::int64_t i = r.i0; i <= r.i1; ++i)
            for (std::int64_t j = r.j0; j <= r.j1; ++j) ++counts[slotFor(i, j)];
    starts_.assign(counts.size() + 1, 0);
    for (std::size_t s = 0; s < counts.size(); ++s) starts_[s + 1] = starts_[s] + counts[s];
    items_.resize(starts_.back());
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::uint32_t k = 0; k < ranges.size(); ++k) {
        const CellRange& r = ranges[k];
        for (std::int64_t i = r.i0; i <= r.i1; ++i)
            for (std::int64_t j = r.j0; j <= r.j1; ++j) items_[fill[slotFor(i, j)]++] = k;
    }
}

PieceIndex::CellRange PieceIndex::cells(const Rect2& rect) const {
    const double fi0 = std::floor((rect.minX - origin_.x) / cell_), fi1 = std::floor((rect.maxX - origin_.x) / cell_);
    const double fj0 = std::floor((rect.minY - origin_.y) / cell_), fj1 = std::floor((rect.maxY - origin_.y) / cell_);
    for (double v : {fi0, fi1, fj0, fj1})
        if (!(std::abs(v) <= maxCellIndex)) return {};
    const CellRange r{static_cast<std::int64_t>(fi0), static_cast<std::int64_t>(fi1), static_cast<std::int64_t>(fj0),
                      static_cast<std::int64_t>(fj1)};
    if (r.i1 - r.i0 > maxCellsPerAxis || r.j1 - r.j0 > maxCellsPerAxis) return {};
    return r;
}

std::pair<const std::uint32_t*, const std::uint32_t*> PieceIndex::bucket(std::int64_t i, std::int64_t j) const {
    std::size_t slot = 0;
    if (dense_) {
        if (i < iMin_ || j < jMin_ || i - iMin_ >= ni_ || j - jMin_ >= nj_) return {nullptr, nullptr};
        slot = static_cast<std::size_t>((i - iMin_) * nj_ + (j - jMin_));
    } else {
        const auto it = slotOfKey_.find(i * keyStride + j);
        if (it == slotOfKey_.end()) return {nullptr, nullptr};
        slot = it->second;
    }
    return {items_.data() + starts_[slot], items_.data() + starts_[slot + 1]};
}

std::vector<std::uint32_t> PieceIndex::candidates(const Rect2& rect) const {
    std::vector<std::uint32_t> found;
    std::size_t bucketsHit = 0;
    const CellRange r = cells(rect);
    for (std::int64_t i = r.i0; i <= r.i1; ++i)
        for (std::int64_t j = r.j0; j <= r.j1; ++j) {
            const auto [first, last] = bucket(i, j);
            if (first == last) continue;
            ++bucketsHit;
            found.insert(found.end(), first, last);
        }
    if (bucketsHit < 2) return found; // one bucket holds each index once
    // Keep the first appearance of each index without a table sized by the index.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byIndex(found.size());
    for (std::uint32_t k = 0; k < found.size(); ++k) byIndex[k] = {found[k], k};
    std::sort(byIndex.begin(), byIndex.end());
    std::vector<std::uint32_t> firstPositions;
    for (std::size_t k = 0; k < byIndex.size(); ++k)
        if (k == 0 || byIndex[k].first != byIndex[k - 1].first) firstPositions.push_back(byIndex[k].second);
    std::sort(firstPositions.begin(), firstPositions.end());
    std::vector<std::uint32_t> out;
    out.reserve(firstPositions.size());
    for (std::uint32_t pos : firstPositions) out.push_back(found[pos]);
    return out;
}

bool PieceIndex::distance(const std::array<Vec2, 3>& points, double x) const {
    Rect2 around = Rect2::empty, reached = Rect2::empty;
    double reach[3];
    for (int k = 0; k < 3; ++k) {
        const Vec2 p = points[k];
        around = around.unionWith(Rect2(p.x - x, p.y - x, p.x + x, p.y + x));
        reach[k] = x + 1e-9 * (1 + std::abs(p.x) + std::abs(p.y) + std::abs(x));
        reached = reached.unionWith(Rect2(p.x - reach[k], p.y - reach[k], p.x + reach[k], p.y + reach[k]));
    }
    const CellRange r = cells(around);
    // Each point's cells lie within the shared ones, unless the shared ones
    // span more than the index looks at: then point by point.
    if (r.i1 < r.i0 || r.j1 < r.j0)
        return distance(points[0], x) && distance(points[1], x) && distance(points[2], x);
    for (std::int64_t ci = r.i0; ci <= r.i1; ++ci)
        for (std::int64_t cj = r.j0; cj <= r.j1; ++cj) {
            const auto [first, last] = bucket(ci, cj);
            for (const std::uint32_t* it = first; it != last; ++it) {
                const Rect2& b = bounds_[*it];
                // Out of every point's reach, taken at once and with room to spare.
                if (b.minX > reached.maxX || b.maxX < reached.minX || b.minY > reached.maxY || b.maxY < reached.minY)
                    continue;
                const Piece& piece = pieces_[*it];
                for (int k = 0; k < 3; ++k) {
                    const Vec2 p = points[k];
                    if (b.minX - p.x > reach[k] || p.x - b.maxX > reach[k] || b.minY - p.y > reach[k] ||
                        p.y - b.maxY > reach[k])
                        continue;
                    if (piece.isArc() && std::abs((p - piece.c).length() - piece.r) > reach[k]) continue;
                    if (piece.distance(p) < x) return false;
                }
            }
        }
    return true;
}

bool PieceIndex::distance(Vec2 p, double x) const {
    // Cheap bounds first: a piece is never nearer than its box or, for an arc, than
    // its circle. The margin keeps rounding from skipping a piece that is nearer.
    const double margin = 1e-9 * (1 + std::abs(p.x) + std::abs(p.y) + std::abs(x));
    const double reach = x + margin;
    const CellRange r = cells(Rect2(p.x - x, p.y - x, p.x + x, p.y + x));
    for (std::int64_t ci = r.i0; ci <= r.i1; ++ci)
        for (std::int64_t cj = r.j0; cj <= r.j1; ++cj) {
            const auto [first, last] = bucket(ci, cj);
            for (const std::uint32_t* it = first; it != last; ++it) {
                const Rect2& b = bounds_[*it];
                if (b.minX - p.x > reach || p.x - b.maxX > reach || b.minY - p.y > reach || p.y - b.maxY > reach)
                    continue;
                const Piece& piece = pieces_[*it];
                if (piece.isArc() && std::abs((p - piece.c).length() - piece.r) > reach) continue;
                if (piece.distance(p) < x) return false;
            }
        }
    return true;
}

} // namespace quarn::ArcOffset
