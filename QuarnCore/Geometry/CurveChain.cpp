#include "QuarnCore/Geometry/CurveChain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quarn {

namespace {

bool near(Vec2 a, Vec2 b, double t2) { return (a - b).lengthSquared() <= t2; }

// One segment never encloses anything, nor do two straight ones (out and back).
bool loops(const PathCurve& c, double t2) {
    const std::size_t n = c.segments.size();
    if (n < 2) return false;
    if (n == 2 && c.segments[0].isLine() && c.segments[1].isLine()) return false;
    return near(c.end(), c.start, t2);
}

void append(PathCurve& chain, std::vector<PathSegment>&& segs) {
    chain.segments.insert(chain.segments.end(), std::make_move_iterator(segs.begin()),
                          std::make_move_iterator(segs.end()));
}

PathCurve prepend(PathCurve&& front, PathCurve&& chain) {
    append(front, std::move(chain.segments));
    return std::move(front);
}

// The ends of the pieces still to be joined, bucketed by grid cell, so that an
// extension finds the same first candidate as a scan of the whole list. A joined
// piece leaves its buckets: many ends at one point must not be passed over again
// at every extension. The buckets lie in one array, found through an
// open-addressed table: hundreds of thousands of small buckets would each be
// an allocation.
class EndIndex {
public:
    EndIndex(const std::vector<PathCurve>& work, double tolerance, std::size_t* probes)
        : work_(work), cell_(tolerance > 0 && std::isfinite(tolerance) ? tolerance : 1), removed_(work.size(), false),
          buckets_(work.size(), {none, none}), probes_(probes) {
        std::size_t capacity = 16;
        while (capacity < 4 * work.size()) capacity *= 2;
        table_.assign(capacity, none);
        mask_ = capacity - 1;
        // Bucket of each end, and how many pieces each bucket holds; a piece
        // with both ends in one cell is there once.
        for (std::size_t i = 0; i < work.size(); ++i) {
            const std::uint32_t b0 = bucketFor(work[i].start);
            std::uint32_t b1 = bucketFor(work[i].end());
            if (b1 == b0) b1 = none;
            buckets_[i] = {b0, b1};
            for (std::uint32_t b : {b0, b1})
                if (b != none) ++cells_[b].count;
        }
        std::uint32_t at = 0;
        for (Bucket& b : cells_) {
            b.begin = at;
            at += b.count;
            b.count = 0;
        }
        // Filled in index order, so each bucket runs ascending.
        slots_.resize(at);
        for (std::size_t i = 0; i < work.size(); ++i)
            for (std::uint32_t b : buckets_[i])
                if (b != none) slots_[cells_[b].begin + cells_[b].count++] = static_cast<std::uint32_t>(i);
    }

    bool removed(std::size_t i) const { return removed_[i]; }
    // A removed piece stays in its buckets until half of a bucket is removed
    // ones, so that leaving costs no search and passing over them stays bounded.
    // Pieces mostly leave lowest first, which is where every search starts: the
    // removed ones at a bucket's front go at once, or a star of lines meeting at
    // one point would have each search pass over up to half of them.
    void remove(std::size_t i) {
        removed_[i] = true;
        for (std::uint32_t id : buckets_[i]) {
            if (id == none) continue;
            Bucket& b = cells_[id];
            ++b.removed;
            while (b.count > 0 && removed_[slots_[b.begin]]) {
                ++b.begin;
                --b.count;
                --b.removed;
            }
            if (2 * b.removed <= b.count) continue;
            std::uint32_t* first = slots_.data() + b.begin;
            b.count = static_cast<std::uint32_t>(std::remove_if(first, first + b.count, [&](std::uint32_t j) { return removed_[j]; }) - first);
            b.removed = 0;
        }
    }

    // The lowest remaining index with an end within reach of a or b; none when there is none.
    std::optional<std::size_t> lowestNear(Vec2 a, Vec2 b, double t2) const {
        std::optional<std::size_t> best;
        for (Vec2 p : {a, b}) {
            const auto [cx, cy] = cellOf(p);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            for (std::int64_t dx = -1; dx <= 1; ++dx)
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    const std::uint32_t id = find(key(cx + dx, cy + dy));
                    if (id == none) continue;
                    const Bucket& bucket = cells_[id];
                    const std::uint32_t* first = slots_.data() + bucket.begin;
                    for (const std::uint32_t* it = first; it != first + bucket.count; ++it) {
                        const std::size_t i = *it;
                        if (best && *best <= i) break; // buckets run in index order
                        if (probes_) ++*probes_;
                        if (removed_[i]) continue;
                        const PathCurve& c = work_[i];
                        if (near(a, c.start, t2) || near(a, c.end(), t2) || near(b, c.start, t2) ||
                            near(b, c.end(), t2))
                            best = i;
                    }
                }
        }
        return best;
    }

private:
    static constexpr double cellLimit = 1e15;
    static constexpr std::uint32_t none = 0xffffffffu;

    std::pair<std::int64_t, std::int64_t> cellOf(Vec2 p) const {
        const auto c = [&](double v) {
            const double q = std::floor(v / cell_);
            return static_cast<std::int64_t>(std::clamp(std::isfinite(q) ? q : 0.0, -cellLimit, cellLimit));
        };
        return {c(p.x), c(p.y)};
    }
    static std::uint64_t key(std::int64_t x, std::int64_t y) {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(y);
    }
    std::size_t slotOf(std::uint64_t k) const {
        k ^= k >> 31;
        k *= 0xBF58476D1CE4E5B9ULL;
        return static_cast<std::size_t>(k ^ (k >> 29)) & mask_;
    }
    // The bucket of a key; none when there is none.
    std::uint32_t find(std::uint64_t k) const {
        for (std::size_t s = slotOf(k);; s = (s + 1) & mask_) {
            const std::uint32_t id = table_[s];
            if (id == none || cells_[id].key == k) return id;
        }
    }
    // The bucket of an end's cell, made when new; none for an end that is not finite.
    std::uint32_t bucketFor(Vec2 p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return none;
        const auto [cx, cy] = cellOf(p);
        const std::uint64_t k = key(cx, cy);
        std::size_t s = slotOf(k);
        for (; table_[s] != none; s = (s + 1) & mask_)
            if (cells_[table_[s]].key == k) return table_[s];
        table_[s] = static_cast<std::uint32_t>(cells_.size());
        cells_.push_back({k, 0, 0, 0});
        return table_[s];
    }

    struct Bucket {
        std::uint64_t key;
        std::uint32_t begin, count, removed;
    };
    const std::vector<PathCurve>& work_;
    double cell_;
    std::vector<bool> removed_;
    std::vector<std::array<std::uint32_t, 2>> buckets_; // of each piece's ends
    std::vector<Bucket> cells_;
    std::vector<std::uint32_t> slots_; // piece indices, bucket after bucket
    std::vector<std::uint32_t> table_;
    std::size_t mask_ = 0;
    std::size_t* probes_;
};

// Attaches the first remaining piece that touches the chain, the rules tried in
// order for it; false when none does.
bool extend(PathCurve& chain, std::vector<PathCurve>& work, EndIndex& index, double t2) {
    const auto found = index.lowestNear(chain.end(), chain.start, t2);
    if (!found) return false;
    PathCurve& c = work[*found];
    if (near(chain.end(), c.start, t2)) {
        append(chain, std::move(c.segments));
    } else if (near(chain.end(), c.end(), t2)) {
        append(chain, c.reversed().segments);
    } else if (near(chain.start, c.end(), t2)) {
        chain = prepend(std::move(c), std::move(chain));
    } else {
        chain = prepend(c.reversed(), std::move(chain));
    }
    index.remove(*found);
    return true;
}

} // namespace

std::vector<CurveChain> joinChains(std::vector<PathCurve> pieces, double tolerance, std::size_t* probes) {
    const double t2 = tolerance * tolerance;
    std::vector<PathCurve> work;
    work.reserve(pieces.size());
    for (auto& c : pieces)
        if (!c.segments.empty()) work.push_back(std::move(c));

    EndIndex index(work, tolerance, probes);
    std::vector<CurveChain> out;
    for (std::size_t last = work.size(); last-- > 0;) {
        if (index.removed(last)) continue;
        index.remove(last);
        PathCurve chain = std::move(work[last]);
        while (!loops(chain, t2) && extend(chain, work, index, t2)) {
        }
        const bool closed = loops(chain, t2);
        if (closed) snapEndToStart(chain);
        out.push_back({std::move(chain), closed});
    }
    return out;
}

void snapEndToStart(PathCurve& chain) {
    PathSegment& last = chain.segments.back();
    const Vec2 old = last.to;
    last.to = chain.start;
    if (last.isCubic()) {
        if (last.c1 == old) last.c1 = chain.start;
        if (last.c2 == old) last.c2 = chain.start;
    }
}

std::vector<CurveChain> PathCurve::joinChains(std::vector<PathCurve> pieces, double tolerance) {
    return quarn::joinChains(std::move(pieces), tolerance);
}

} // namespace quarn
