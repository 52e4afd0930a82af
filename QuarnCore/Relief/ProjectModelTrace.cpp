/*
 * Turns a placed model's height map into vector paths laid over the model's frame. Both traces
 * start with traceSetup, then pass their lines to tracedPath, the level trace directly and the
 * detail trace through pathsFromTrace. The paths of one trace share a new group and a fitting
 * tolerance. Only traceModelDetail changes the project; the other functions return the paths and
 * leave adding them to the caller.
 */
#include <algorithm>
#include <optional>

#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/ReliefTrace.h"

namespace quarn {

namespace {

constexpr double fitCornerAngle = 40; // degrees

// What both traces need of a placed model: its map over the frame rectangle,
// its depth, the fitting tolerance and the group of the new paths.
struct TraceSetup {
    HeightMap map;
    Rect2 rect;
    double depth = 0;
    double tolerance = 0; // mm, half the smaller cell side
    Uuid group;
};

// None when the model, its frame or the frame's extent is missing; a map
// that does not decode throws.
std::optional<TraceSetup> traceSetup(const Project& project, const Uuid& modelID) {
    const auto& models = *project.models;
    const auto m = std::find_if(models.begin(), models.end(), [&](const PlacedModel& x) { return x.id == modelID; });
    if (m == models.end()) return std::nullopt;
    const VectorPath* frame = project.path(m->frameID);
    if (!frame) return std::nullopt;
    // The plain map is traced, so surface details composed onto the model do not show in the
    // paths.
    TraceSetup s{m->heightMap(), frame->bounds(), m->depth, 0, Uuid::random()};
    // Written as !(x > 0) so that a NaN extent is refused along with zero and negative ones.
    if (!(s.rect.width() > 0) || !(s.rect.height() > 0) || s.map.width <= 0 || s.map.height <= 0) return std::nullopt;
    // A 100 x 60 mm frame under a map of 200 x 100 cells has cells of 0.5 x 0.6 mm, which gives a
    // tolerance of 0.25 mm.
    s.tolerance = std::min(s.rect.height() / double(s.map.height), s.rect.width() / double(s.map.width)) / 2;
    // A random id all but never repeats; checking costs one pass.
    auto used = [&](const Uuid& g) {
        return std::any_of(project.paths.begin(), project.paths.end(),
                           [&](const VectorPath& p) { return p.groupID == g; });
    };
    while (used(s.group)) s.group = Uuid::random();
    return s;
}

VectorPath tracedPath(std::vector<Vec2> points, bool closed, bool fitted, const Uuid& group, double tolerance) {
    VectorPath path(Uuid::random(), points, closed, group);
    // The fit needs the points again, which is why the path above was given a copy of them.
    if (fitted) path = path.withOutline(CurveFitter::fit(points, closed, tolerance, fitCornerAngle), closed);
    return path;
}

} // namespace

std::vector<VectorPath> Project::tracedLevelPaths(const Uuid& modelID,
                                                  const ReliefTrace::LevelOptions& options) const {
    const auto s = traceSetup(*this, modelID);
    if (!s) return {};
    std::vector<VectorPath> out;
    for (auto& loop : ReliefTrace::contours(s->map, s->depth, options, s->rect, 0)) {
        // Read before the loop is moved from: inside the call below, the size could be taken after
        // the move. Loops of three points stay polylines.
        const bool fitted = loop.size() >= 4;
        out.push_back(tracedPath(std::move(loop), true, fitted, s->group, s->tolerance));
    }
    return out;
}

std::vector<VectorPath> Project::tracedDetailPaths(const Uuid& modelID, const ReliefTrace::Options& options) const {
    const auto s = traceSetup(*this, modelID);
    if (!s) return {};
    return pathsFromTrace(ReliefTrace::trace(s->map, s->rect, s->depth, options), s->group, s->tolerance);
}

// Traces completely before adding anything, so a map that fails to decode throws with the project
// unchanged. The ids come in the order the paths are appended; an unknown model gives an empty
// list.
std::vector<Uuid> Project::traceModelDetail(const Uuid& modelID, const ReliefTrace::Options& options) {
    const std::vector<VectorPath> traced = tracedDetailPaths(modelID, options);
    std::vector<Uuid> ids;
    ids.reserve(traced.size());
    for (const VectorPath& p : traced) {
        ids.push_back(p.id);
        paths.push_back(p);
    }
    return ids;
}

std::vector<VectorPath> Project::pathsFromTrace(const ReliefTrace::Result& result, const Uuid& groupID,
                                                double tolerance) {
    std::vector<VectorPath> out;
    for (const auto* lines : {&result.ridges, &result.valleys})
        for (std::vector<Vec2> line : *lines) {
            if (line.size() < 2) continue;
            // A ring repeats its first point at the end, so four points are the least that leave
            // three corners: A, B, C, A becomes the closed path A, B, C.
            const bool closed = line.size() >= 4 && line.front().distance(line.back()) <= 1e-9;
            // The closed flag already stands for the line back to the start. The line is a copy,
            // so the trace result keeps its end point.
            if (closed) line.pop_back();
            // Counted after the repeated point is gone: the ring A, B, C stays a polyline, while
            // an open line of three points is fitted.
            const bool fitted = closed ? line.size() >= 4 : line.size() >= 3;
            out.push_back(tracedPath(std::move(line), closed, fitted, groupID, tolerance));
        }
    for (const auto& shape : result.shapes) {
        if (shape.size() < 3) continue;
        out.push_back(tracedPath(shape, true, shape.size() >= 4, groupID, tolerance));
    }
    return out;
}

} // namespace quarn
