// Edits of paths as a set: transforming, re-laying a group's outlines, pruning.

#include <algorithm>
#include <limits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

// A toolpath that cut some of the old outlines cuts all the new ones, where the first old one stood.
std::vector<Uuid> remap(const std::vector<Uuid>& list, const std::unordered_set<Uuid, UuidQuickHash>& old,
                        const std::vector<Uuid>& fresh) {
    // A list naming none of the old outlines comes back unchanged, so the callers' comparison sees
    // no difference and leaves the storage alone.
    if (std::none_of(list.begin(), list.end(), [&](const Uuid& id) { return old.contains(id); })) return list;
    std::vector<Uuid> out;
    bool placed = false;
    // With old {o1, o2} and fresh {n1, n2, n3}, the list [x, o1, y, o2] becomes [x, n1, n2, n3,
    // y]: o1 is swapped for the whole new set, o2 is just dropped, and x and y keep their order.
    for (const Uuid& id : list) {
        if (!old.contains(id)) out.push_back(id);
        else if (!placed) {
            out.insert(out.end(), fresh.begin(), fresh.end());
            placed = true;
        }
    }
    return out;
}

} // namespace

// Transforms the paths in ids and carries along what depends on them: depths of proportion-locked
// models, depths of toolpaths that cut only these paths, and imported moves. The order matters,
// since the imported moves are judged before the paths change and carried after.
void Project::transformVectors(const IDSet& ids, const Transform2D& t, bool reversing) {
    if (ids.empty()) return;
    // Asked before any path moves: afterwards a sealed fingerprint would no longer match its
    // vectors, and a good link could not be told from a broken one.
    const IDSet inLine = importedMovesInLine(ids);

    paths.modifyEach([&](VectorPath& p) {
        if (!ids.contains(p.id)) return false;
        p = reversing ? p.transformed(t).reversed() : p.transformed(t);
        return true;
    });

    // Depths follow only a usable scale that differs from 1. A zero, negative, infinite or NaN
    // scale would ruin them, and a scale within 1e-12 of 1 is not worth detaching the lists for.
    const double s = t.lengthScale();
    if (s > 1e-9 && std::isfinite(s) && std::abs(s - 1) > 1e-12) {
        for (std::size_t i = 0; i < models->size(); ++i) {
            const PlacedModel& m = (*models)[i];
            // An unlocked model keeps its depth when its frame is resized.
            if (!m.lockProportions || !ids.contains(m.frameID)) continue;
            // From here on only w is used: mutate() may detach the list, so m can refer to the
            // former storage.
            PlacedModel& w = models.mutate()[i];
            w.depth *= s;
            for (SurfaceDetail& d : w.details) {
                d.height *= s;
                d.lineWidth *= s;
            }
        }
        const double thickness = job.thickness;
        for (std::size_t k = 0; k < toolpaths->size(); ++k) {
            const ToolpathSpec& spec = (*toolpaths)[k];
            // A cut that reaches the thickness, to within 1e-6, keeps its depth, so shrinking the
            // outlines does not turn a through cut into a pocket. Written negated so that a NaN
            // depth is skipped as well.
            if (spec.pathIDs.empty() || !(spec.cutDepth < thickness - 1e-6)) continue;
            // A single named path outside ids is enough to leave the toolpath's depths as they
            // are.
            if (!std::all_of(spec.pathIDs.begin(), spec.pathIDs.end(), [&](const Uuid& id) { return ids.contains(id); }))
                continue;
            // Never scaled past the material: a scaled-up depth stops at the thickness.
            ToolpathSpec& w = toolpaths.mutate()[k];
            // With thickness 18 and s = 2, a start of 5 becomes 10 and a cut of 10 stops at 18
            // instead of 20.
            w.startDepth = std::min(w.startDepth * s, thickness);
            w.cutDepth = std::min(w.cutDepth * s, thickness);
        }
    }

    // Runs last: it fingerprints the paths where they now lie, and the depths it reads from the
    // carried moves replace those scaled above.
    carryImportedMoves(ids, t, inLine);
}

std::vector<VectorPath> Project::groupPaths(const Uuid& groupID) const {
    std::vector<VectorPath> out;
    for (const VectorPath& p : *paths)
        if (p.groupID == groupID) out.push_back(p);
    return out;
}

// True when the group's present outlines are still the given layout, merely placed elsewhere: a
// fit must exist, cover the layout completely and leave a residual within the tolerance for these
// outlines.
bool Project::groupMatchesLayout(const Uuid& groupID, const std::vector<VectorPath>& previousLayout) const {
    const auto current = groupPaths(groupID);
    const auto fit = TextRelayout::bestFit(previousLayout, current);
    return fit && fit->complete && fit->residual <= TextRelayout::tolerance(current);
}

// Swaps a group's outlines for a new layout, placed as the old outlines were placed relative to
// the previous layout. Returns nullopt and changes nothing when the group has no paths or the new
// layout is empty; otherwise returns the matched flag that the placement reported.
std::optional<bool> Project::replaceGroupOutlines(const Uuid& groupID, const std::vector<VectorPath>& previousLayout,
                                                  const std::vector<VectorPath>& newLayout,
                                                  TextRelayout::Fallback fallback) {
    const std::vector<VectorPath> old = groupPaths(groupID);
    if (old.empty() || newLayout.empty()) return std::nullopt;
    const auto [t, matched] = TextRelayout::placement(previousLayout, old, fallback);
    // A negative determinant means the placement mirrors. With a = -1, d = 1 and b = c = 0 the
    // test reads -1 < 0.
    const bool mirrored = t.a * t.d < t.b * t.c;

    std::vector<VectorPath> fresh;
    fresh.reserve(newLayout.size());
    for (const VectorPath& p : newLayout) {
        // Mirroring flips the direction in which an outline runs; reversing it restores the
        // direction it had in the layout.
        VectorPath q = mirrored ? p.transformed(t).reversed() : p.transformed(t);
        q.groupID = groupID;
        fresh.push_back(std::move(q));
    }

    // With equal counts each new outline takes over the id and layer of the old one at the same
    // position. References by id then stay good, and the remapping further down is skipped.
    if (fresh.size() == old.size()) {
        for (std::size_t k = 0; k < fresh.size(); ++k) {
            fresh[k].id = old[k].id;
            fresh[k].layerID = old[k].layerID;
        }
    } else {
        // The layer most old outlines were on; a tie goes to the earlier outline.
        std::vector<Uuid> resolved;
        for (const VectorPath& p : old) resolved.push_back(layerID(p));
        std::unordered_map<Uuid, int> counts;
        for (const Uuid& id : resolved) ++counts[id];
        Uuid winner = resolved.empty() ? firstLayerID() : resolved.front();
        int best = 0;
        // Only a strictly larger count takes over. For layers A, B, B, A both counts are 2: A sets
        // best to 2 and B cannot exceed it, so A wins.
        for (const Uuid& id : resolved)
            if (counts[id] > best) winner = id, best = counts[id];
        for (VectorPath& p : fresh) p.layerID = winner;
    }

    std::unordered_set<Uuid, UuidQuickHash> oldIDs;
    for (const VectorPath& p : old) oldIDs.insert(p.id);
    // Outlines standing in one run are replaced where they stand, and the
    // list around them keeps its storage.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::size_t first = none, last = none, found = 0;
    for (std::size_t i = 0; i < paths->size(); ++i)
        if (oldIDs.contains(paths[i].id)) {
            if (first == none) first = i;
            last = i;
            ++found;
        }
    // The old outlines form one run exactly when the span equals their number. Indexes 4, 5, 6
    // give 6 - 4 + 1 = 3 for three found; 4 and 6 also span 3 but only two were found, so the list
    // is rebuilt.
    if (found > 0 && last - first + 1 == found) {
        // The outlines are passed without being moved from, because their ids are read again
        // below.
        paths.replace(first, last + 1, fresh);
    } else {
        std::vector<VectorPath> list;
        list.reserve(paths->size() - old.size() + fresh.size());
        bool inserted = false;
        // For scattered outlines the whole new set goes in where the first old one stood. The
        // other old ones are left out, and the remaining paths keep their order.
        for (const VectorPath& p : *paths) {
            if (!oldIDs.contains(p.id)) {
                list.push_back(p);
            } else if (!inserted) {
                list.insert(list.end(), fresh.begin(), fresh.end());
                inserted = true;
            }
        }
        paths = std::move(list);
    }

    std::unordered_set<Uuid, UuidQuickHash> freshIDs;
    std::vector<Uuid> freshOrder;
    for (const VectorPath& p : fresh) {
        freshIDs.insert(p.id);
        freshOrder.push_back(p.id);
    }
    // The sets are compared regardless of order. When they are equal, each reference in toolpaths
    // and details still names an existing outline.
    if (freshIDs != oldIDs) {
        for (std::size_t k = 0; k < toolpaths->size(); ++k) {
            auto ids = remap((*toolpaths)[k].pathIDs, oldIDs, freshOrder);
            // mutate() is called only for a list that really changed, so untouched toolpaths do
            // not cause a detach.
            if (ids != (*toolpaths)[k].pathIDs) toolpaths.mutate()[k].pathIDs = std::move(ids);
        }
        for (std::size_t i = 0; i < models->size(); ++i) {
            const auto& details = (*models)[i].details;
            for (std::size_t d = 0; d < details.size(); ++d) {
                auto ids = remap(details[d].pathIDs, oldIDs, freshOrder);
                if (ids != (*models)[i].details[d].pathIDs) models.mutate()[i].details[d].pathIDs = std::move(ids);
            }
        }
    }
    return matched;
}

// Drops records whose paths are gone. Images and models live as long as the path that is their
// frame exists; text blocks and annotations live as long as at least one path carries their id as
// its group.
void Project::pruneTextBlocks() {
    if (!images->empty() || !models->empty()) {
        std::unordered_set<Uuid, UuidQuickHash> pathIDs;
        pathIDs.reserve(paths->size());
        for (const VectorPath& p : *paths) pathIDs.insert(p.id);
        auto orphan = [&](const auto& r) { return !pathIDs.contains(r.frameID); };
        // Looking first avoids calling mutate(), and so detaching shared storage, when nothing is
        // to be removed.
        if (std::any_of(images->begin(), images->end(), orphan)) std::erase_if(images.mutate(), orphan);
        if (std::any_of(models->begin(), models->end(), orphan)) std::erase_if(models.mutate(), orphan);
        // Comes after the models are pruned, so no time goes into details of models just dropped.
        // It runs even if no model went, since a detail can lose its paths while its frame
        // remains.
        pruneDetails();
    }
    if (!textBlocks->empty() || !annotations->empty()) {
        // The blocks' few ids are looked for among the paths' groups, and the
        // paths are read only until every one is found.
        std::vector<Uuid> wanted;
        for (const TextBlock& t : *textBlocks) wanted.push_back(t.id);
        for (const GroupAnnotation& a : *annotations) wanted.push_back(a.id);
        // Sorting allows the binary searches below, and removing repeats makes missing count
        // distinct ids, as the early stop requires.
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::vector<char> found(wanted.size(), 0);
        std::size_t missing = wanted.size();
        const Uuid* previous = nullptr;
        for (std::size_t i = 0; i < paths->size() && missing > 0; ++i) {
            const std::optional<Uuid>& g = paths[i].groupID;
            // A group's paths stand together: one question for them all.
            if (!g || (previous && *previous == *g)) continue;
            // Points into paths, which this loop does not change. Should a group stand in several
            // runs, it is merely looked up again.
            previous = &*g;
            const auto at = std::lower_bound(wanted.begin(), wanted.end(), *g);
            if (at == wanted.end() || *at != *g) continue;
            char& seen = found[static_cast<std::size_t>(at - wanted.begin())];
            // An id is counted down once only. Otherwise a group met in two runs would lower
            // missing twice and end the scan before the other ids were looked for.
            if (!seen) --missing;
            seen = 1;
        }
        auto orphan = [&](const auto& r) {
            // Each block's and annotation's id was put into wanted, so the search lands exactly on
            // it and the index is in range.
            return !found[static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), r.id) - wanted.begin())];
        };
        if (std::any_of(textBlocks->begin(), textBlocks->end(), orphan)) std::erase_if(textBlocks.mutate(), orphan);
        if (std::any_of(annotations->begin(), annotations->end(), orphan)) std::erase_if(annotations.mutate(), orphan);
    }
}

} // namespace quarn
