/*
 * Works out which single model a selection of paths refers to. One query accepts only a model's
 * frame with paths that belong to it; the other gathers selected paths that could form a surface
 * detail and finds their model by ever weaker evidence: a selected frame, then existing
 * membership, then position. Both give up with nullopt rather than choose between several models.
 */
#include <algorithm>
#include <unordered_set>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/DetailCandidate.h"

namespace quarn {

// Needs exactly one model whose frame is selected, and nothing selected beside that frame, its
// group and the paths of the model's details. Two models on one selected frame also give nullopt.
std::optional<PlacedModel> Project::selectedModel(const IDSet& selection) const {
    const PlacedModel* chosen = nullptr;
    for (const PlacedModel& m : *models)
        if (selection.contains(m.frameID)) {
            if (chosen) return std::nullopt;
            chosen = &m;
        }
    if (!chosen) return std::nullopt;

    std::unordered_set<Uuid> allowed{chosen->frameID};
    if (const VectorPath* frame = path(chosen->frameID); frame && frame->groupID)
        for (const VectorPath& p : paths)
            if (p.groupID == frame->groupID) allowed.insert(p.id);
    for (const SurfaceDetail& d : chosen->details)
        for (const VectorPath& p : detailPaths(d)) allowed.insert(p.id);
    for (const Uuid& id : selection)
        if (!allowed.contains(id)) return std::nullopt;
    return *chosen;
}

std::optional<DetailCandidate> Project::detailCandidate(const IDSet& selection) const {
    const auto frames = modelFramePathIDs();
    std::vector<const VectorPath*> qualifying;
    // Frames and image paths are left out here, so they do not become detail members; a selected
    // frame still counts below in naming the model.
    for (const VectorPath& p : paths)
        if (selection.contains(p.id) && !frames.contains(p.id) && !image(p.id)) qualifying.push_back(&p);
    if (qualifying.empty()) return std::nullopt;

    // Runs parallel to qualifying, with nullopt for a path that is in no detail.
    std::vector<std::optional<DetailMatch>> found;
    found.reserve(qualifying.size());
    for (const VectorPath* p : qualifying) found.push_back(detail(p->id));

    std::optional<PlacedModel> chosen;
    bool inferred = false;

    // A selected frame names the model outright.
    std::vector<Uuid> selectedFrames;
    for (const PlacedModel& m : *models)
        if (selection.contains(m.frameID) &&
            std::find(selectedFrames.begin(), selectedFrames.end(), m.frameID) == selectedFrames.end())
            selectedFrames.push_back(m.frameID);
    // Frames are counted by distinct id, so two models sharing one frame do not make the selection
    // ambiguous here.
    if (selectedFrames.size() > 1) return std::nullopt;
    if (selectedFrames.size() == 1) chosen = model(selectedFrames.front());

    // Paths already in details of one model belong to it wherever they lie.
    if (!chosen) {
        std::set<Uuid> owners;
        bool allFound = true;
        for (const auto& f : found) {
            if (f) owners.insert(f->model.id);
            else allFound = false;
        }
        // A single path without a detail, or a second owner, rules this step out and leaves the
        // decision to the frames.
        if (allFound && owners.size() == 1)
            for (const PlacedModel& m : *models)
                if (m.id == *owners.begin()) {
                    chosen = m;
                    break;
                }
    }

    // Otherwise the one model whose frame holds the whole selection.
    if (!chosen) {
        Rect2 box = Rect2::empty;
        for (const VectorPath* p : qualifying) box = box.unionWith(p->bounds());
        const PlacedModel* only = nullptr;
        for (const PlacedModel& m : *models) {
            const VectorPath* frame = path(m.frameID);
            if (!frame) continue;
            const Rect2 r = frame->bounds();
            // Touching the frame's edge still counts as inside. A second frame that holds the box
            // ends the search, as with nested or overlapping models.
            if (r.minX <= box.minX && r.minY <= box.minY && box.maxX <= r.maxX && box.maxY <= r.maxY) {
                if (only) return std::nullopt;
                only = &m;
            }
        }
        if (!only) return std::nullopt;
        chosen = *only;
        // Set on this way only: it tells the caller that the model was found by position, not
        // named or already the owner.
        inferred = true;
    }

    std::optional<SurfaceDetail> existing;
    if (found.front()) {
        const Uuid detailID = found.front()->detail.id;
        // An existing detail is offered only if all qualifying paths are in that same detail of
        // the chosen model; a mixture gives a candidate without one.
        const bool same = std::all_of(found.begin(), found.end(), [&](const auto& f) {
            return f && f->detail.id == detailID && f->model.id == chosen->id;
        });
        if (same) existing = found.front()->detail;
    }

    std::vector<Uuid> members;
    for (const VectorPath* p : qualifying) members.push_back(p->id);
    return DetailCandidate{*chosen, std::move(members), existing, inferred};
}

} // namespace quarn
