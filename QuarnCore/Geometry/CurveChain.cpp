#include "QuarnCore/Geometry/CurveChain.h"

#include <iterator>

namespace quarn {

namespace {

bool near(Vec2 a, Vec2 b, double t2) { return (a - b).lengthSquared() <= t2; }

// One segment never encloses anything, nor do two straight ones (out and back).
bool loops(const PathCurve& c, double t2) {
    const std::size_t n = c.segments.size();
    if (n < 2) return false;
    if (n == 2 && c.segments[0].isLine() && c.segments[1].isLine()) return false;
    return near(c.end(), c.start, t2);
}

void append(PathCurve& chain, std::vector<PathSegment>&& segs) {
    chain.segments.insert(chain.segments.end(), std::make_move_iterator(segs.begin()),
                          std::make_move_iterator(segs.end()));
}

PathCurve prepend(PathCurve&& front, PathCurve&& chain) {
    append(front, std::move(chain.segments));
    return std::move(front);
}

// Attaches the first remaining piece that touches the chain; false when none does.
bool extend(PathCurve& chain, std::vector<PathCurve>& work, double t2) {
    for (auto it = work.begin(); it != work.end(); ++it) {
        PathCurve& c = *it;
        if (near(chain.end(), c.start, t2)) {
            append(chain, std::move(c.segments));
        } else if (near(chain.end(), c.end(), t2)) {
            append(chain, c.reversed().segments);
        } else if (near(chain.start, c.end(), t2)) {
            chain = prepend(std::move(c), std::move(chain));
        } else if (near(chain.start, c.start, t2)) {
            chain = prepend(c.reversed(), std::move(chain));
        } else {
            continue;
        }
        work.erase(it);
        return true;
    }
    return false;
}

// Puts the last node exactly onto the start; a control point that sat on the
// old end goes with it, so the closing tangent is kept.
void snapEndToStart(PathCurve& chain) {
    PathSegment& last = chain.segments.back();
    const Vec2 old = last.to;
    last.to = chain.start;
    if (last.isCubic()) {
        if (last.c1 == old) last.c1 = chain.start;
        if (last.c2 == old) last.c2 = chain.start;
    }
}

} // namespace

std::vector<CurveChain> joinChains(std::vector<PathCurve> pieces, double tolerance) {
    const double t2 = tolerance * tolerance;
    std::vector<PathCurve> work;
    work.reserve(pieces.size());
    for (auto& c : pieces)
        if (!c.segments.empty()) work.push_back(std::move(c));

    std::vector<CurveChain> out;
    while (!work.empty()) {
        PathCurve chain = std::move(work.back());
        work.pop_back();
        while (!loops(chain, t2) && extend(chain, work, t2)) {
        }
        const bool closed = loops(chain, t2);
        if (closed) snapEndToStart(chain);
        out.push_back({std::move(chain), closed});
    }
    return out;
}

} // namespace quarn
