/*
 * Flattens the bounds of STEP faces and edges into 2D curves on a placement. flatFace walks a
 * face's bounds, has loop build a closed curve for each, measures it with loopSignedArea, then
 * sorts the results into one outer curve and its holes. projectedEdge draws a single edge and
 * remembers costly results for the current placement. Drawing spends from a sample budget counted
 * in samplesSpent_, so a curve can be refused when its samples can't be paid for. vertices stays
 * in 3D and needs no placement.
 */
#include <cstring>
#include <cmath>

#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn {

namespace {

// The exact signed area of a closed curve: lines and arcs in closed form,
// cubics by three-point Gauss quadrature, exact for their degree-five integrand.
// Flattening would shrink every round face by a visible fraction.
double loopSignedArea(const PathCurve& c) {
    double twice = 0;
    Vec2 p = c.start;
    for (const auto& s : c.segments) {
        // Shoelace sum: each cross product is twice the signed area of the triangle from the
        // origin to the segment's ends, so the total is halved once on return.
        twice += p.cross(s.to);
        if (s.isArc()) {
            double chord = p.distance(s.to);
            if (chord > 0 && std::isfinite(s.bulge) && s.bulge != 0) {
                // The bulge is the tangent of a quarter of the sweep. A chord of 2 with bulge 1
                // gives a sweep of pi and a radius of 1, so a half disc of area pi/2 joins the
                // chord's share; a negative bulge takes it away.
                double sweep = 4 * std::atan(s.bulge);
                double r = chord / (2 * std::sin(std::fabs(sweep) / 2));
                double segment = r * r / 2 * (std::fabs(sweep) - std::sin(std::fabs(sweep)));
                twice += 2 * (sweep > 0 ? segment : -segment);
            }
        } else if (s.isCubic()) {
            // The integral below covers the whole area swept by the cubic as seen from the origin,
            // so the chord's share added above has to come out again.
            twice -= p.cross(s.to);
            const Vec2 q0 = p, q1 = s.c1, q2 = s.c2, q3 = s.to;
            auto at = [&](double t) {
                double u = 1 - t;
                return q0 * (u * u * u) + q1 * (3 * u * u * t) + q2 * (3 * u * t * t) + q3 * (t * t * t);
            };
            auto derivative = [&](double t) {
                double u = 1 - t;
                return (q1 - q0) * (3 * u * u) + (q2 - q1) * (6 * u * t) + (q3 - q2) * (3 * t * t);
            };
            const double nodes[3] = {0.5 - std::sqrt(0.15), 0.5, 0.5 + std::sqrt(0.15)};
            const double weights[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
            for (int k = 0; k < 3; ++k) twice += weights[k] * at(nodes[k]).cross(derivative(nodes[k]));
        }
        p = s.to;
    }
    // Closes an open curve with a straight chord; adds nothing when the curve already ends at its
    // start.
    twice += p.cross(c.start);
    return twice / 2;
}

} // namespace

std::optional<PathCurve> STEPExtractor::loop(const STEPEntity& e, const Placement& placement) {
    if (e.name() == "POLY_LOOP") {
        std::vector<Vec2> pts;
        if (auto items = e[1].asList())
            for (const auto& item : *items)
                if (auto p = point(item)) pts.push_back(to2D(*p, placement));
        if (pts.size() < 3 || !spendSamples(std::int64_t(pts.size()))) return std::nullopt;
        return PathCurve::polyline(pts, true);
    }
    if (e.name() != "EDGE_LOOP") return std::nullopt;
    std::optional<PathCurve> curve;
    if (auto items = e[1].asList()) {
        for (const auto& item : *items) {
            const auto* oriented = file.entity(item);
            if (!oriented || oriented->args().size() < 4) continue;
            const auto* edge = file.entity((*oriented)[3]);
            if (!edge || edge->name() != "EDGE_CURVE") continue;
            auto o = (*oriented)[4].enumValue();
            // Only an explicit F turns the edge round. With just four arguments, index 4 reads as
            // an omitted value and the edge keeps its direction.
            bool orientation = !(o && *o == "F");
            auto start = vertex((*edge)[1]);
            auto end = vertex((*edge)[2]);
            if (!start || !end) continue;
            V3 from = orientation ? *start : *end;
            V3 to = orientation ? *end : *start;
            bool sense = (*edge)[4].asBool().value_or(true);
            // Orientation has already swapped the end points, while sense tells whether the curve
            // runs with the edge. Two reversals cancel: F and F give forward again.
            bool forward = orientation == sense;
            Vec2 a2 = to2D(from, placement), b2 = to2D(to, placement);
            if (!curve) {
                curve = PathCurve(a2, {});
            } else if (curve->end().distance(a2) > joinTolerance) {
                // Edges that don't meet within the tolerance, for instance after a skipped one,
                // are bridged by a line so the curve stays connected.
                curve->segments.push_back(PathSegment::line(a2));
            }
            auto segs = segments((*edge)[3], from, to, a2, b2, forward, placement, 0);
            curve->segments.insert(curve->segments.end(), segs.begin(), segs.end());
        }
    }
    if (!curve || curve->segments.empty()) return std::nullopt;
    if (curve->end().distance(curve->start) > joinTolerance) curve->segments.push_back(PathSegment::line(curve->start));
    auto& last = curve->segments.back();
    // The end is about to be moved onto the start exactly. A second control point lying on the old
    // end must move with it, and the test only works before last.to changes.
    if (last.isCubic() && last.c2 == last.to) last.c2 = curve->start;
    last.to = curve->start;
    return curve->cleaned(1e-7);
}

std::optional<STEPExtractor::FlatFace> STEPExtractor::flatFace(const STEPEntity& face, const Placement& placement) {
    struct Candidate {
        PathCurve curve;
        double area = 0;
        bool outer = false;
    };
    std::vector<Candidate> candidates;
    if (auto bounds = face[1].asList()) {
        for (const auto& b : *bounds) {
            const auto* bound = file.entity(b);
            if (!bound || bound->args().size() < 2) continue;
            const auto* loopEntity = file.entity((*bound)[1]);
            if (!loopEntity) continue;
            auto curve = loop(*loopEntity, placement);
            if (!curve) continue;
            auto orientation = (*bound)[2].enumValue();
            // Reversed before measuring, so the sign of the area already includes the bound's own
            // flag.
            if (orientation && *orientation == "F") curve = curve->reversed();
            double area = loopSignedArea(*curve);
            if (std::fabs(area) <= 1e-9) continue;
            candidates.push_back({std::move(*curve), area, bound->name() == "FACE_OUTER_BOUND"});
        }
    }
    if (candidates.empty()) return std::nullopt;
    std::size_t outer = candidates.size();
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].outer) {
            outer = i;
            break;
        }
    // No bound was marked as outer, so the one enclosing the largest area takes that role; on a
    // tie the earlier one stays.
    if (outer == candidates.size()) {
        outer = 0;
        for (std::size_t i = 1; i < candidates.size(); ++i)
            if (std::fabs(candidates[i].area) > std::fabs(candidates[outer].area)) outer = i;
    }
    FlatFace out;
    // The result has a fixed winding: positive area for the outer curve, negative for the holes,
    // whatever direction the file used.
    out.outer = candidates[outer].area < 0 ? candidates[outer].curve.reversed() : candidates[outer].curve;
    double area = std::fabs(candidates[outer].area);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i == outer) continue;
        out.holes.push_back(candidates[i].area > 0 ? candidates[i].curve.reversed() : candidates[i].curve);
        // Sizes are subtracted without their signs: an outer area of 100 with holes of 10 and 5
        // leaves 85.
        area -= std::fabs(candidates[i].area);
    }
    out.area = area;
    return out;
}

std::optional<PathCurve> STEPExtractor::projectedEdge(const STEPEntity& edge, const Placement& placement) {
    if (edge.name() != "EDGE_CURVE") return std::nullopt;
    // Compared bit for bit: a zero's sign can reach the drawing.
    if (std::memcmp(&projectedAt_, &placement, sizeof(Placement)) != 0) {
        // The kept curves belong to one placement at a time, so a new placement empties the map
        // before it is recorded.
        projectedEdges_.clear();
        projectedAt_ = placement;
    } else if (const auto kept = projectedEdges_.find(&edge); kept != projectedEdges_.end() &&
                                                              kept->second.quiet == quiet &&
                                                              samplesSpent_ + kept->second.cost <= samplesAllowed()) {
        // A kept curve is charged what it cost to draw, so the budget runs down the same way with
        // or without the lookup. If that charge no longer fits, the edge goes through the full
        // drawing again.
        samplesSpent_ += kept->second.cost;
        return kept->second.curve;
    }
    const std::int64_t spent = samplesSpent_, refused = spendsRefused_;
    auto start = vertex(edge[1]);
    auto end = vertex(edge[2]);
    if (!start || !end) return std::nullopt;
    Vec2 a2 = to2D(*start, placement), b2 = to2D(*end, placement);
    bool forward = edge[4].asBool().value_or(true);
    PathCurve drawn(a2, segments(edge[3], *start, *end, a2, b2, forward, placement, 0));
    // Only those that cost samples: a line or an arc is drawn again as
    // quickly as it is looked up.
    if (samplesSpent_ > spent && spendsRefused_ == refused) projectedEdges_[&edge] = {samplesSpent_ - spent, quiet, drawn};
    return drawn;
}

std::vector<V3> STEPExtractor::vertices(const STEPEntity& face) const {
    std::vector<V3> out;
    // Points are gathered loop by loop and not compared, so a point shared by two loops appears
    // twice. Items that don't resolve are passed over.
    eachBoundLoop(file, face, [&](const STEPEntity& loop) {
        if (loop.name() == "POLY_LOOP") {
            if (auto items = loop[1].asList())
                for (const auto& item : *items)
                    if (auto p = point(item)) out.push_back(*p);
            return;
        }
        if (loop.name() == "VERTEX_LOOP") {
            // A face bounded by one vertex (a whole sphere) still has that point.
            if (auto p = vertex(loop[1])) out.push_back(*p);
            return;
        }
        auto edges = loop[1].asList();
        if (!edges) return;
        for (const auto& item : *edges) {
            const auto* oriented = file.entity(item);
            if (!oriented || oriented->args().size() < 4) continue;
            const auto* edge = file.entity((*oriented)[3]);
            if (!edge || edge->args().size() < 2 || !(*edge)[1].refID()) continue;
            if (auto p = vertex((*edge)[1])) out.push_back(*p);
        }
    });
    return out;
}

} // namespace quarn
