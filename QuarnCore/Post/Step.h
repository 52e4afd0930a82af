#pragma once

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Geometry/ArcPlane.h"
#include "QuarnCore/Project/Move.h"

namespace quarn {

// One output step of a toolpath: every writer renders steps, never raw moves.
struct Step {
    enum class Kind { move, arc, planeArc };

    Kind kind = Kind::move;
    Move move; // the target and the kind, power, feed scale and dwell of the step
    // arc: centre minus start in XY (I, J); planeArc: centre minus start in plane
    // coordinates, horizontal first, Z second. Millimetres, rounded as printed.
    Vec2 offset;
    bool clockwise = false; // G2 in the plane's own convention
    ArcPlane plane = ArcPlane::xy;

    static Step straight(const Move& m) { return {Kind::move, m, {}, false, ArcPlane::xy}; }
    static Step arc(const Move& m, Vec2 ij, bool clockwise) { return {Kind::arc, m, ij, clockwise, ArcPlane::xy}; }
    static Step planeArc(const Move& m, ArcPlane plane, Vec2 offset, bool clockwise) {
        return {Kind::planeArc, m, offset, clockwise, plane};
    }

    bool operator==(const Step&) const = default;
};

} // namespace quarn
