/*
 * Holds the two steps that change which paths exist: joining open polylines end to end, and
 * cutting closed ones down to what a round bit can reach. joinOpenPaths() finds nearby ends
 * through a grid index, checks them exactly, merges pair by pair, then closes rings and restores
 * list order. reshapeForBit() gathers closed paths by group and layer and replaces each set with
 * outlines from a distance field. Both expect the replacement map to hold lists for the incoming
 * ids already and edit it through a reverse index.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Vectors/VectorOptimizer.h"

namespace quarn::VectorOptimizer {

namespace {

constexpr double shapeTolerance = 0.004;  // mm, simplification of the reshaped outlines

// The ids whose replacement lists hold each id, so a join or a reshape edits
// only the lists it concerns.
class Holders {
public:
    // Inverts the map: when A and B both list X, looking up X yields A and B.
    explicit Holders(const Replacements& r) {
        for (const auto& [key, list] : r)
            for (const Uuid& u : list) add(u, key);
    }
    void add(const Uuid& id, const Uuid& key) {
        auto& keys = byId_[id];
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    // Removes the entry as it is read, since the caller is about to replace this id. The caller
    // has to add() the ids that take its place, or later edits would miss those lists.
    std::vector<Uuid> take(const Uuid& id) {
        const auto hit = byId_.find(id);
        if (hit == byId_.end()) return {};
        std::vector<Uuid> keys = std::move(hit->second);
        byId_.erase(hit);
        return keys;
    }

private:
    std::unordered_map<Uuid, std::vector<Uuid>> byId_;
};

// End points of the work list on a grid of gap-sized cells. Coordinates far
// beyond the grid's reach are clamped, which keeps neighbours neighbours.
class EndIndex {
public:
    // With cells as wide as the gap, two points within the gap differ by at most one cell on each
    // axis, so near() needs only the 3 by 3 block. For a gap of 0.5, x = 0.9 lies in cell 1 and x
    // = 1.4 in cell 2. The gap must be above zero because coords() divides by it.
    explicit EndIndex(double gap) : cell_(gap) {}

    void insert(std::int32_t entry, Vec2 p) {
        if (const auto key = keyOf(p)) cells_[*key].push_back(entry);
    }
    // Removes one occurrence per call. A path with both ends in one cell is listed there twice, so
    // it takes one call for each end, with the same points that were inserted.
    void erase(std::int32_t entry, Vec2 p) {
        if (const auto key = keyOf(p)) {
            const auto hit = cells_.find(*key);
            if (hit == cells_.end()) return;
            auto& list = hit->second;
            if (const auto at = std::find(list.begin(), list.end(), entry); at != list.end()) list.erase(at);
            if (list.empty()) cells_.erase(hit);
        }
    }
    // Every entry with an end in the cells around p (a superset of those
    // within the gap), possibly repeated.
    template <class Visit> void near(Vec2 p, Visit&& visit) const {
        const auto c = coords(p);
        if (!c) return;
        for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                const auto hit = cells_.find(pack(c->first + dx, c->second + dy));
                if (hit == cells_.end()) continue;
                for (const std::int32_t e : hit->second) visit(e);
            }
    }

private:
    static constexpr double reach = 1e15;  // cells; far inside int64 and exactly representable

    std::optional<std::pair<std::int64_t, std::int64_t>> coords(Vec2 p) const {
        const double x = std::floor(p.x / cell_), y = std::floor(p.y / cell_);
        // NaN would pass through the clamp, and converting it or an out-of-range double to an
        // integer is undefined. Such points therefore get no cell, while infinite ones are clamped
        // to the edge of the grid.
        if (std::isnan(x) || std::isnan(y)) return std::nullopt;
        return std::pair{static_cast<std::int64_t>(std::clamp(x, -reach, reach)),
                         static_cast<std::int64_t>(std::clamp(y, -reach, reach))};
    }
    static std::uint64_t pack(std::int64_t x, std::int64_t y) {
        // The arithmetic is unsigned, so negative cell numbers wrap in a defined way.
        return static_cast<std::uint64_t>(x) * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint64_t>(y);
    }
    std::optional<std::uint64_t> keyOf(Vec2 p) const {
        const auto c = coords(p);
        if (!c) return std::nullopt;
        return pack(c->first, c->second);
    }

    double cell_;
    // Keys may collide; a collision only adds candidates, which are checked exactly.
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> cells_;
};

struct EndMatch {
    int kase = 0;  // 1..4 as below; 0: too far
    double d2 = 0;
};

// The closest of the four end pairs of a and b, the earlier case on a tie.
EndMatch closestEnds(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
    const double d[4] = {(a.back() - b.front()).lengthSquared(), (a.back() - b.back()).lengthSquared(),
                         (a.front() - b.back()).lengthSquared(), (a.front() - b.front()).lengthSquared()};
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (d[k] < d[best]) best = k;
    return {best + 1, d[best]};
}

// Path a keeps its direction; b is reversed where needed and goes after a (cases 1 and 2) or
// before it (3 and 4). With a from (0,0) to (10,0) and b from (20,0) to (10.1,0), case 2 gives x =
// 0, 10, 10.1, 20. Both joint points are kept, so the gap becomes an edge.
std::vector<Vec2> merged(const std::vector<Vec2>& a, std::vector<Vec2> b, int kase) {
    if (kase == 2 || kase == 4) std::reverse(b.begin(), b.end());
    if (kase == 1 || kase == 2) {
        std::vector<Vec2> out = a;
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    b.insert(b.end(), a.begin(), a.end());
    return b;
}

} // namespace

std::vector<VectorPath> joinOpenPaths(std::vector<VectorPath> paths, double gap, Report& report,
                                      Replacements& replacements) {
    if (!(gap > 0)) return paths;
    const double g2 = gap * gap;
    // Remembers each path's place in the input, because the split below loses it and the final
    // sort needs it.
    std::unordered_map<Uuid, std::size_t> position;
    for (std::size_t k = 0; k < paths.size(); ++k) position.emplace(paths[k].id, k);

    std::vector<VectorPath> fixed, work;
    for (VectorPath& p : paths) {
        // Closed paths and those with fewer than two points take no part in joining.
        if (!p.closed() && p.points().size() >= 2)
            work.push_back(std::move(p));
        else
            fixed.push_back(std::move(p));
    }

    // The scan of the pairs in list order is kept exact with an index of the
    // ends: every entry before `cursor` is known to have no partner, and a
    // join can only give an earlier entry the joined path as its partner.
    std::vector<char> alive(work.size(), 1);
    if (work.size() >= 2) {
        EndIndex ends(gap);
        for (std::size_t k = 0; k < work.size(); ++k) {
            ends.insert(static_cast<std::int32_t>(k), work[k].points().front());
            ends.insert(static_cast<std::int32_t>(k), work[k].points().back());
        }
        // Needed on top of the grid lookup, which also returns ends that are further apart than
        // the gap.
        auto qualifies = [&](std::size_t a, std::size_t b) {
            return closestEnds(work[a].points(), work[b].points()).d2 <= g2;
        };
        // The earliest live entry other than `a` that `a` can join, or -1.
        auto firstPartner = [&](std::size_t a, std::size_t before) {
            std::int64_t best = -1;
            if (work[a].points().empty()) return best;
            auto consider = [&](std::int32_t e) {
                const auto b = static_cast<std::size_t>(e);
                // Candidates arrive in cell order and may repeat, so the lowest index is tracked,
                // and entries that cannot beat it skip the distance check. The path itself has to
                // be excluded because its own ends are in the index too.
                if (b == a || !alive[b] || b >= before || (best >= 0 && e >= best) || work[b].points().empty()) return;
                if (qualifies(a, b)) best = e;
            };
            ends.near(work[a].points().front(), consider);
            ends.near(work[a].points().back(), consider);
            return best;
        };
        Holders holders(replacements);
        const std::size_t all = work.size();
        std::size_t cursor = 0;
        // After a join the cursor does not advance, so the grown path is tried again at once. Each
        // join retires one entry, which limits the joins to one fewer than the entries and lets
        // the loop end even though the cursor can move back.
        while (cursor < all) {
            if (!alive[cursor]) {
                ++cursor;
                continue;
            }
            const std::int64_t partner = firstPartner(cursor, all);
            if (partner < 0) {
                ++cursor;
                continue;
            }
            const std::size_t a = cursor, b = static_cast<std::size_t>(partner);
            VectorPath& pa = work[a];
            const VectorPath& pb = work[b];
            // Both paths leave the index before the points change, because the cells are computed
            // from the current ends; afterwards the old entries could no longer be found.
            ends.erase(static_cast<std::int32_t>(a), pa.points().front());
            ends.erase(static_cast<std::int32_t>(a), pa.points().back());
            ends.erase(static_cast<std::int32_t>(b), pb.points().front());
            ends.erase(static_cast<std::int32_t>(b), pb.points().back());
            const EndMatch m = closestEnds(pa.points(), pb.points());
            pa.setPoints(merged(pa.points(), pb.points(), m.kase));
            pa = pa.cleaned(cleanTolerance);
            // The absorbed entry is only marked, not erased, so the indices in the grid stay valid
            // and pb.id can still be read below.
            alive[b] = 0;
            if (!pa.points().empty()) {
                ends.insert(static_cast<std::int32_t>(a), pa.points().front());
                ends.insert(static_cast<std::int32_t>(a), pa.points().back());
            }
            // Every input that stood for b now stands for a. If B joins A, B's list becomes A; if
            // A is later absorbed by C, the reverse index leads to both lists and both become C.
            // An id already in the list is not added twice.
            for (const Uuid& key : holders.take(pb.id)) {
                auto& list = replacements[key];
                std::erase(list, pb.id);
                if (std::find(list.begin(), list.end(), pa.id) == list.end()) {
                    list.push_back(pa.id);
                    holders.add(pa.id, key);
                }
            }
            ++report.gapsJoined;
            // An earlier entry may now join the grown path; the earliest one is next.
            if (const std::int64_t earlier = firstPartner(a, a); earlier >= 0) cursor = static_cast<std::size_t>(earlier);
        }
    }

    // Closing waits until no more joins are possible, so a path whose own ends nearly meet can
    // still be joined to a neighbour first.
    for (std::size_t k = 0; k < work.size(); ++k) {
        if (!alive[k]) continue;
        VectorPath& p = work[k];
        const auto& pts = p.points();
        // The negated comparison also skips paths whose end distance is NaN.
        if (p.closed() || pts.size() < 3 || !((pts.front() - pts.back()).lengthSquared() <= g2)) continue;
        std::vector<Vec2> ring = pts;
        // A closed path returns to its first point implicitly, so an identical last point would
        // add an edge of zero length.
        if (ring.front() == ring.back()) ring.pop_back();
        p.setPoints(std::move(ring));
        p.setClosed(true);
        ++report.pathsClosed;
    }

    std::vector<VectorPath> out = std::move(fixed);
    for (std::size_t k = 0; k < work.size(); ++k)
        if (alive[k]) out.push_back(std::move(work[k]));
    // A joined path sorts to the place of the entry that absorbed the other. If the first and
    // third of three paths join around a closed one, the result is the joined path, then the
    // closed one.
    auto rank = [&](const VectorPath& p) {
        const auto hit = position.find(p.id);
        return hit == position.end() ? std::size_t{0} : hit->second;
    };
    std::stable_sort(out.begin(), out.end(), [&](const VectorPath& a, const VectorPath& b) { return rank(a) < rank(b); });
    return out;
}

std::vector<VectorPath> reshapeForBit(std::vector<VectorPath> paths, double radius, Report& report,
                                      Replacements& replacements) {
    if (!(radius > 0)) return paths;
    std::vector<VectorPath> out;
    // Closed paths by group and layer, in the order of each one's first path:
    // shapes of different layers are never merged or moved to another layer.
    struct Group {
        std::optional<Uuid> groupID;
        std::optional<Uuid> layerID;
        std::vector<const VectorPath*> members;
    };
    std::vector<Group> groups;
    std::unordered_map<std::size_t, std::vector<std::size_t>> groupsByHash;
    // The groups keep pointers into `paths`, so the list must stay unmodified until the end; open
    // paths are copied out rather than moved.
    for (const VectorPath& p : paths) {
        if (!p.closed()) {
            out.push_back(p);
            continue;
        }
        // The hash only narrows the search; the exact comparison below separates pairs that
        // collide. Closed paths of a layer that have no group id share one entry and are reshaped
        // together.
        const std::size_t h = std::hash<std::optional<Uuid>>{}(p.groupID) * 31 + std::hash<std::optional<Uuid>>{}(p.layerID);
        auto& candidates = groupsByHash[h];
        const auto at = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t g) {
            return groups[g].groupID == p.groupID && groups[g].layerID == p.layerID;
        });
        if (at != candidates.end()) {
            groups[*at].members.push_back(&p);
        } else {
            // Stores the index that the next line fills. An index stays valid when the vector of
            // groups reallocates, a pointer would not.
            candidates.push_back(groups.size());
            groups.push_back(Group{p.groupID, p.layerID, {&p}});
        }
    }

    // A fifth of the radius, held between 0.02 and 0.25 mm: a radius of 0.5 gives 0.1, 1.5 gives
    // 0.25 and 0.05 gives 0.02.
    const double cell = std::max(0.02, std::min(radius / 5, 0.25));
    Holders holders(replacements);
    for (const Group& group : groups) {
        DistanceField::Loops loops;
        std::unordered_set<Uuid> memberIDs;
        for (const VectorPath* p : group.members) {
            loops.push_back(p->points());
            memberIDs.insert(p->id);
        }
        std::vector<Uuid> fresh;
        // Keeps only what lies at least a radius inside the outline, which is where the bit's
        // centre can go. At radius 1.5 a strip 2 mm wide vanishes, while one 4 mm wide shrinks to
        // 1 mm and grows back to 4.
        const auto shrunk = DistanceField(loops, 1, cell).contours(radius, shapeTolerance);
        if (!shrunk.empty()) {
            const auto grown = DistanceField(shrunk, 1 + radius, cell).contours(-radius, shapeTolerance);
            for (const auto& ring : grown) {
                // Rings need not match the members one to one, since a narrow neck can split a
                // shape in two, so each gets a new id and takes over only the group and layer.
                VectorPath np(Uuid::random(), ring, true, group.groupID);
                np.layerID = group.layerID;
                fresh.push_back(np.id);
                out.push_back(std::move(np));
            }
        }
        ++report.groupsReshaped;

        // Keys are collected from all members before any list is edited, and once each, so an
        // input that stands for two members receives the new rings a single time. With A and B
        // reshaped into X and Y, both lists become X, Y; if nothing survived, both lose their
        // member ids and gain none.
        std::vector<Uuid> keys;
        std::unordered_set<Uuid> seen;
        for (const VectorPath* p : group.members)
            for (const Uuid& key : holders.take(p->id))
                if (seen.insert(key).second) keys.push_back(key);
        for (const Uuid& key : keys) {
            auto& list = replacements[key];
            std::erase_if(list, [&](const Uuid& u) { return memberIDs.contains(u); });
            list.insert(list.end(), fresh.begin(), fresh.end());
            for (const Uuid& f : fresh) holders.add(f, key);
        }
    }
    return out;
}

} // namespace quarn::VectorOptimizer
