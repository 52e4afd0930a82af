/*
 * Decides which paths belong to placed models and which models lie under a set of ordinary paths.
 * The second question uses the answer to the first, so a frame or its group members cannot select
 * a model. Both functions only read the lists they are given.
 */
#include "QuarnCore/Models/ModelFrames.h"

#include <algorithm>

#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

std::unordered_set<Uuid> ModelFrames::modelFramePathIDs(const std::vector<VectorPath>& paths,
                                                        const std::vector<PlacedModel>& models) {
    std::unordered_set<Uuid> ids;
    for (const PlacedModel& m : models) ids.insert(m.frameID);
    if (ids.empty()) return ids;
    // Groups are collected in a pass of their own because a group member may stand before its
    // frame in the path list.
    std::unordered_set<Uuid> groups;
    for (const VectorPath& p : paths)
        if (p.groupID && ids.contains(p.id)) groups.insert(*p.groupID);
    if (groups.empty()) return ids;
    for (const VectorPath& p : paths)
        if (p.groupID && groups.contains(*p.groupID)) ids.insert(p.id);
    return ids;
}

std::vector<Uuid> ModelFrames::modelFrameIDs(const std::vector<VectorPath>& paths,
                                             const std::vector<PlacedModel>& models, const std::vector<Uuid>& under) {
    const std::unordered_set<Uuid> wanted(under.begin(), under.end());
    const std::unordered_set<Uuid> frames = modelFramePathIDs(paths, models);
    std::vector<const VectorPath*> candidates;
    for (const VectorPath& p : paths)
        if (wanted.contains(p.id) && !frames.contains(p.id) && p.points().size() >= 2) candidates.push_back(&p);
    std::vector<Uuid> out;
    if (candidates.empty()) return out;
    for (const PlacedModel& m : models) {
        // A model whose frame path no longer exists has no rectangle to test and is left out.
        const auto frame = std::find_if(paths.begin(), paths.end(), [&](const VectorPath& p) { return p.id == m.frameID; });
        if (frame == paths.end()) continue;
        const Rect2 r = frame->bounds();
        // One candidate must fit entirely by itself; points of different candidates are not
        // combined.
        const bool covered = std::any_of(candidates.begin(), candidates.end(), [&](const VectorPath* c) {
            const auto& pts = c->points();
            return std::all_of(pts.begin(), pts.end(), [&](Vec2 p) { return r.contains(p); });
        });
        if (covered) out.push_back(m.frameID);
    }
    return out;
}

} // namespace quarn
