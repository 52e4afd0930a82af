/*
 * Builds the small inputs that the relief tests share. There are two routes to a ReliefSurface:
 * surfaceOf() wraps a height map directly, while Design gathers paths and models in a Project,
 * from which a test then makes a surface or a toolpath. In a Design the vectors come first, since
 * a detail refers to them by the ids that addPath() and addBox() return.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Project/SurfaceDetail.h"

namespace quarn::testing {

// Corners run anticlockwise with Y up and the first isn't repeated; addBox() closes the outline
// through the path's flag.
inline std::vector<Vec2> box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A map of w x h cells whose value at (column, row) is f(column, row), row 0 at the top.
inline HeightMap mapOf(std::int64_t w, std::int64_t h, const std::function<float(std::int64_t, std::int64_t)>& f) {
    // Filled row by row, so cell (c, r) lands at index r * w + c.
    std::vector<float> v;
    v.reserve(static_cast<std::size_t>(w * h));
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c) v.push_back(f(c, r));
    return HeightMap(w, h, std::move(v));
}

inline HeightMap flat(std::int64_t w, std::int64_t h, float v) {
    return mapOf(w, h, [=](auto, auto) { return v; });
}

// A surface of one model without details.
inline ReliefSurface surfaceOf(HeightMap map, Rect2 rect, double depth) {
    std::vector<ReliefSurface::Entry> entries;
    entries.emplace_back(std::move(map), rect, depth, std::vector<ReliefSurface::DetailField>{});
    return ReliefSurface(std::move(entries));
}

// Stepdown, stepover and feeds keep Tool's defaults, so a test that depends on them sets its own.
inline Tool bit(ToolType type, double diameter, double angle = 90, double tipRadius = 0, std::string name = "") {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.tipRadius = tipRadius;
    return t;
}

// Runs body with a generation context whose loops are `workers` wide.
template <class F> auto withWorkers(int workers, F&& body) {
    // Only the worker count departs from the preset, so two runs can be compared for that alone.
    ComputeBudget budget = ComputeBudget::mac();
    budget.parallelWorkers = workers;
    return GenerationContext::run(std::make_shared<GenerationContext>(budget), std::forward<F>(body));
}

inline SurfaceDetail detailOf(SurfaceDetail::Carve carve, double height, std::vector<Uuid> paths,
                              SurfaceDetail::Wall wall = SurfaceDetail::Wall::straight, double angle = 45,
                              double lineWidth = 0.5) {
    SurfaceDetail d;
    d.id = Uuid::random();
    d.pathIDs = std::move(paths);
    d.carve = carve;
    d.height = height;
    d.wall = wall;
    d.wallAngle = angle;
    d.lineWidth = lineWidth;
    return d;
}

// A project built up path by path and model by model.
struct Design {
    Project project;

    Uuid addPath(std::vector<Vec2> points, bool closed) {
        const Uuid id = Uuid::random();
        project.paths.push_back(VectorPath(id, std::move(points), closed));
        return id;
    }
    Uuid addBox(double x0, double y0, double x1, double y1) { return addPath(box(x0, y0, x1, y1), true); }
    // The frame path's id.
    Uuid addModel(const HeightMap& map, Rect2 frame, double depth, std::vector<SurfaceDetail> details = {}) {
        const Uuid frameID = addBox(frame.minX, frame.minY, frame.maxX, frame.maxY);
        // The model stores its heights as PNG data and the mask separately, so they come back at
        // the picture's precision, whereas surfaceOf() passes the floats on.
        project.models.mutate().emplace_back(Uuid::random(), frameID, *map.pngData(), depth, "relief", true,
                                             std::nullopt, map.maskPNGData(), std::move(details));
        return frameID;
    }
};

} // namespace quarn::testing
