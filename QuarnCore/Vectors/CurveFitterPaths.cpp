/*
 * Two independent helpers for polylines: one swaps the outline for fitted curves, the other judges
 * by edge length whether it was sampled from a curve.
 */
#include "QuarnCore/Vectors/CurveFitterPaths.h"

#include <algorithm>

namespace quarn::CurveFitter {

VectorPath fitted(const VectorPath& path, double tolerance, double cornerAngle) {
    const auto& pts = path.points();
    if (path.curve() || pts.size() <= (path.closed() ? 3u : 2u)) return path;
    return path.withOutline(fit(pts, path.closed(), tolerance, cornerAngle), path.closed());
}

bool looksSampled(const VectorPath& path) {
    const auto& pts = path.points();
    if (path.curve() || pts.size() < static_cast<std::size_t>(sampledMinPoints)) return false;
    std::vector<double> edges;
    edges.reserve(pts.size());
    for (std::size_t k = 1; k < pts.size(); ++k) edges.push_back(pts[k].distance(pts[k - 1]));
    if (path.closed()) edges.push_back(pts.front().distance(pts.back()));
    // Eight points give at least 7 edges, so this element exists. With 8 edges it is index 4, the
    // upper of the two middle ones.
    const auto middle = edges.begin() + static_cast<std::ptrdiff_t>(edges.size() / 2);
    std::nth_element(edges.begin(), middle, edges.end());
    return *middle < sampledMedianEdge;
}

} // namespace quarn::CurveFitter
