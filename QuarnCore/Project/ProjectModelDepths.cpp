/*
 * Changes depths in three ways: a locked model is resized together with its frame, a carve depth
 * is set alone and unlocks the model, or the depths of the whole project are scaled at once. The
 * two single-model setters share one floor and look models up by index, since a detach would leave
 * references behind. A note tells how far an unlocked model has strayed from its remembered
 * proportions.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

constexpr double smallestDepth = 0.1;


std::optional<std::size_t> modelIndex(const std::vector<PlacedModel>& models, const Uuid& id) {
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i].id == id) return i;
    return std::nullopt;
}

// NaN needs its own case: std::max(depth, smallestDepth) would return the NaN, as comparisons with
// it are false.
double flooredDepth(double depth) { return std::isnan(depth) ? smallestDepth : std::max(depth, smallestDepth); }

} // namespace

// For a locked model the frame, with its whole group, is scaled by next / old through
// transformVectors, so that width and depth stay in ratio.
void Project::setModelDepth(const Uuid& modelID, double depth) {
    const auto index = modelIndex(*models, modelID);
    if (!index) return;
    const double next = flooredDepth(depth);
    const PlacedModel& m = (*models)[*index];
    const double old = m.depth;
    const double ceiling = std::max(100 * job.thickness, 1000.0);
    // An old depth that is not finite, nearly zero or above the ceiling gives no sensible ratio,
    // so only the depth is set. The ceiling is 1800 for a thickness of 18 and 1000 for a thickness
    // of 5.
    if (m.lockProportions && std::isfinite(old) && old > 1e-9 && old <= ceiling) {
        if (const VectorPath* frame = path(m.frameID)) {
            const double s = next / old;
            IDSet moved{frame->id};
            if (frame->groupID)
                for (const VectorPath& p : paths)
                    if (p.groupID == frame->groupID) moved.insert(p.id);
            const Rect2 r = frame->bounds();
            // Scales about the frame's lower corner, which stays put: with minX = 10 and s = 2, x
            // = 10 maps to 20 - 10 = 10.
            transformVectors(moved, Transform2D(s, 0, 0, s, r.minX * (1 - s), r.minY * (1 - s)), false);
        }
    }
    // The transform may have scaled this model's depth too; the asked depth wins.
    if (const auto again = modelIndex(*models, modelID)) models.mutate()[*again].depth = next;
}

void Project::setModelCarveDepth(const Uuid& modelID, double depth) {
    const auto index = modelIndex(*models, modelID);
    if (!index) return;
    const double next = flooredDepth(depth);
    // An unchanged depth returns before the unlocking, so asking for the same value does not cost
    // the model its lock.
    if (std::abs((*models)[*index].depth - next) <= 1e-12) return;
    // Unlock first so the ratio remembered is that of the old depth.
    if ((*models)[*index].lockProportions) setModelProportionsLocked(modelID, false);
    models.mutate()[*index].depth = next;
}

std::optional<std::string> Project::modelProportionNote(const PlacedModel& model) const {
    if (model.lockProportions || !model.lockedDepthPerWidth || !(*model.lockedDepthPerWidth > 1e-12))
        return std::nullopt;
    const VectorPath* frame = path(model.frameID);
    if (!frame) return std::nullopt;
    const double w = frame->bounds().width();
    if (!(w > 1e-9)) return std::nullopt;
    // Depth per width now against the remembered one: depth 5 on width 100 is 0.05, and with 0.1
    // remembered the ratio is 0.5, reported as 50% and flatter.
    const double ratio = model.depth / w / *model.lockedDepthPerWidth;
    // Differences up to half a percent are not mentioned; the negated test drops a NaN ratio too.
    if (!(std::abs(ratio - 1) > 0.005)) return std::nullopt;
    const double percent = std::round(100 * ratio) + 0.0; // never "-0"
    return fmt::format("Proportions unlocked: the depth is {:.0f}% of the model's own, so the relief carves {} "
                       "than it was modeled (X and Y unchanged).",
                       percent, ratio < 1 ? "flatter" : "steeper");
}

// A zero, negative or NaN factor is ignored, as is one within 1e-12 of 1. Only model depths are
// floored, and detail line widths stay, being measured across the surface.
void Project::scaleDepths(double factor) {
    if (!(factor > 0) || !(std::abs(factor - 1) > 1e-12)) return;
    if (!models->empty()) {
        auto& list = models.mutate();
        for (PlacedModel& m : list) {
            m.depth = std::max(m.depth * factor, smallestDepth);
            for (SurfaceDetail& d : m.details) d.height *= factor;
        }
    }
    if (!importedMoves->empty())
        for (ImportedMoves& moves : importedMoves.mutate()) moves = moves.depthsScaled(factor);
    if (!toolpaths->empty())
        for (ToolpathSpec& s : toolpaths.mutate()) {
            s.startDepth *= factor;
            s.cutDepth *= factor;
        }
}

bool Project::isNearIdentity(const Transform2D& t) {
    // Offsets get a wider tolerance than coefficients, which are multiplied by coordinates: an
    // error of 1e-9 at coordinate 1000 already moves a point by 1e-6.
    return std::abs(t.a - 1) < 1e-9 && std::abs(t.d - 1) < 1e-9 && std::abs(t.b) < 1e-9 && std::abs(t.c) < 1e-9 &&
           std::abs(t.tx) < 1e-6 && std::abs(t.ty) < 1e-6;
}

} // namespace quarn
