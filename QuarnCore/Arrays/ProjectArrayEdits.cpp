/*
 * Answers which array a path belongs to and how its copies vary, and adds, changes, previews,
 * breaks apart or removes arrays. The editing methods change the project's `arrays` list and,
 * where copies must be made anew, call regenerateArrays(), which makes the paths. Lookups go by
 * the copy groups an array names and by its lists of source ids. Changes to the shared list go
 * through mutate(), so a position is found first and carried over as an index.
 */
#include <algorithm>
#include <limits>

#include "QuarnCore/Arrays/ArrayLayout.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Arrays/ArraySourceFacts.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

bool holds(const std::vector<Uuid>& list, const Uuid& id) { return std::find(list.begin(), list.end(), id) != list.end(); }

} // namespace

// Copy groups are asked first, across the whole list: a path made by one array and listed as a
// source by another belongs to the one that made it.
std::optional<PathArray> Project::arrayContaining(const Uuid& pathID) const {
    const VectorPath* p = arrays->empty() ? nullptr : path(pathID);
    if (!p) return std::nullopt;
    if (p->groupID)
        for (const PathArray& a : *arrays)
            if (holds(a.copyGroupIDs(), *p->groupID)) return a;
    for (const PathArray& a : *arrays)
        if (holds(a.sourcePathIDs, pathID) || (p->groupID && holds(a.sourceGroupIDs, *p->groupID))) return a;
    return std::nullopt;
}

std::optional<PathArray> Project::arrayContainingAny(const IDSet& ids) const {
    if (arrays->empty() || ids.empty()) return std::nullopt;
    std::map<Uuid, std::size_t> copyGroup, sourceGroup, sourcePath;
    // The maps spare a search of the arrays for each path. emplace() keeps the first array for an
    // id named twice, as the search in arrayContaining() does.
    for (std::size_t i = 0; i < arrays->size(); ++i) {
        const PathArray& a = (*arrays)[i];
        for (const Uuid& g : a.copyGroupIDs()) copyGroup.emplace(g, i);
        for (const Uuid& g : a.sourceGroupIDs) sourceGroup.emplace(g, i);
        for (const Uuid& p : a.sourcePathIDs) sourcePath.emplace(p, i);
    }
    for (const VectorPath& p : *paths) {
        if (!ids.contains(p.id)) continue;
        if (p.groupID)
            if (const auto it = copyGroup.find(*p.groupID); it != copyGroup.end()) return (*arrays)[it->second];
        // The earlier array wins: a path listed by array 2 whose group is listed by array 0
        // answers array 0.
        std::optional<std::size_t> best;
        if (const auto it = sourcePath.find(p.id); it != sourcePath.end()) best = it->second;
        if (p.groupID)
            if (const auto it = sourceGroup.find(*p.groupID); it != sourceGroup.end())
                best = best ? std::min(*best, it->second) : it->second;
        if (best) return (*arrays)[*best];
    }
    return std::nullopt;
}

std::vector<PathArray> Project::arraysWholly(const IDSet& in) const {
    std::vector<PathArray> out;
    for (const PathArray& a : *arrays) {
        const std::vector<VectorPath> source = arraySourcePaths(a);
        // all_of is true for an empty list, so an array without sources is turned away first.
        if (!source.empty() &&
            std::all_of(source.begin(), source.end(), [&](const VectorPath& p) { return in.contains(p.id); }))
            out.push_back(a);
    }
    return out;
}

namespace {

// Distinct varying source groups of one array.
std::int64_t varyingGroups(const Project& project, const PathArray& a, const std::vector<BarcodeBlock>& barcodes,
                           bool stopAtFirst) {
    // A group counts once however many paths it has, and ungrouped paths do not count. With
    // stopAtFirst the answer is 0 or 1.
    std::set<Uuid> seen;
    std::int64_t n = 0;
    for (const VectorPath& p : project.arraySourcePaths(a)) {
        if (!p.groupID || !seen.insert(*p.groupID).second) continue;
        if (project.arrayGroupVaries(*p.groupID, barcodes)) {
            ++n;
            if (stopAtFirst) break;
        }
    }
    return n;
}

} // namespace

bool Project::arrayCopiesVary() const {
    if (arrays->empty()) return false;
    const std::vector<BarcodeBlock> b = barcodes();
    return std::any_of(arrays->begin(), arrays->end(),
                       [&](const PathArray& a) { return varyingGroups(*this, a, b, true) > 0; });
}

std::int64_t Project::arrayVaryingCopyLayouts() const {
    if (arrays->empty()) return 0;
    const std::vector<BarcodeBlock> b = barcodes();
    std::int64_t total = 0;
    // Nine copies with two varying groups add 18 layouts.
    for (const PathArray& a : *arrays)
        if (a.copyCount() >= 1) total += a.copyCount() * varyingGroups(*this, a, b, false);
    return total;
}

Project::ArrayCopyCounts Project::arrayCopies(const PathArray& array) const {
    const std::vector<VectorPath> sources = arraySourcePaths(array);
    return arraysources::copies(*this, array, sources, arraysources::valuesLeft(*this, sources));
}

Project::ArrayCopyCounts arraysources::copies(const Project& project, const PathArray& array,
                                              const std::vector<VectorPath>& sources,
                                              const std::optional<Project::ArrayValuesLeft>& left) {
    // The plan's first place is the sources' own, so both counts include it. Twelve places with
    // five list values left give 12 and 5 if the cap allows that many; no values left still gives
    // 1.
    const std::int64_t layout = static_cast<std::int64_t>(plan(project, array, sources).copies.size());
    const std::int64_t made = std::min(layout, left ? left->left : layout);
    return {layout, std::max<std::int64_t>(
                        1, std::min(made, Project::arrayCopyCap(static_cast<std::int64_t>(sources.size()))))};
}

std::optional<Uuid> Project::addArray(const IDSet& of, const ArraySettings& settings, const Uuid& id,
                                      const TextFieldValues& values, const ArrayRenderer& render,
                                      ArrayMoves* deferred) {
    // Frames of pictures and models and copies of arrays are passed over; when nothing else is
    // chosen, the project stays as it was.
    const IDSet frames = pictureAndModelFrameIDs();
    std::vector<Uuid> pathIDs, groupIDs;
    for (const VectorPath& p : *paths) {
        if (!of.contains(p.id) || frames.contains(p.id) || isArrayCopy(p)) continue;
        pathIDs.push_back(p.id);
        // Noting the group makes its other paths sources too, even those not chosen:
        // arraySourcePaths() takes paths by id or by group.
        if (p.groupID && !holds(groupIDs, *p.groupID)) groupIDs.push_back(*p.groupID);
    }
    if (pathIDs.empty()) return std::nullopt;
    arrays.mutate().emplace_back(id, std::move(groupIDs), std::move(pathIDs), settings, 0);
    regenerateArrays(values, render, deferred);
    return id;
}

void Project::setArraySettings(const Uuid& arrayID, const ArraySettings& settings, const TextFieldValues& values,
                               const ArrayRenderer& render, ArrayMoves* deferred) {
    const auto it = std::find_if(arrays->begin(), arrays->end(), [&](const PathArray& a) { return a.id() == arrayID; });
    if (it == arrays->end()) return;
    // The index before mutate(): a shared list is copied there, and `it` points into the old one.
    const auto index = static_cast<std::size_t>(it - arrays->begin());
    arrays.mutate()[index].settings = settings;
    regenerateArrays(values, render, deferred);
}

Project Project::previewArray(const PathArray& array, const TextFieldValues& values,
                              const ArrayRenderer& render) const {
    // The preview is built on a copy, so this project keeps its paths. A known array takes only
    // the new settings and keeps its own sources; an unknown one is appended whole.
    Project copy = *this;
    const auto it = std::find_if(copy.arrays->begin(), copy.arrays->end(),
                                 [&](const PathArray& a) { return a.id() == array.id(); });
    if (it != copy.arrays->end()) {
        const auto index = static_cast<std::size_t>(it - copy.arrays->begin());
        copy.arrays.mutate()[index].settings = array.settings;
    } else
        copy.arrays.mutate().push_back(array);
    copy.regenerateArrays(values, render);
    return copy;
}

void Project::breakApartArray(const Uuid& arrayID) {
    // Asked first, so an unknown id does not make mutate() copy a shared list. After the erase the
    // copies stay as paths of the project, no longer named by this array.
    if (std::none_of(arrays->begin(), arrays->end(), [&](const PathArray& a) { return a.id() == arrayID; })) return;
    std::erase_if(arrays.mutate(), [&](const PathArray& a) { return a.id() == arrayID; });
}

void Project::removeArray(const Uuid& arrayID) {
    const auto it = std::find_if(arrays->begin(), arrays->end(), [&](const PathArray& a) { return a.id() == arrayID; });
    if (it == arrays->end()) return;
    const PathArray first = *it;
    // The copies go while the entry still names their groups; the sources stay.
    removeArrayCopies(first);
    std::erase_if(arrays.mutate(), [&](const PathArray& a) { return a.id() == arrayID; });
}

} // namespace quarn
