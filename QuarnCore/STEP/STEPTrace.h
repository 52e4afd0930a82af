#pragma once

// The tracer of outer boundaries and what it shares with the steps before it
// (STEPBoundaries.cpp): the pieces cut where they cross, and the grid they
// are cut and snapped to.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn::STEPSilhouette {

inline constexpr double bndPi = std::numbers::pi;
inline constexpr double bndTwoPi = 2 * bndPi;

// What each part of the trace costs in the budget's steps (a box test, about
// 2.5 ns), as measured on files of many thousand pieces, where the tables no
// longer fit the cache: charging less let a small hostile file run for seconds.
inline constexpr std::int64_t pieceCost = 192;   // a piece arriving, kept once and boxed
inline constexpr std::int64_t linePairCost = 16; // two straight pieces tested for a crossing
inline constexpr std::int64_t arcPairCost = 160; // a pair with an arc: its trigonometry
inline constexpr std::int64_t subCost = 448;     // a cut piece snapped into the graph, its ends ordered by angle
inline constexpr std::int64_t stepCost = 32;     // a step of a walk round a face
inline constexpr std::int64_t pointCost = 4;     // a point of a traced ring, flattened
inline constexpr std::int64_t copyCost = 16;     // a straight cut piece looked up among those made before

// Work of a count found only as it is done, paid for before each step: a
// block at a time, taken from step by step, and what is left given back
// when it is settled, so that the budget is charged what was done and no
// step is done past it: charged after, as the steps were counted, a loop
// had done the work of the charge the budget then refused. Nothing else is
// charged while a block is held.
class PaidAhead {
public:
    explicit PaidAhead(Work& w) : w_(w) {}
    PaidAhead(const PaidAhead&) = delete;
    PaidAhead& operator=(const PaidAhead&) = delete;
    ~PaidAhead() { settle(); }
    bool pay(std::int64_t n) {
        if (n <= left_) {
            left_ -= n;
            return true;
        }
        // The block only where the budget holds it, so that the budget runs
        // out at the step that passes it.
        const std::int64_t need = n - left_, ask = w_.budget - w_.spent >= need + block ? need + block : need;
        left_ = 0;
        if (!w_.spend(ask)) return false;
        left_ = ask - need;
        return true;
    }
    void settle() {
        w_.spent -= left_;
        left_ = 0;
    }

private:
    static constexpr std::int64_t block = 4096;
    Work& w_;
    std::int64_t left_ = 0;
};

// Whether q lies farther than d from an arc whatever its angle: off its
// circle and off both its ends by more. Told so, a point needs no angle.
inline bool clearOfArc(const ArcOffset::Piece& p, Vec2 q, double d) {
    return p.isArc() && std::abs((q - p.c).length() - p.r) > d && std::min((q - p.a).length(), (q - p.b).length()) > d;
}

// Whether a distance is within eps, told from its square: the largest
// square whose rounded root is still within eps, found once, gives the
// verdict the root gives, to the bit, without a root for every point.
struct WithinEps {
    double eps = 0, squared = -1; // no distance is within a negative or NaN eps

    explicit WithinEps(double e) : eps(e) {
        if (!(e >= 0)) return;
        squared = e * e;
        while (squared > 0 && std::sqrt(squared) > e) squared = std::nextafter(squared, 0.0);
        while (squared < HUGE_VAL && std::sqrt(std::nextafter(squared, HUGE_VAL)) <= e) squared = std::nextafter(squared, HUGE_VAL);
    }
    // As std::sqrt(d2) <= eps.
    bool operator()(double d2) const { return d2 <= squared; }
    // As a.distance(b) <= eps.
    bool near(Vec2 a, Vec2 b) const { return (a - b).lengthSquared() <= squared; }
};

inline std::uint64_t mixBits(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

struct GridCell {
    std::int64_t x = 0, y = 0;
    bool operator==(const GridCell&) const = default;
    std::uint64_t mixed() const { return mixBits(std::uint64_t(x) * 0x9e3779b97f4a7c15ULL ^ std::uint64_t(y)); }
};

// An open-addressed table of cells or edge keys to a small value: the
// trace looks up nine cells for every end point, and a node-based map's
// allocations and chains made that its largest cost. The slots hold a key's
// place among those kept in order and a part of its hash, eight bytes each:
// slots of whole keys and values, half of them empty, were most of the
// table's cache misses and page faults on sub-pieces by the million.
template <class Key, class Value> class FlatTable {
public:
    // The value of key, made as Value{} when new.
    Value& at(const Key& key) {
        if (2 * (keys_.size() + 1) > slots_.size()) grow();
        const std::uint64_t h = key.mixed();
        std::size_t i = slotOf(key, h);
        if (slots_[i] == 0) {
            keys_.push_back(key);
            values_.push_back(Value{});
            slots_[i] = (h & hashBits) | std::uint64_t(keys_.size());
        }
        return values_[(slots_[i] & placeBits) - 1];
    }
    // Room for n keys, made before the first: growing rehashed every key
    // held at each doubling.
    void reserve(std::size_t n) {
        if (!keys_.empty()) return;
        std::size_t size = 64;
        while (size < 2 * (n + 1)) size *= 2;
        if (size > slots_.size()) slots_.assign(size, 0);
        keys_.reserve(n), values_.reserve(n);
    }
    // Fetches the slot key is looked for in first, into the cache.
    void prefetch(const Key& key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[std::size_t(key.mixed()) & (slots_.size() - 1)]);
    }
    const Value* find(const Key& key) const {
        if (slots_.empty()) return nullptr;
        const std::size_t i = slotOf(key, key.mixed());
        return slots_[i] != 0 ? &values_[(slots_[i] & placeBits) - 1] : nullptr;
    }

private:
    static constexpr std::uint64_t placeBits = 0xffffffffULL, hashBits = ~placeBits;
    std::vector<std::uint64_t> slots_; // 0 for none, else the hash's high half and the key's place + 1
    std::vector<Key> keys_;
    std::vector<Value> values_;

    std::size_t slotOf(const Key& key, std::uint64_t h) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::size_t(h) & mask;
        while (slots_[i] != 0 && !((slots_[i] & hashBits) == (h & hashBits) && keys_[(slots_[i] & placeBits) - 1] == key)) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const std::uint64_t h = keys_[k].mixed();
            std::size_t i = std::size_t(h) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = (h & hashBits) | std::uint64_t(k + 1);
        }
    }
};

// The grid pieces are cut and snapped to: cells of eps, a millionth of the
// size of what it covers (of 100 mm at least), counted from the lower-left
// corner of all of it. Made once from the pieces cut and handed down.
struct Grid {
    Rect2 all = Rect2::empty;
    double eps = 0;

    static Grid over(const Rect2& all) {
        const double diag = all.isEmpty() ? 0 : std::hypot(all.width(), all.height());
        return {all, 1e-6 * std::max(100.0, diag)};
    }
};

// Pieces cut where they cross and where one ends on another, within their grid.
struct CutPieces {
    ArcOffset::Chain subs;
    // Set where a sub-piece stands for two straight ones or more.
    std::vector<bool> twice;
    Grid grid;
    std::size_t cuts = 0;
};

// What grouping a cut's ends starts from, the same for every grouping: the
// ends, lower-left first and each once, the two of each sub-piece, and the
// pairs of ends within the grid of one another, by their first end. Found by the
// first trace of a cut and kept for those done again; what finding them
// spent, in the steps it was spent in, is charged to each.
struct CutEnds {
    struct Near {
        double d;
        std::uint32_t i, j;
    };
    std::vector<Vec2> ends;
    std::vector<std::uint32_t> endOfSub; // the start's, then the end's, of each sub-piece
    std::vector<Near> near;
    std::vector<std::int64_t> charged;
    bool found = false;
    // The vertex of each end as the first grouping traced gave it.
    std::vector<std::uint32_t> firstVertexOfEnd;
};

// How the cut pieces' ends are grouped into the graph's vertices.
enum class Grouping {
    withinCell,     // closest pair first, while a group stays within a grid cell
    twoCells,       // the same, while a group stays within two cells
    nearestEarlier, // each end, lower-left first, to the nearest group begun before it within a cell
};

// A group's outer ring: its curve, flattened, the area it holds, the
// lowest-left vertex it was walked from, the group's number and, where the
// group's faces are not a plane's, the edges walked, as drawn.
struct Ring {
    PathCurve curve;
    std::vector<Vec2> poly;
    double area = 0;
    Vec2 from;
    std::uint32_t group = 0;
    ArcOffset::Chain pieces;
};

// A trace's outlines, whether every group walked had a plane's faces, the
// area the outlines hold and, when asked for, the edges walked, drawn
// through their vertices (an edge standing for two pieces twice). The
// groups are the graph's connected parts, each with its ring, whether its
// faces are a plane's, and the group of each cut piece and edge drawn.
struct Trace {
    std::vector<PathCurve> outlines;
    bool whole = true;
    // Set, and nothing traced, where the grouping gave the ends the vertices
    // the first grouping traced on them gave: the trace would be that one again.
    bool asFirst = false;
    double area = 0;
    ArcOffset::Chain drawn;
    std::vector<Ring> rings;
    std::vector<bool> groupWhole;
    std::vector<std::uint32_t> groupOfSub;
    std::vector<std::uint32_t> groupOfDrawn;
};

// Whether a trace keeps its edges as drawn, and their groups: for cutting
// again, which a whole trace is spared.
enum class KeepDrawn { no, unlessWhole, yes };

// The outer boundaries of cut pieces, their ends grouped as grouping says.
// No outlines where the budget ran out or the trace was cancelled, or
// where the grouping is the first one's again (asFirst).
Trace traced(const CutPieces& cut, CutEnds& ends, Grouping grouping, double tolerance, const std::atomic<bool>* cancelled,
             Work& w, KeepDrawn keepDrawn);

// The outlines of rings, those inside none of greater area, lower-left
// first, into trace. False where the budget ran out.
bool outlinesOf(const std::vector<Ring>& rings, const Grid& grid, Work& w, Trace& trace);

// Whether a first trace's outlines stand although some of its groups'
// faces are not a plane's: where the ring of each such group passes no
// vertex twice, no edge drawn comes within reach of its pieces but where
// they share an end, and every edge of its group lies inside it. The ring
// is then the one closed curve round its group, and what a round of
// cutting again changes lies within reach of what it cuts, joins or moves:
// inside the ring. False too where telling would take more than a few
// steps a piece, or the budget ran out.
bool ringsStand(const Trace& first, double reach, double eps, Work& w);

} // namespace quarn::STEPSilhouette
