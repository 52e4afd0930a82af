/*
 * Turns design geometry into path calls on a graphics context, sending each point through toView.
 * Both add methods append to the current path and leave stroking or filling to the caller. A path
 * without a curve goes through addPolyline, while one with a curve is walked segment by segment.
 */
#include "QuarnKit/Design/CanvasContext.h"

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnKit/Design/GraphicsContext.h"

namespace quarn {

void CanvasContext::addPolyline(const std::vector<Vec2>& points, bool closed, GraphicsContext& gc) const {
    // An empty list appends nothing; front() below needs at least one point.
    if (points.empty()) return;
    gc.moveTo(toView(points.front()));
    for (std::size_t i = 1; i < points.size(); ++i) gc.lineTo(toView(points[i]));
    if (closed) gc.closeSubpath();
}

double CanvasContext::pickRadius(double finger, double precise) const {
    return PickReach::radius(pointerInput(), finger, precise);
}

void CanvasContext::addOutline(const VectorPath& path, GraphicsContext& gc) const {
    const std::optional<PathCurve>& curve = path.curve();
    if (!curve) {
        addPolyline(path.points(), path.closed(), gc);
        return;
    }
    gc.moveTo(toView(curve->start));
    Vec2 current = curve->start;
    for (const PathSegment& s : curve->segments) {
        switch (s.kind) {
        case PathSegment::Kind::line: gc.lineTo(toView(s.to)); break;
        case PathSegment::Kind::cubic: gc.curveTo(toView(s.c1), toView(s.c2), toView(s.to)); break;
        // An arc segment holds its end and bulge but not its start, so the conversion needs the
        // running point. A piece that comes back without being cubic is drawn as a line.
        case PathSegment::Kind::arc:
            for (const PathSegment& piece : Arc::cubics(current, s.to, s.bulge)) {
                if (piece.isCubic())
                    gc.curveTo(toView(piece.c1), toView(piece.c2), toView(piece.to));
                else
                    gc.lineTo(toView(piece.to));
            }
            break;
        }
        // Must follow the switch, because the arc case still reads the previous end point.
        current = s.to;
    }
    if (path.closed()) gc.closeSubpath();
}

} // namespace quarn
