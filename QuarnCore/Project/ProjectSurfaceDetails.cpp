/*
 * Manages the surface details of placed models, each naming its paths through a group, a list of
 * ids, or both. One helper resolves a detail to the paths that exist now, leaving out model
 * frames, and the edits rely on it to drop details that have become empty. Adding first takes the
 * paths out of their former details. Lists are compared or searched before mutate() is called, so
 * that storage is not detached for nothing.
 */
#include <algorithm>
#include <unordered_set>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

// Membership with the frame set already known, so callers walking many details build it once.
std::vector<VectorPath> membersOf(const CowList<VectorPath>& paths, const std::unordered_set<Uuid>& frames,
                                  const SurfaceDetail& detail) {
    const std::unordered_set<Uuid> listed(detail.pathIDs.begin(), detail.pathIDs.end());
    std::vector<VectorPath> out;
    // Walking the paths rather than the ids gives project order, skips ids that no longer exist,
    // and returns a path once even if it is both listed and in the group.
    for (const VectorPath& p : paths) {
        if (frames.contains(p.id)) continue;
        if (listed.contains(p.id) || (detail.groupID && p.groupID == detail.groupID)) out.push_back(p);
    }
    return out;
}

} // namespace

std::vector<SurfaceDetail> Project::details(const Uuid& frameID) const {
    if (auto m = model(frameID)) return m->details;
    return {};
}

// Finds the first detail, in model order, that lists the path or names its group, and returns it
// with its model.
std::optional<Project::DetailMatch> Project::detail(const Uuid& pathID) const {
    const VectorPath* p = path(pathID);
    const Uuid* group = p && p->groupID ? &*p->groupID : nullptr;
    for (const PlacedModel& m : *models)
        for (const SurfaceDetail& d : m.details) {
            const bool listed = std::find(d.pathIDs.begin(), d.pathIDs.end(), pathID) != d.pathIDs.end();
            if (listed || (d.groupID && group && *d.groupID == *group)) return DetailMatch{m, d};
        }
    return std::nullopt;
}

std::vector<VectorPath> Project::detailPaths(const SurfaceDetail& detail) const {
    return membersOf(paths, modelFramePathIDs(), detail);
}

// The frame set is built once for all details; calling detailPaths for each would build it every
// time.
std::unordered_set<Uuid> Project::detailMemberIDs() const {
    const auto frames = modelFramePathIDs();
    std::unordered_set<Uuid> ids;
    for (const PlacedModel& m : *models)
        for (const SurfaceDetail& d : m.details)
            for (const VectorPath& p : membersOf(paths, frames, d)) ids.insert(p.id);
    return ids;
}

// Makes a new detail from the given paths on one model. Frames, unknown ids and repeats are
// dropped; if nothing remains, or the model is unknown, it returns nullopt and changes nothing.
std::optional<SurfaceDetail> Project::addDetail(const std::vector<Uuid>& members, const Uuid& modelID,
                                                SurfaceDetail::Carve carve, double height, double lineWidth,
                                                SurfaceDetail::Wall wall, double wallAngle) {
    const auto it = std::find_if(models->begin(), models->end(), [&](const PlacedModel& m) { return m.id == modelID; });
    if (it == models->end()) return std::nullopt;
    // Kept as an index because removeDetail may detach the list, which the iterator would not
    // survive. It edits details only, so the model's position holds.
    const auto index = static_cast<std::size_t>(it - models->begin());

    const auto frames = modelFramePathIDs();
    std::unordered_set<Uuid> existing;
    for (const VectorPath& p : paths) existing.insert(p.id);
    std::vector<Uuid> valid;
    for (const Uuid& id : members)
        if (!frames.contains(id) && existing.contains(id) &&
            std::find(valid.begin(), valid.end(), id) == valid.end())
            valid.push_back(id);
    if (valid.empty()) return std::nullopt;

    // Taken out of their former details, in whichever model, before the new one is added; later,
    // this call would remove the new detail's paths as well.
    removeDetail(valid);

    const std::unordered_set<Uuid> chosen(valid.begin(), valid.end());
    // An ungrouped path enters as nullopt, so a mix of grouped and ungrouped paths has more than
    // one entry and cannot pass for a whole group.
    std::set<std::optional<Uuid>> groups;
    for (const VectorPath& p : paths)
        if (chosen.contains(p.id)) groups.insert(p.groupID);

    SurfaceDetail d;
    d.id = Uuid::random();
    d.carve = carve;
    d.height = height;
    d.lineWidth = lineWidth;
    d.wall = wall;
    d.wallAngle = wallAngle;
    d.laser = SurfaceDetail::Laser::none;
    d = d.sanitized();

    bool wholeGroup = false;
    if (groups.size() == 1 && *groups.begin()) {
        const Uuid g = **groups.begin();
        // The group is named only if each of its paths was chosen. Three of three gives a groupID,
        // and paths joining the group later belong to the detail too; two of three gives a plain
        // list of ids.
        wholeGroup = std::all_of(paths.begin(), paths.end(),
                                 [&](const VectorPath& p) { return p.groupID != g || chosen.contains(p.id); });
        if (wholeGroup) d.groupID = g;
    }
    if (!wholeGroup) d.pathIDs = valid;

    models.mutate()[index].details.push_back(d);
    return d;
}

void Project::removeDetail(const std::vector<Uuid>& members) {
    const std::unordered_set<Uuid> removed(members.begin(), members.end());
    if (removed.empty()) return;
    const auto frames = modelFramePathIDs();
    for (std::size_t i = 0; i < models->size(); ++i) {
        if ((*models)[i].details.empty()) continue;
        std::vector<SurfaceDetail> rebuilt;
        // Worked on as a copy, so the stored details stay as they were until the comparison at the
        // end.
        for (SurfaceDetail d : (*models)[i].details) {
            if (d.groupID) {
                const Uuid g = *d.groupID;
                // The group matters only if one of its present paths is being removed; otherwise
                // the detail goes on naming it.
                const bool touched = std::any_of(paths.begin(), paths.end(), [&](const VectorPath& p) {
                    return p.groupID == g && removed.contains(p.id);
                });
                if (touched) {
                    // A group losing a path no longer describes the detail: name the rest.
                    std::vector<Uuid> ids;
                    // For a group of a, b and c with b removed, the detail now lists a and c,
                    // followed by the ids it already listed.
                    for (const VectorPath& p : paths)
                        if (p.groupID == g && !removed.contains(p.id)) ids.push_back(p.id);
                    ids.insert(ids.end(), d.pathIDs.begin(), d.pathIDs.end());
                    d.pathIDs = std::move(ids);
                    d.groupID.reset();
                }
            }
            std::erase_if(d.pathIDs, [&](const Uuid& id) { return removed.contains(id); });
            // A detail with no existing path left is dropped, even if it still lists ids.
            if (!membersOf(paths, frames, d).empty()) rebuilt.push_back(std::move(d));
        }
        if (rebuilt != (*models)[i].details) models.mutate()[i].details = std::move(rebuilt);
    }
}

// Replaces the first detail with the same id, sanitized; an unknown id changes nothing.
void Project::setDetail(const SurfaceDetail& detail) {
    for (std::size_t i = 0; i < models->size(); ++i) {
        const auto& list = (*models)[i].details;
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k].id == detail.id) {
                models.mutate()[i].details[k] = detail.sanitized();
                return;
            }
    }
}

void Project::pruneDetails() {
    const auto frames = modelFramePathIDs();
    for (std::size_t i = 0; i < models->size(); ++i) {
        const auto& list = (*models)[i].details;
        auto dead = [&](const SurfaceDetail& d) { return membersOf(paths, frames, d).empty(); };
        // Checked first so that a model with only live details does not detach the list.
        if (std::none_of(list.begin(), list.end(), dead)) continue;
        std::erase_if(models.mutate()[i].details, dead);
    }
}

// A hash that changes with the details' settings or with the ids, order or points of their paths,
// so that a caller can notice either. A model without details gives 0.
std::int64_t Project::detailSignature(const PlacedModel& model) const {
    if (model.details.empty()) return 0;
    const auto frames = modelFramePathIDs();
    Hasher h;
    h.add(model.details);
    for (const SurfaceDetail& d : model.details)
        for (const VectorPath& p : membersOf(paths, frames, d)) {
            h.addHashed(p.id);
            // The point count marks where one path's coordinates end, so the same numbers divided
            // differently among paths feed the hash differently.
            h.add(static_cast<std::int64_t>(p.points().size()));
            for (const Vec2& v : p.points()) h.add(v.x).add(v.y); // add() hashes -0 as 0
        }
    return static_cast<std::int64_t>(h.value());
}

} // namespace quarn
