#pragma once

#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn {

// Curves joined end to end, and whether the chain returns to its start.
struct CurveChain {
    PathCurve curve;
    bool closed = false;

    bool operator==(const CurveChain&) const = default;
};

// Joins curves whose ends lie within `tolerance` (a distance in the curves'
// units) into chains. Every curve with at least one segment ends up in exactly
// one chain, forwards or reversed; curves without segments are dropped. A
// chain is closed when its end lies within the tolerance of its start and it
// has more than two segments, or two that are not both lines; a closed chain
// ends exactly on its start. Each extension takes the first remaining curve in
// input order that touches the chain, found through a grid of curve ends.
// `probes`, when given, is increased by the number of curve ends examined,
// those of pieces already joined included.
std::vector<CurveChain> joinChains(std::vector<PathCurve> pieces, double tolerance, std::size_t* probes = nullptr);

// Puts the last node of a curve with segments exactly onto its start; a control
// point that sat on the old end goes with it, so the closing tangent is kept.
void snapEndToStart(PathCurve& curve);

} // namespace quarn
