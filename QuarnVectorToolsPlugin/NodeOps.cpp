/*
 * Pure edits on one vector outline: a function takes a VectorPath by const reference and returns a
 * new path, a list of pieces, or a lookup result, so the input stays untouched. Edits turn the
 * path into a PathCurve with editable, change its segments, then put the outline back through
 * withOutline along with the closed flag. Node i is the start of segment i, and in a closed path
 * the last segment runs back to node 0.
 */
#include "QuarnVectorToolsPlugin/NodeOps.h"

#include <algorithm>

namespace quarn::NodeOps {

namespace {

constexpr double nodeCleanTolerance = 1e-6;

PathCurve editable(const VectorPath& p) { return p.curve() ? *p.curve() : PathCurve::polyline(p.points(), p.closed()); }

// Segments first … last - 1 of the curve as their own curve, from the start of `first`.
PathCurve segmentRun(const PathCurve& c, std::size_t first, std::size_t last) {
    PathCurve out;
    out.start = c.segmentStart(int(first));
    out.segments.assign(c.segments.begin() + long(first), c.segments.begin() + long(last));
    return out;
}

// The closed curve's segments from `first` round to just before `first` again, skipping `skip` of them.
PathCurve rotated(const PathCurve& c, std::size_t first, std::size_t take) {
    // Indices wrap modulo the segment count, so `first` may equal n; the caller needs a curve with
    // at least one segment. `take` is how many segments are copied.
    PathCurve out;
    const std::size_t n = c.segments.size();
    out.start = c.segmentStart(int(first % n));
    for (std::size_t k = 0; k < take; ++k) out.segments.push_back(c.segments[(first + k) % n]);
    return out;
}

} // namespace

std::optional<VectorPath> deleting(const std::set<int>& nodes, const VectorPath& from) {
    const auto k = editable(from).deleting(nodes, from.closed());
    if (!k) return std::nullopt;
    return from.withOutline(*k, from.closed());
}

std::optional<SegmentHit> nearestSegment(const VectorPath& on, Vec2 to) {
    const auto n = editable(on).nearest(to);
    if (!n) return std::nullopt;
    return SegmentHit{n->segment, n->point, n->distance};
}

Insertion inserting(Vec2 point, int afterNode, const VectorPath& in) {
    PathCurve k = editable(in);
    if (afterNode < 0 || std::size_t(afterNode) >= k.segments.size()) return {in, afterNode};
    const Vec2 from = k.segmentStart(afterNode);
    // Keeping t off 0 and 1 stops the split from landing exactly on an existing node.
    const double t = std::clamp(k.segments[std::size_t(afterNode)].nearestParameter(from, point), 1e-6, 0.999999);
    k.split(afterNode, t);
    return {in.withOutline(k, in.closed()), afterNode + 1};
}

VectorPath subdividing(const std::set<int>& after, const VectorPath& in) {
    PathCurve k = editable(in);
    const int count = int(k.segments.size());
    // Highest index first, because a split shifts later segments up: with {1, 3}, splitting 3
    // first leaves 1 valid.
    for (auto it = after.rbegin(); it != after.rend(); ++it)
        if (*it >= 0 && *it < count) k.split(*it, 0.5);
    return in.withOutline(k, in.closed());
}

VectorPath rounding(const std::set<int>& nodes, const VectorPath& in, double fraction) {
    PathCurve k = editable(in);
    // Also runs from the highest node down; a node that yields no rounding leaves the curve as it
    // was.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (auto r = k.rounding(*it, in.closed(), fraction)) k = std::move(*r);
    return in.withOutline(k, in.closed()).cleaned(nodeCleanTolerance);
}

std::vector<VectorPath> breaking(int at, const VectorPath& in) {
    const PathCurve k = editable(in);
    const int count = int(k.segments.size());
    if (in.closed()) {
        if (at < 0 || at >= count) return {in};
        // With 4 segments and `at` 2, the order becomes 2, 3, 0, 1: one open path that starts and
        // ends at the broken node.
        return {in.withOutline(rotated(k, std::size_t(at), std::size_t(count)), false)};
    }
    // The end nodes of an open path have nothing to separate, so the path comes back unchanged.
    if (at <= 0 || at >= count) return {in};
    VectorPath second = in.withOutline(segmentRun(k, std::size_t(at), std::size_t(count)), false);
    second.id = Uuid::random();
    return {in.withOutline(segmentRun(k, 0, std::size_t(at)), false), second};
}

std::vector<VectorPath> deletingSegment(int segmentIndex, const VectorPath& in) {
    const PathCurve k = editable(in);
    const int count = int(k.segments.size());
    if (segmentIndex < 0 || segmentIndex >= count) return {in};
    const std::size_t i = std::size_t(segmentIndex), n = std::size_t(count);
    if (in.closed()) {
        if (n == 1) return {};
        // Deleting segment 3 of 4 starts at 4, which wraps to 0, and keeps 0, 1, 2.
        return {in.withOutline(rotated(k, i + 1, n - 1), false)};
    }
    std::vector<VectorPath> out;
    if (i > 0) out.push_back(in.withOutline(segmentRun(k, 0, i), false));
    if (i + 1 < n) {
        VectorPath after = in.withOutline(segmentRun(k, i + 1, n), false);
        // Only a second piece needs a fresh id; deleting the sole segment returns an empty list.
        if (!out.empty()) after.id = Uuid::random();
        out.push_back(std::move(after));
    }
    return out;
}

std::optional<int> segment(int between, int andNode, const VectorPath& in) {
    const int lo = std::min(between, andNode), hi = std::max(between, andNode);
    if (hi == lo + 1) return lo;
    const int count = int(editable(in).segments.size());
    // Nodes 0 and 3 of a closed path with 4 segments are joined by closing segment 3.
    if (in.closed() && lo == 0 && count > 2 && hi == count - 1) return hi;
    return std::nullopt;
}

std::optional<VectorPath> togglingClosed(const VectorPath& path) {
    PathCurve k = editable(path);
    if (path.closed()) {
        if (k.segments.empty()) return std::nullopt;
        k.segments.pop_back();
        return path.withOutline(k, false);
    }
    // A lone curve can be closed by a line, whereas a lone line would only be retraced.
    const bool curved = k.segments.size() == 1 && !k.segments[0].isLine();
    if (k.segments.size() < 2 && !curved) return std::nullopt;
    k.segments.push_back(PathSegment::line(k.start));
    return path.withOutline(k, true).cleaned(nodeCleanTolerance);
}

} // namespace quarn::NodeOps
