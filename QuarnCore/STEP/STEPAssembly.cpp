/*
 * Works out where the faced shapes of a STEP assembly stand in the world. Relationship entities
 * and mapped items become links from a child representation up to its parent, while relationships
 * without a transformation join representations that share one frame. The links are then followed
 * upwards from the faced representations, recursively and with remembered results, composing a
 * parent's placements with the link's transform. Caps and a work budget bound the copies. Where
 * they are hit a warning is given and, if the caller asked for spreads, a coarser second walk
 * gathers boxes of origins by turn instead of single copies.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <numeric>

#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn {

namespace {

// Origin and axes must each agree to 1e-9. A placement holding a NaN or an infinity fails the
// comparison even against itself, so it is never taken for a copy.
bool nearPlacement(const Placement& a, const Placement& b) {
    return (a.o - b.o).length() < 1e-9 && (a.x - b.x).length() < 1e-9 && (a.y - b.y).length() < 1e-9 &&
           (a.z - b.z).length() < 1e-9;
}

// An item that is not a reference has an empty refID, which equals no id, so it is passed over.
bool listsItem(const STEPExtractor::Rep& rep, std::int64_t id) {
    return std::any_of(rep.items.begin(), rep.items.end(), [id](const STEPValue& v) { return v.refID() == id; });
}

// One step up the assembly. The links are filed under the child's id, and the transform takes the
// child's coordinates into the parent's.
struct AssemblyLink {
    std::int64_t parent;
    Placement transform;
};

// Turns alike within a nanometre share a key.
using TurnKey = std::array<std::int64_t, 9>;

// The nine axis components in billionths, so 0.5 becomes 500000000; the origin plays no part. Two
// values a hair either side of a rounding step get different keys, which costs no more than a
// spread of its own.
TurnKey turnKey(const Placement& p) {
    TurnKey k{};
    const V3 axes[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
        const double v[3] = {axes[i].x, axes[i].y, axes[i].z};
        // llround has no defined result for a NaN or an infinity, so those become 0.
        for (int j = 0; j < 3; ++j) k[std::size_t(3 * i + j)] = std::isfinite(v[j]) ? std::llround(v[j] * 1e9) : 0;
    }
    return k;
}

V3 lower(V3 a, V3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
V3 upper(V3 a, V3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// Spreads gathered by their turn.
struct SpreadSet {
    std::vector<STEPExtractor::Spread> spreads;
    // Holds places in spreads, not pointers, as the vector may move its elements when it grows.
    std::map<TurnKey, std::size_t> byTurn;

    // False when a new turn would pass the cap.
    bool add(const Placement& turn, V3 lo, V3 hi, std::size_t cap) {
        // One lookup both finds a known turn and reserves the next place for a new one.
        auto [it, fresh] = byTurn.emplace(turnKey(turn), spreads.size());
        if (!fresh) {
            // A known turn costs no room: its box of origins just grows. Origins (0,0,0) and
            // (100,50,0) under one turn become the box between them, which also covers spots where
            // no copy stands.
            auto& s = spreads[it->second];
            s.lo = lower(s.lo, lo);
            s.hi = upper(s.hi, hi);
            return true;
        }
        if (spreads.size() >= cap) {
            // The place reserved above has no spread behind it, and left in, a later copy of this
            // turn would index past the end of the vector.
            byTurn.erase(it);
            return false;
        }
        spreads.push_back({turn, lo, hi});
        return true;
    }
};

} // namespace

std::vector<STEPExtractor::Spread> STEPExtractor::spreadsOf(const std::vector<Placement>& placements) {
    SpreadSet set;
    // There can't be more turns than placements, so this cap never refuses one. Each placement
    // enters as a box of no size at its own origin.
    for (const auto& p : placements) set.add({{0, 0, 0}, p.x, p.y, p.z}, p.o, p.o, placements.size());
    // A member of a local is not moved on return by itself; without the std::move the list would
    // be copied.
    return std::move(set.spreads);
}

// Kept placements are found by their origin on a micrometre grid, so a long
// list is not compared pair by pair.
std::vector<Placement> STEPExtractor::dedupe(const std::vector<Placement>& placements, std::int64_t* work) {
    struct Cell {
        std::int64_t x, y, z;
        bool operator==(const Cell&) const = default;
    };
    struct CellHash {
        std::size_t operator()(const Cell& c) const noexcept {
            // Multiplied as unsigned, where overflow wraps; the same products in signed numbers
            // would be undefined.
            return std::size_t(std::uint64_t(c.x) * 73856093u ^ std::uint64_t(c.y) * 19349663u ^
                               std::uint64_t(c.z) * 83492791u);
        }
    };
    auto cellOf = [](V3 o) {
        // Past a million kilometres a cell is the number's own bits: clamped
        // there, a hostile assembly's far copies all shared one cell and were
        // compared pair by pair.
        auto k = [](double v) {
            if (!std::isfinite(v)) return std::int64_t{0};
            // Below 1e12 the product stays under 1e18 and fits 64 bits. Beyond it neighbouring
            // doubles are about 1e-4 apart, so two origins within 1e-9 are equal there and have
            // the same bits.
            if (std::fabs(v) < 1e12) return std::int64_t(std::llround(v * 1e6));
            return std::bit_cast<std::int64_t>(v);
        };
        return Cell{k(o.x), k(o.y), k(o.z)};
    };
    std::unordered_map<Cell, std::vector<std::size_t>, CellHash> grid;
    std::vector<Placement> kept;
    for (const auto& p : placements) {
        if (work && (*work -= 27) < 0) return kept; // the cells looked in
        Cell c = cellOf(p.o);
        bool duplicate = false;
        // Near origins may round to neighbouring cells: 0.0000014999 falls in cell 1 and
        // 0.0000015001 in cell 2, though they are 2e-10 apart. Looking in the cell alone would
        // keep both.
        for (std::int64_t dx = -1; dx <= 1 && !duplicate; ++dx)
            for (std::int64_t dy = -1; dy <= 1 && !duplicate; ++dy)
                for (std::int64_t dz = -1; dz <= 1 && !duplicate; ++dz) {
                    auto it = grid.find({c.x + dx, c.y + dy, c.z + dz});
                    if (it == grid.end()) continue;
                    for (auto k : it->second) {
                        if (work && --*work < 0) return kept;
                        if (nearPlacement(kept[k], p)) {
                            duplicate = true;
                            break;
                        }
                    }
                }
        if (duplicate) continue;
        grid[c].push_back(kept.size());
        kept.push_back(p);
    }
    return kept;
}

// SolidWorks writes an occurrence's relationship with the assembly's
// representation first; the occurrence it is named for says which
// representation is the child's.
std::unordered_set<std::int64_t> STEPExtractor::relationshipsWrittenParentFirst() const {
    auto ref = [](const STEPEntity& e, std::size_t i) { return e[i].refID(); };
    // The representations of each product definition.
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> repsOf;
    // The occurrences' relationships are gathered in the same pass.
    std::vector<const STEPEntity*> occurrences;
    for (const auto& e : file.entities) {
        const auto name = e.name();
        if (name == "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION") occurrences.push_back(&e);
        if (name != "SHAPE_DEFINITION_REPRESENTATION") continue;
        const auto* shape = file.entity(e[0]);
        auto rep = ref(e, 1);
        if (!shape || shape->name() != "PRODUCT_DEFINITION_SHAPE" || !rep) continue;
        if (auto definition = ref(*shape, 2)) repsOf[*definition].push_back(*rep);
    }
    // A missing definition, or one with no representation on record, is no evidence either way.
    auto isRepOf = [&](std::optional<std::int64_t> definition, std::int64_t rep) {
        if (!definition) return false;
        auto it = repsOf.find(*definition);
        return it != repsOf.end() && std::find(it->second.begin(), it->second.end(), rep) != it->second.end();
    };
    std::unordered_set<std::int64_t> out;
    // Judged after the whole file is read, as an occurrence may be listed before the
    // representations of its parent or child.
    for (const auto* occurrence : occurrences) {
        const auto& e = *occurrence;
        const auto* relation = file.entity(e[0]);
        const auto* shape = file.entity(e[1]);
        if (!relation || !shape || shape->name() != "PRODUCT_DEFINITION_SHAPE") continue;
        const auto* usage = file.entity((*shape)[2]);
        if (!usage || usage->name() != "NEXT_ASSEMBLY_USAGE_OCCURRENCE") continue;
        const STEPEntity::Part* rel = nullptr;
        for (const auto& p : relation->parts)
            if (p.name == "REPRESENTATION_RELATIONSHIP" || p.name == "SHAPE_REPRESENTATION_RELATIONSHIP") {
                rel = &p;
                break;
            }
        if (!rel || rel->args.size() <= 3 || !rel->args[2].refID() || !rel->args[3].refID()) continue;
        const std::int64_t rep1 = *rel->args[2].refID(), rep2 = *rel->args[3].refID();
        // The usage names the parent's product definition first and the child's second.
        const auto parent = ref(*usage, 3), child = ref(*usage, 4);
        const bool childFirst = isRepOf(child, rep1) || isRepOf(parent, rep2);
        const bool parentFirst = isRepOf(child, rep2) || isRepOf(parent, rep1);
        // Reversed on clear evidence alone. With the parent's representation #10 and the child's
        // #20, a relationship written (#10, #20) is parent first. Where the evidence points both
        // ways or is missing, the relationship is read as written, child first.
        if (parentFirst && !childFirst) out.insert(relation->id);
    }
    return out;
}

// Representations that share a frame without a transformation are walked as one
// node, each faced one kept apart, and every node's placements are worked out
// once: walking every path of same-frame links on its own grows exponentially.
std::map<std::int64_t, std::vector<Placement>>
STEPExtractor::instancePlacements(const std::map<std::int64_t, Rep>& reps, const std::set<std::int64_t>& faceReps,
                                  std::set<std::int64_t>* placed, std::map<std::int64_t, std::vector<Spread>>* spreads) {
    // Which representation lists each item, asked only of mapped items:
    // found at the first one, most files having none.
    std::optional<std::unordered_map<std::int64_t, std::int64_t>> owner;
    auto ownerOf = [&](std::int64_t item) -> std::optional<std::int64_t> {
        if (!owner) {
            owner.emplace();
            for (const auto& [id, rep] : reps)
                for (const auto& listed : rep.items)
                    if (auto r = listed.refID()) owner->emplace(*r, id);
        }
        auto it = owner->find(item);
        if (it == owner->end()) return std::nullopt;
        return it->second;
    };

    const auto reversed = relationshipsWrittenParentFirst();
    std::unordered_map<std::int64_t, std::vector<AssemblyLink>> transformed;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> sameFrame;
    // In the order of their numbers.
    for (const auto& e : file.entities) {
        const auto id = e.id;
        const STEPEntity::Part* rel = nullptr;
        for (const auto& p : e.parts)
            if (p.name == "REPRESENTATION_RELATIONSHIP" || p.name == "SHAPE_REPRESENTATION_RELATIONSHIP") {
                rel = &p;
                break;
            }
        if (rel && rel->args.size() > 3 && rel->args[2].refID() && rel->args[3].refID()) {
            std::int64_t rep1 = *rel->args[2].refID(), rep2 = *rel->args[3].refID();
            const bool parentFirst = reversed.count(id) > 0;
            // From here on rep1 is the child and rep2 the parent, whichever way the file has them.
            if (parentFirst) std::swap(rep1, rep2);
            const STEPEntity* t = nullptr;
            if (const auto* with = e.part("REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION"); with && !with->args.empty())
                t = file.entity(with->args[0]);
            if (t) {
                STEPValue a = (*t)[2], b = (*t)[3];
                // A writer that puts the parent first puts its item first too.
                if (parentFirst) std::swap(a, b);
                if (auto ra = a.refID(), rb = b.refID(); ra && rb) {
                    auto it = reps.find(rep1);
                    // The item lists have the last word on the pair's order: a should belong to
                    // the child. They are swapped where the child lists b and not a; where it
                    // lists both or neither, the order stands.
                    if (it != reps.end() && listsItem(it->second, *rb) && !listsItem(it->second, *ra)) std::swap(a, b);
                }
                std::optional<Placement> transform;
                if (t->name() == "ITEM_DEFINED_TRANSFORMATION") {
                    auto pa = placement(a), pb = placement(b);
                    // Out of frame a in the child, then into frame b in the parent. With equal
                    // axes, a at x = 10 and b at x = 100, the child's point x = 10 lands on 100, a
                    // shift of 90.
                    if (pa && pb) transform = pb->compose(pa->inverse());
                }
                // Any other kind of transformation, or a pair that could not be read, is tried as
                // a placement itself. If that fails too, no link is made.
                if (!transform) transform = placement(STEPValue::ref(t->id));
                if (transform) transformed[rep1].push_back({rep2, *transform});
            } else {
                // Filed both ways, as a link without a transformation has no child or parent side.
                sameFrame[rep1].push_back(rep2);
                sameFrame[rep2].push_back(rep1);
            }
            continue;
        }
        if (e.name() == "MAPPED_ITEM" && e.args().size() >= 3) {
            const auto* map = file.entity(e[1]);
            if (!map || map->name() != "REPRESENTATION_MAP") continue;
            auto mapped = (*map)[1].refID();
            if (!mapped) continue;
            auto parent = ownerOf(id);
            if (!parent) continue;
            auto origin = placement((*map)[0]);
            auto target = placement(e[2]);
            if (!origin || !target) continue;
            // A mapped item places the mapped representation inside the one that lists the item:
            // out of the map's origin frame, into the item's target frame.
            transformed[*mapped].push_back({*parent, target->compose(origin->inverse())});
        }
    }

    // Components of the representations that hold no faces, joined by same-frame links.
    std::unordered_map<std::int64_t, std::int64_t> root;
    std::function<std::int64_t(std::int64_t)> findRoot = [&](std::int64_t r) {
        auto it = root.find(r);
        if (it == root.end()) return r;
        std::int64_t top = r;
        while (root.count(top) && root[top] != top) top = root[top];
        // Points the entries passed on the way straight at the top, so long chains are not climbed
        // again. The count test comes first because operator[] would add an entry for an unknown
        // id.
        for (std::int64_t k = r; root.count(k) && root[k] != top;) {
            std::int64_t next = root[k];
            root[k] = top;
            k = next;
        }
        return top;
    };
    for (const auto& [r, partners] : sameFrame) {
        if (faceReps.count(r)) continue;
        for (auto s : partners) {
            if (faceReps.count(s)) continue;
            auto a = findRoot(r), b = findRoot(s);
            // The lower id becomes the root, so a component's name does not hang on the order the
            // hash map is walked in.
            if (a != b) root[std::max(a, b)] = std::min(a, b);
            root.emplace(std::min(a, b), std::min(a, b));
        }
    }
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> members;
    for (const auto& [r, partners] : sameFrame)
        if (!faceReps.count(r)) members[findRoot(r)].push_back(r);
    // The hash map gives members in no set order; sorted, their links are followed alike on every
    // run, which matters where a cap cuts the list short.
    for (auto& [k, m] : members) std::sort(m.begin(), m.end());

    // A node is a faced representation with the plain components beside it, or a plain component.
    auto nodeOf = [&](std::int64_t r) { return faceReps.count(r) ? r : findRoot(r); };
    auto nodeMembers = [&](std::int64_t node) {
        std::vector<std::int64_t> out;
        if (faceReps.count(node)) {
            out.push_back(node);
            // A set, so that a component joined to the faced representation by several links gives
            // its members, and with them its copies, once.
            std::set<std::int64_t> comps;
            if (auto it = sameFrame.find(node); it != sameFrame.end())
                for (auto s : it->second)
                    if (!faceReps.count(s)) comps.insert(findRoot(s));
            for (auto c : comps) {
                auto m = members.find(c);
                if (m != members.end()) out.insert(out.end(), m->second.begin(), m->second.end());
            }
        } else if (auto m = members.find(node); m != members.end()) {
            out = m->second;
        } else {
            out.push_back(node);
        }
        return out;
    };

    // The links from a node's members to the nodes above it, but for those
    // back onto the path walked; fn returns false to stop.
    auto eachLinkUp = [&](std::int64_t node, const std::unordered_set<std::int64_t>& path, const auto& fn) {
        for (auto member : nodeMembers(node)) {
            auto it = transformed.find(member);
            if (it == transformed.end()) continue;
            for (const auto& link : it->second) {
                auto parent = nodeOf(link.parent);
                // Skipping parents already on the path is what ends the recursion when a file's
                // links run in a circle.
                if (path.count(parent) || parent == node) continue;
                if (!fn(parent, link)) return;
            }
        }
    };

    std::unordered_map<std::int64_t, std::vector<Placement>> memo;
    std::unordered_set<std::int64_t> onPath, linked;
    bool capped = false;
    // Placements composed and compared, bounded by the file's size.
    std::int64_t work = placementWorkPerMB * startedMB();
    std::function<const std::vector<Placement>&(std::int64_t)> worlds = [&](std::int64_t node) -> const std::vector<Placement>& {
        // A node shared by many assemblies is worked out once. The reference returned stays good
        // while other nodes are added, as an unordered_map does not move its elements when it
        // rehashes.
        if (auto it = memo.find(node); it != memo.end()) return it->second;
        onPath.insert(node);
        std::vector<Placement> out;
        bool anyLink = false;
        eachLinkUp(node, onPath, [&](std::int64_t parent, const AssemblyLink& link) {
            if (work <= 0) return false;
            anyLink = true;
            const auto& above = worlds(parent);
            work -= std::int64_t(above.size());
            // One copy for each placement of the parent, so the counts multiply up the tree: 10
            // copies of a frame holding 20 links to one bolt give 200 bolts.
            for (const auto& w : above) out.push_back(w.compose(link.transform));
            // Tested after a parent's whole list is added, so the list may pass the cap by up to
            // that parent's copies.
            if (out.size() > maxPlacementsPerComponent || work <= 0) {
                capped = true;
                return false;
            }
            return true;
        });
        if (work <= 0) capped = true;
        // With nothing above it the node is a top of the assembly and stands at the world's
        // origin, unturned.
        if (!anyLink && out.empty()) out.push_back(Placement{});
        if (anyLink) linked.insert(node);
        onPath.erase(node);
        return memo[node] = dedupe(out, &work);
    };

    std::map<std::int64_t, std::vector<Placement>> result;
    std::size_t total = 0;
    for (auto r : faceReps) {
        auto list = worlds(r);
        // Empty when the budget ran out before a placement was kept; the shape is still drawn
        // once, where it was modelled.
        if (list.empty()) list.push_back(Placement{});
        if (total + list.size() > maxPlacementsInTotal) {
            capped = true;
            // Cut to the room left, but never to nothing: with room for 3, a list of 10 keeps 3,
            // and with no room it keeps 1. The total can therefore pass the cap by one copy for
            // each remaining representation.
            list.resize(std::max<std::size_t>(1, maxPlacementsInTotal > total ? maxPlacementsInTotal - total : 1));
        }
        total += list.size();
        result[r] = std::move(list);
        // Tells shapes an assembly link places from those standing at the origin for want of one.
        if (placed && linked.count(r)) placed->insert(r);
    }
    if (capped) warn("The assembly places its parts too many times; only some of the copies were drawn.");
    // Without a cap hit the result already holds the copies, and spreads is left untouched.
    if (!capped || !spreads) return result;

    // Every copy, past the caps: copies of one turn compose as one box of
    // origins, so a sheet of copies costs a composition for each turn it has.
    std::unordered_map<std::int64_t, std::vector<Spread>> spreadMemo;
    std::unordered_set<std::int64_t> spreadPath;
    // A budget of its own, since the first walk may have used up the other.
    std::int64_t spreadWork = placementWorkPerMB * startedMB();
    std::function<const std::vector<Spread>&(std::int64_t)> spreadOf = [&](std::int64_t node) -> const std::vector<Spread>& {
        if (auto it = spreadMemo.find(node); it != spreadMemo.end()) return it->second;
        spreadPath.insert(node);
        SpreadSet out;
        bool anyLink = false;
        eachLinkUp(node, spreadPath, [&](std::int64_t parent, const AssemblyLink& link) {
            anyLink = true;
            for (const auto& above : spreadOf(parent)) {
                if (--spreadWork < 0) return false;
                const Placement& t = above.turn;
                // The link's offset is turned by the parent's turn and moves the whole box: for an
                // unturned parent, origins from (0,0,0) to (100,50,0) and an offset of (10,0,0)
                // give (10,0,0) to (110,50,0).
                const V3 shift = t.turn(link.transform.o);
                out.add({{0, 0, 0}, t.turn(link.transform.x), t.turn(link.transform.y), t.turn(link.transform.z)},
                        above.lo + shift, above.hi + shift, maxPlacementsPerComponent);
            }
            return true;
        });
        if (!anyLink && out.spreads.empty()) out.spreads.push_back({Placement{}, {0, 0, 0}, {0, 0, 0}});
        spreadPath.erase(node);
        return spreadMemo[node] = std::move(out.spreads);
    };
    for (auto r : faceReps) {
        auto list = spreadOf(r);
        // As with the placements, a representation the budget left without a spread gets one at
        // the origin.
        if (list.empty()) list.push_back({Placement{}, {0, 0, 0}, {0, 0, 0}});
        (*spreads)[r] = std::move(list);
    }
    return result;
}

} // namespace quarn
