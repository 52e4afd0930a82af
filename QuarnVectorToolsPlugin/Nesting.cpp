/*
 * Packs boxes greedily: nest measures each part, sorts by area and puts each one into the free
 * rectangle that it fills most tightly. After each placement split cuts the used area out of the
 * free list, which stays a set of overlapping maximal rectangles. For free rotation, the hull and
 * the minimum-area angle first turn a part so that its box is as small as possible. Nothing is
 * kept between calls.
 */
#include "QuarnVectorToolsPlugin/Nesting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarn::Nesting {

std::string_view rawValue(Rotation r) {
    switch (r) {
    case Rotation::none: return "none";
    case Rotation::quarter: return "quarter";
    case Rotation::any: return "any";
    }
    // Reached only by a value outside the enumerators.
    return "quarter";
}

// Matches against rawValue, so the spellings live in one place. The match is exact, and an unknown
// text gives nullopt for the caller to replace with a default.
std::optional<Rotation> rotationFromRaw(std::string_view raw) {
    for (Rotation r : {Rotation::none, Rotation::quarter, Rotation::any})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

std::vector<Vec2> convexHull(const std::vector<Vec2>& points) {
    std::vector<Vec2> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](Vec2 l, Vec2 r) { return l.x < r.x || (l.x == r.x && l.y < r.y); });
    // With two points or fewer there is no turn to test, so they are returned sorted, duplicates
    // included.
    if (sorted.size() <= 2) return sorted;
    const auto chain = [](auto begin, auto end) {
        std::vector<Vec2> c;
        for (auto it = begin; it != end; ++it) {
            while (c.size() >= 2 && (c[c.size() - 1] - c[c.size() - 2]).cross(*it - c[c.size() - 1]) <= 0) c.pop_back();
            c.push_back(*it);
        }
        return c;
    };
    std::vector<Vec2> lower = chain(sorted.begin(), sorted.end());
    const std::vector<Vec2> upper = chain(sorted.rbegin(), sorted.rend());
    // Each chain ends where the other begins, so both lose their last point. For the square (0,0),
    // (4,0), (4,4), (0,4), the lower chain gives (0,0), (4,0) and the upper one (4,4), (0,4).
    lower.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end() - 1);
    return lower;
}

std::optional<double> minimumAreaAngle(const std::vector<Vec2>& points) {
    const std::vector<Vec2> hull = convexHull(points);
    if (hull.size() < 3) return std::nullopt;
    double best = std::numeric_limits<double>::infinity();
    std::optional<double> angle;
    // A smallest enclosing rectangle has a side along some hull edge, so trying the edge
    // directions is enough. Each pass turns the hull by -theta, which lays the edge along +x, and
    // measures the box.
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Vec2 e = hull[(i + 1) % hull.size()] - hull[i];
        const double theta = std::atan2(e.y, e.x), co = std::cos(theta), si = std::sin(theta);
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (Vec2 p : hull) {
            const double x = p.x * co + p.y * si, y = -p.x * si + p.y * co;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        const double area = (x1 - x0) * (y1 - y0);
        // The small margin makes the earlier edge win near ties. The four edges of a rectangle
        // give equal areas apart from rounding, and the first one is kept.
        if (area < best - 1e-9) {
            best = area;
            angle = theta;
        }
    }
    return angle;
}

std::vector<Rect2> split(const std::vector<Rect2>& free, const Rect2& u) {
    std::vector<Rect2> pieces;
    for (const Rect2& f : free) {
        // Rectangles that merely touch do not overlap, so a free rectangle beside the used one is
        // kept whole.
        if (u.minX >= f.maxX || u.maxX <= f.minX || u.minY >= f.maxY || u.maxY <= f.minY) {
            pieces.push_back(f);
            continue;
        }
        // The strips left, right, below and above each span the full free rectangle, so they
        // overlap. Taking 30 by 20 from the corner of 100 by 100 leaves x 30 to 100 at full height
        // and y 20 to 100 at full width.
        if (u.minX > f.minX) pieces.push_back({f.minX, f.minY, u.minX, f.maxY});
        if (u.maxX < f.maxX) pieces.push_back({u.maxX, f.minY, f.maxX, f.maxY});
        if (u.minY > f.minY) pieces.push_back({f.minX, f.minY, f.maxX, u.minY});
        if (u.maxY < f.maxY) pieces.push_back({f.minX, u.maxY, f.maxX, f.maxY});
    }
    // Drops slivers left by rounding; the negated form drops NaN sizes as well.
    std::erase_if(pieces, [](const Rect2& r) { return !(r.width() > 1e-9) || !(r.height() > 1e-9); });
    std::vector<Rect2> out;
    out.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool covered = false;
        for (std::size_t j = 0; j < pieces.size() && !covered; ++j) {
            // A piece lying inside another offers no extra room and would only slow the search.
            if (i == j || !pieces[j].contains(pieces[i])) continue;
            // Of two identical rectangles the earlier stays.
            covered = !(pieces[i] == pieces[j]) || j < i;
        }
        if (!covered) out.push_back(pieces[i]);
    }
    return out;
}

Result nest(const std::vector<Part>& parts, const Rect2& into, double s, Rotation rotation) {
    struct Prepared {
        int id;
        Transform2D base;
        double w, h;
    };
    std::vector<Prepared> prepared;
    prepared.reserve(parts.size());
    for (const Part& p : parts) {
        Transform2D turn = Transform2D::identity;
        if (rotation == Rotation::any)
            if (const auto theta = minimumAreaAngle(p.outline)) {
                const double co = std::cos(*theta), si = std::sin(*theta);
                // The same turn by -theta as in minimumAreaAngle. A part without an angle keeps
                // its drawn direction.
                turn = {co, -si, si, co, 0, 0};
            }
        Rect2 box = Rect2::empty;
        for (Vec2 q : p.outline) box = box.including(turn.apply(q));
        // A part without points is packed as a box of zero size.
        if (box.isEmpty()) box = {0, 0, 0, 0};
        // The turn is applied first and then the shift, so the base transform puts the box's lower
        // corner at the origin.
        prepared.push_back({p.id, Transform2D::translation(-box.minX, -box.minY).concatenating(turn), box.width(),
                            box.height()});
    }
    std::stable_sort(prepared.begin(), prepared.end(),
                     [](const Prepared& l, const Prepared& r) { return l.w * l.h > r.w * r.h; });

    Result result;
    // Each part takes its size plus s, so the area grows by s to let the last gap hang over the
    // edge. With width 100 and s 8, two parts of 46 take 54 each, just the 108 available, and end
    // at 100.
    std::vector<Rect2> free = {{into.minX, into.minY, into.maxX + s, into.maxY + s}};
    const double quarterCos = std::cos(std::numbers::pi / 2);
    for (const Prepared& p : prepared) {
        struct Candidate {
            double w, h;
            bool turned;
        };
        std::vector<Candidate> candidates = {{p.w, p.h, false}};
        // A quarter turn of a square box changes nothing, so it is not tried.
        if (rotation != Rotation::none && !(std::abs(p.w - p.h) < 1e-9)) candidates.push_back({p.h, p.w, true});
        std::optional<std::pair<std::size_t, std::size_t>> best;
        double bestS = 0, bestT = 0;
        for (std::size_t c = 0; c < candidates.size(); ++c)
            for (std::size_t f = 0; f < free.size(); ++f) {
                const double fw = candidates[c].w + s, fh = candidates[c].h + s;
                const Rect2& r = free[f];
                // The tolerance keeps rounding from refusing a part that fits exactly.
                if (!(r.width() >= fw - 1e-9 && r.height() >= fh - 1e-9)) continue;
                const double a = r.width() - fw, b = r.height() - fh;
                const double shortSide = std::min(a, b), longSide = std::max(a, b);
                // Breaks equal short sides in favour of low y, then low x, then the smaller long
                // side, by weights. A full tie keeps the earlier candidate, which is the unturned
                // one.
                const double tie = 1e-6 * r.minY + 1e-9 * r.minX + 1e-12 * longSide;
                if (!best || shortSide < bestS || (shortSide == bestS && tie < bestT)) {
                    best = {c, f};
                    bestS = shortSide;
                    bestT = tie;
                }
            }
        if (!best) {
            result.unplaced.push_back(p.id);
            continue;
        }
        const Candidate& c = candidates[best->first];
        const Rect2 f = free[best->second];
        Transform2D t = p.base;
        // A quarter turn sends the box to x from -h to 0, so shifting by h brings its corner back
        // to the origin.
        if (c.turned) t = Transform2D::translation(p.h, 0).concatenating(Transform2D(quarterCos, 1, -1, quarterCos, 0, 0)).concatenating(t);
        t = Transform2D::translation(f.minX, f.minY).concatenating(t);
        result.placed.push_back({p.id, t});
        free = split(free, {f.minX, f.minY, f.minX + c.w + s, f.minY + c.h + s});
    }
    std::sort(result.placed.begin(), result.placed.end(), [](const Placement& l, const Placement& r) { return l.id < r.id; });
    std::sort(result.unplaced.begin(), result.unplaced.end());
    return result;
}

} // namespace quarn::Nesting
