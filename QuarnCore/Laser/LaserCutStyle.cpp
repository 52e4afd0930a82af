/*
 * Works out where along a path the laser burns and writes the moves for it. Positions are arc
 * lengths from the path's first point, and intervals of them describe burns, tabs and stretches. A
 * cut with pierce, ramps or overcut is first joined by throughPath into one polyline running from
 * lead-in to lead-out, with its intervals shifted to match, and then traced by traceThrough. The
 * tracers split the path wherever the power changes and give each piece one power: zero in gaps,
 * and no explicit value where the pass power applies.
 */
#include "QuarnCore/Laser/LaserCutStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

namespace quarn::LaserCutStyle {

namespace {

// Repeated points give an edge of no length; returning zero avoids dividing by it.
Vec2 unitOrZero(Vec2 v) {
    const double len = v.length();
    return len > 0 ? v / len : Vec2();
}

// Tests the segment from a to b against the loop's edges, except the two that meet at its first
// point, because a lead starts there and would always touch them. The position along the segment
// must lie strictly between its ends, while the range along the edge is slightly widened so that
// passing through a vertex still counts.
bool crossesLoop(Vec2 a, Vec2 b, const Points& loop) {
    const std::size_t n = loop.size();
    if (n < 3) return false;
    const Vec2 d = b - a;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Vec2 e = loop[k + 1] - loop[k];
        const double den = d.cross(e);
        if (std::fabs(den) < 1e-12) continue;
        const Vec2 w = loop[k] - a;
        const double t = w.cross(e) / den;
        const double v = w.cross(d) / den;
        if (t > 1e-9 && t < 0.999999999 && v >= -1e-9 && v <= 1.000000001) return true;
    }
    return false;
}

// Leads are placed shape by shape, so without this check one message would repeat for every shape
// that has the problem.
void warnOnce(std::vector<std::string>& warnings, const char* text) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.emplace_back(text);
}

bool strictlyInside(const std::vector<Interval>& list, double m) {
    return std::any_of(list.begin(), list.end(), [m](const Interval& i) { return i.lo < m && m < i.hi; });
}

// A feed without an explicit power runs at the pass power, so it counts as burning; only a power
// of zero means the beam is off.
bool burning(const Move& m) { return m.kind == MoveKind::feed && !m.dwell && (!m.power || *m.power != 0); }

} // namespace

// Cuts each gap out of each interval in turn, keeping their order: {0, 10} less {3, 5} becomes {0,
// 3} and {5, 10}. A gap that merely touches an end changes nothing, and one that covers an
// interval removes it.
std::vector<Interval> subtract(std::vector<Interval> list, const std::vector<Interval>& gaps) {
    for (const Interval& g : gaps) {
        std::vector<Interval> next;
        next.reserve(list.size() + 1);
        for (const Interval& i : list) {
            if (g.hi <= i.lo || g.lo >= i.hi) {
                next.push_back(i);
                continue;
            }
            if (g.lo > i.lo) next.push_back({i.lo, g.lo});
            if (g.hi < i.hi) next.push_back({g.hi, i.hi});
        }
        list = std::move(next);
    }
    return list;
}

std::vector<Interval> burnIntervals(double total, bool perforate, double cut, double skip,
                                    const std::vector<Interval>& tabs) {
    std::vector<Interval> list;
    if (perforate && cut > 0 && skip >= 0) {
        const double period = cut + skip;
        // Each start is computed as k × period instead of by adding up, so rounding errors do not
        // build up. A total of 10 with cut 3 and skip 1 gives {0, 3}, {4, 7} and {8, 10}; the last
        // dash is clipped to the total.
        for (double k = 0;; k += 1) {
            const double s = k * period;
            if (!(s < total - eps)) break;
            list.push_back({s, std::min(s + cut, total)});
        }
    } else {
        list.push_back({0, total});
    }
    return subtract(std::move(list), tabs);
}

// Returns the outer end of each lead; the inner end is the loop's first point. A lead is left
// empty when its length is not positive or no place is found, and the latter adds a warning. Loops
// under three points get none.
Leads leads(const Points& loop, double leadIn, double leadOut, double angleDegrees, bool scrapOutside,
            std::vector<std::string>& warnings) {
    const std::size_t n = loop.size();
    if (n < 3 || (leadIn <= 0 && leadOut <= 0)) return {};
    const double area = points::signedArea(loop);
    const Vec2 p0 = loop.front();
    // Distance from the start point to the nearest edge that does not meet it. Within this radius
    // a lead cannot reach the rest of the loop.
    double clearance = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k + 1 < n; ++k) clearance = std::min(clearance, std::sqrt(distanceSquared(p0, loop[k], loop[k + 1])));
    const double theta = angleDegrees * std::numbers::pi / 180.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);
    // A loop of positive area has its interior on the left of travel. So the left normal points to
    // the scrap when the scrap is inside, and the right one when it is outside; a negative area
    // swaps them.
    const bool leftNormal = (area > 0) != scrapOutside;
    const auto scrapNormal = [&](Vec2 u) { return leftNormal ? Vec2(-u.y, u.x) : Vec2(u.y, -u.x); };
    // Probes a point 0.01 along the direction, because the normal alone can point to the wrong
    // side at a sharp corner.
    const auto onScrapSide = [&](Vec2 w) {
        const bool inside = points::contains(loop, p0 + w * 0.01);
        return scrapOutside ? !inside : inside;
    };
    const auto place = [&](double length, Vec2 u, bool forward, const char* noRoom,
                           const char* tooSmall) -> std::optional<Vec2> {
        const Vec2 nv = scrapNormal(u);
        const double a = forward ? 1 : -1;
        // In order of preference. The first lets the beam flow with the cut: a lead-in begins
        // behind the start point and a lead-out ends ahead of it. At 0 degrees it lies along the
        // edge, at 90 square to it. The others mirror it along the edge, across it, or both.
        const Vec2 candidates[] = {nv * sn + u * (a * cs), nv * sn - u * (a * cs), -nv * sn + u * (a * cs),
                                   -nv * sn - u * (a * cs)};
        for (const Vec2 w : candidates) {
            if (!onScrapSide(w)) continue;
            double len = length;
            if (crossesLoop(p0, p0 + w * len, loop)) {
                // A lead that would cross the cut shrinks to half the clearance: with a clearance
                // of 1, a lead of 3 becomes 0.5. With a clearance of 0.3 the half is 0.15, below
                // minLead, so it is dropped.
                const double h = clearance / 2;
                if (h < minLead) {
                    warnOnce(warnings, tooSmall);
                    return std::nullopt;
                }
                len = std::min(len, h);
            }
            return p0 + w * len;
        }
        warnOnce(warnings, noRoom);
        return std::nullopt;
    };
    Leads out;
    if (leadIn > 0)
        out.in = place(leadIn, unitOrZero(loop[1] - p0), false,
                       "Lead-in dropped on a shape with no room for it on the scrap side.",
                       "Lead-in dropped on a shape too small for it (it would cross the cut).");
    if (leadOut > 0)
        out.out = place(leadOut, unitOrZero(p0 - loop[n - 1]), true,
                        "Lead-out dropped on a shape with no room for it on the scrap side.",
                        "Lead-out dropped on a shape too small for it (it would cross the cut).");
    return out;
}

Points rotated(const Points& loop, double toArc) { return ProfileStrategy::rotated(loop, toArc); }

ThroughPath throughPath(const Points& loop, std::optional<Vec2> leadIn, std::optional<Vec2> leadOut, double overcut,
                        const std::vector<Interval>& burns, const std::vector<Interval>& tabs, bool perforate) {
    ThroughPath out;
    double run = 0;
    // Skips points that coincide with the last one, so that run stays equal to the arc length of
    // the points kept.
    const auto add = [&](Vec2 p) {
        if (!out.points.empty()) {
            const double d = out.points.back().distance(p);
            if (d <= eps) return;
            run += d;
        }
        out.points.push_back(p);
    };
    if (leadIn) add(*leadIn);
    add(loop.front());
    const double sIn = run;
    for (std::size_t k = 1; k < loop.size(); ++k) add(loop[k]);
    add(loop.front());
    const double sClose = run;
    const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(loop, true);
    const double c = std::min(cum.back(), overcut);
    if (c > eps) {
        const std::size_t n = loop.size();
        std::size_t k = 1;
        for (; k < n && cum[k] < c - eps; ++k) add(loop[k]);
        // Ends on the exact vertex when the overcut stops there; the modulo maps a full extra lap
        // back to the first point.
        if (k < cum.size() && std::fabs(cum[k] - c) <= eps) add(loop[k % n]);
        else add(ToolpathGenerator::point(loop, cum, c));
    }
    const double sOver = run;
    if (leadOut) add(*leadOut);
    const double total = run;

    std::vector<Interval> gaps;
    for (const Interval& t : tabs) gaps.push_back({t.lo + sIn, t.hi + sIn});
    // The overcut passes over the start of the loop again, so tabs there must be left out a second
    // time. With a lead-in of 5, a loop of 40 and an overcut of 2, a tab at {1, 3} gives the gaps
    // {6, 8} and {46, 47}.
    if (sOver > sClose + eps)
        for (const Interval& t : tabs)
            if (t.lo + sClose < sOver - eps) gaps.push_back({t.lo + sClose, std::min(t.hi + sClose, sOver)});
    out.stretches = subtract({{0, total}}, gaps);
    if (!perforate) {
        out.on = out.stretches;
    } else {
        // Leads burn solid even when the loop is perforated. The burns already have the tabs taken
        // out.
        if (sIn > eps) out.on.push_back({0, sIn});
        for (const Interval& b : burns) out.on.push_back({b.lo + sIn, b.hi + sIn});
        if (total > sOver + eps) out.on.push_back({sOver, total});
    }
    return out;
}

void traceThrough(MoveBuilder& builder, const Points& poly, const std::vector<Interval>& on,
                  const std::vector<Interval>& stretches, const Through& through, double z) {
    if (poly.empty()) return;
    const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(poly, false);
    const double total = cum.back();

    struct Ramp {
        double lo, hi, length;
        int steps;
    };
    std::vector<Ramp> ramps;
    if (through.rampLength > 0) {
        // A ramp has at most eight steps, none planned shorter than 0.25 mm. A ramp of 4 uses
        // steps of 0.5, so eight; a stretch of only 2 leaves each end a ramp of 1, so two.
        const double stepLength = std::max(0.125 * through.rampLength, 0.25);
        for (const Interval& s : stretches) {
            const double length = std::min((s.hi - s.lo) / 2, through.rampLength);
            if (length > eps)
                ramps.push_back({s.lo, s.hi, length,
                                 std::max(1, static_cast<int>(std::floor(length / stepLength + eps)))});
        }
    }
    std::vector<double> pierces;
    if (through.pierce > 0) {
        // One pierce per stretch, at its first burn, so the dashes after it do not each get a
        // dwell.
        for (const Interval& s : stretches) {
            std::optional<double> first;
            for (const Interval& i : on)
                if (i.lo >= s.lo - eps && i.lo < s.hi - eps && i.hi - i.lo > eps)
                    first = first ? std::min(*first, i.lo) : i.lo;
            if (first) pierces.push_back(*first);
        }
    }
    // Splitting at each vertex, interval end and ramp step makes the power constant between
    // neighbouring breaks, so sampling it at the midpoint is enough.
    std::vector<double> breaks(cum.begin() + 1, cum.end());
    const auto inner = [&](double v) {
        if (v > eps && v < total - eps) breaks.push_back(v);
    };
    for (const Interval& i : on) inner(i.lo), inner(i.hi);
    for (const Interval& i : stretches) inner(i.lo), inner(i.hi);
    for (const Ramp& r : ramps)
        for (int k = 1; k <= r.steps; ++k) {
            inner(r.lo + k * r.length / r.steps);
            inner(r.hi - k * r.length / r.steps);
        }
    std::sort(breaks.begin(), breaks.end());

    const auto powerAt = [&](double m) -> std::optional<float> {
        if (!strictlyInside(on, m)) return 0.0f;
        if (ramps.empty()) return std::nullopt;
        double f = 1;
        const double rs = through.rampStart;
        for (const Ramp& r : ramps) {
            if (!(r.lo < m && m < r.hi)) continue;
            const double step = r.length / r.steps;
            for (const double d : {m - r.lo, r.hi - m})
                if (d < r.length) {
                    const int k = std::min(r.steps - 1, static_cast<int>(std::floor(d / step)));
                    // Takes the middle of the step. With a start share of 0.2 and four steps the
                    // shares are 0.3, 0.5, 0.7 and 0.9. The smaller value wins where both ends of
                    // a stretch reach the same point.
                    f = std::min(f, rs + (k + 0.5) * (1 - rs) / r.steps);
                }
        }
        if (f < 1) return static_cast<float>(through.level * f);
        return std::nullopt;
    };
    const auto pierceAt = [&](double s) {
        if (!std::any_of(pierces.begin(), pierces.end(), [s](double p) { return std::fabs(p - s) <= eps; })) return;
        // A beam that arrives burning has no need to pierce again. The dwell below is placed at
        // builder.pos, so the move to that position must be emitted first.
        if (!builder.moves.empty() && burning(builder.moves.back())) return;
        builder.moves.emplace_back(MoveKind::feed, builder.pos, builder.passPower, builder.feedScale, through.pierce);
    };

    builder.emit(MoveKind::rapid, Vec3(poly.front(), z));
    pierceAt(0);
    double prev = 0;
    std::size_t vertex = 0;
    for (const double b : breaks) {
        // A vertex and an interval end can share a position; this drops the repeat.
        if (b - prev < eps) continue;
        Vec2 target = ToolpathGenerator::point(poly, cum, b);
        // Uses the stored vertex instead of an interpolated point, so corners stay exact. The
        // search resumes from the last vertex matched.
        for (std::size_t j = vertex + 1; j < cum.size() && cum[j] <= b + eps; ++j)
            if (std::fabs(cum[j] - b) <= eps) {
                target = poly[j];
                vertex = j;
                break;
            }
        builder.emit(MoveKind::feed, Vec3(target, z), powerAt((prev + b) / 2));
        pierceAt(b);
        prev = b;
    }
}

// Same splitting as traceThrough, but without ramps or pierces, and it can close the loop itself:
// the extra arc entry of a closed path maps back to the first point through the modulo.
void tracePowered(MoveBuilder& builder, const Points& poly, bool closed, const std::vector<Interval>& on, double z) {
    if (poly.empty()) return;
    const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(poly, closed);
    const double total = cum.back();
    std::vector<double> breaks(cum.begin() + 1, cum.end());
    for (const Interval& i : on)
        for (const double v : {i.lo, i.hi})
            if (v > eps && v < total - eps) breaks.push_back(v);
    std::sort(breaks.begin(), breaks.end());
    builder.emit(MoveKind::rapid, Vec3(poly.front(), z));
    const std::size_t n = poly.size();
    std::size_t next = 1;
    double prev = 0;
    for (const double b : breaks) {
        if (b - prev < eps) continue;
        Vec2 target;
        if (next < cum.size() && std::fabs(cum[next] - b) <= eps) {
            target = poly[next % n];
            ++next;
        } else {
            target = ToolpathGenerator::point(poly, cum, b);
        }
        const std::optional<float> power =
            strictlyInside(on, (prev + b) / 2) ? std::nullopt : std::optional<float>(0.0f);
        builder.emit(MoveKind::feed, Vec3(target, z), power);
        prev = b;
    }
}

void traceDots(MoveBuilder& builder, const Points& poly, bool closed, double spacing, double dwell,
               std::optional<float> power, double z) {
    // A spacing of zero would never reach the total, and the loop below would not end.
    if (poly.empty() || !(spacing > 0)) return;
    const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(poly, closed);
    const double total = cum.back();
    std::vector<double> dots;
    for (double k = 0;; k += 1) {
        const double d = k * spacing;
        if (!(d <= total - eps)) break;
        dots.push_back(d);
    }
    // A closed loop omits the dot at its total because it would burn the first one twice; an open
    // line adds its end. At length 10 and spacing 4 that is 0, 4, 8 when closed and 0, 4, 8, 10
    // when open.
    if (!closed && (dots.empty() || dots.back() < total - eps)) dots.push_back(total);

    const std::size_t n = poly.size();
    builder.emit(MoveKind::rapid, Vec3(poly.front(), z));
    std::size_t next = 1;
    double prev = 0;
    for (const double d : dots) {
        // Passes through the corners between dots with the beam off, so the head follows the path
        // instead of cutting across.
        while (next < cum.size() && cum[next] < d - eps) {
            builder.emit(MoveKind::feed, Vec3(poly[next % n], z), 0.0f);
            ++next;
        }
        Vec2 dot;
        if (next < cum.size() && std::fabs(cum[next] - d) <= eps) dot = poly[next % n];
        else if (d <= 1e-12) dot = poly.front();
        else dot = ToolpathGenerator::point(poly, cum, d);
        if (d > prev + eps) builder.emit(MoveKind::feed, Vec3(dot, z), 0.0f);
        builder.dwell(dwell, power);
        prev = d;
    }
}

} // namespace quarn::LaserCutStyle
