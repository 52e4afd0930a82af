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
    for (std::uint32_t i = 0; i < pieces_.size(); ++i)
        keys(bounds_[i], [&](std::int64_t key) { buckets_[key].push_back(i); });
}

template <class F> void PieceIndex::keys(const Rect2& rect, F&& f) const {
    const double fi0 = std::floor((rect.minX - origin_.x) / cell_), fi1 = std::floor((rect.maxX - origin_.x) / cell_);
    const double fj0 = std::floor((rect.minY - origin_.y) / cell_), fj1 = std::floor((rect.maxY - origin_.y) / cell_);
    for (double v : {fi0, fi1, fj0, fj1})
        if (!(std::abs(v) <= maxCellIndex)) return;
    const auto i0 = static_cast<std::int64_t>(fi0), i1 = static_cast<std::int64_t>(fi1);
    const auto j0 = static_cast<std::int64_t>(fj0), j1 = static_cast<std::int64_t>(fj1);
    if (i1 - i0 > maxCellsPerAxis || j1 - j0 > maxCellsPerAxis) return;
    for (std::int64_t i = i0; i <= i1; ++i)
        for (std::int64_t j = j0; j <= j1; ++j) f(i * keyStride + j);
}

std::vector<std::uint32_t> PieceIndex::candidates(const Rect2& rect) const {
    std::vector<std::uint32_t> found;
    std::size_t bucketsHit = 0;
    keys(rect, [&](std::int64_t key) {
        const auto it = buckets_.find(key);
        if (it == buckets_.end()) return;
        ++bucketsHit;
        found.insert(found.end(), it->second.begin(), it->second.end());
    });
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

bool PieceIndex::distance(Vec2 p, double x) const {
    // Cheap bounds first: a piece is never nearer than its box or, for an arc, than
    // its circle. The margin keeps rounding from skipping a piece that is nearer.
    const double margin = 1e-9 * (1 + std::abs(p.x) + std::abs(p.y) + std::abs(x));
    const double reach = x + margin;
    bool clear = true;
    keys(Rect2(p.x - x, p.y - x, p.x + x, p.y + x), [&](std::int64_t key) {
        if (!clear) return;
        const auto it = buckets_.find(key);
        if (it == buckets_.end()) return;
        for (std::uint32_t i : it->second) {
            const Rect2& b = bounds_[i];
            if (b.minX - p.x > reach || p.x - b.maxX > reach || b.minY - p.y > reach || p.y - b.maxY > reach)
                continue;
            const Piece& piece = pieces_[i];
            if (piece.isArc() && std::abs((p - piece.c).length() - piece.r) > reach) continue;
            if (piece.distance(p) < x) {
                clear = false;
                return;
            }
        }
    });
    return clear;
}

} // namespace quarn::ArcOffset
