#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn {

namespace {

constexpr double silPi = std::numbers::pi;
constexpr double silTwoPi = 2 * std::numbers::pi;

struct Revolved {
    enum class Kind { cylinder, cone, sphere, torus };
    Kind kind = Kind::cylinder;
    Placement position;
    double radius = 0;
    double majorRadius = 0;
    double slope = 0;

    V3 radial(double theta) const { return position.x * std::cos(theta) + position.y * std::sin(theta); }
    V3 point(double theta, double v) const {
        const V3& o = position.o;
        switch (kind) {
        case Kind::cylinder: return o + radial(theta) * radius + position.z * v;
        case Kind::cone: return o + radial(theta) * (radius + slope * v) + position.z * v;
        case Kind::sphere: return o + radial(theta) * (radius * std::cos(v)) + position.z * (radius * std::sin(v));
        case Kind::torus:
            return o + radial(theta) * (majorRadius + radius * std::cos(v)) + position.z * (radius * std::sin(v));
        }
        return o;
    }
};

struct ContourLine {
    enum class Kind { angle, height };
    Kind kind;
    double value;
};

struct Crossing {
    double u;
    bool enter;
};

struct Interval {
    double from, to;
};

using ParamLoop = std::vector<std::pair<double, double>>; // (theta, t)

// An angle reduced by fmod with 2π, then into (−π, π].
double wrapAngle(double a) {
    a = std::fmod(a, silTwoPi);
    if (a > silPi) a -= silTwoPi;
    else if (a <= -silPi) a += silTwoPi;
    return a;
}

std::optional<Revolved> revolvedSurface(const STEPExtractor& ex, const STEPEntity& s) {
    auto pos = ex.placement(s[1]);
    if (!pos) return std::nullopt;
    auto r = s[2].asDouble();
    if (!r || !(*r > 0) || !std::isfinite(*r)) return std::nullopt;
    Revolved out;
    out.position = *pos;
    out.radius = *r;
    const auto name = s.name();
    if (name == "CYLINDRICAL_SURFACE") {
        out.kind = Revolved::Kind::cylinder;
    } else if (name == "CONICAL_SURFACE") {
        auto angle = s[3].asDouble();
        if (!angle || !std::isfinite(*angle)) return std::nullopt;
        // In the unit the file names; a file naming none or several gives
        // radians, or degrees past a right angle.
        double a = *angle;
        if (auto unit = ex.radiansPerAngleUnit()) a *= *unit;
        else if (a >= silPi / 2) a *= silPi / 180;
        if (!(a < silPi / 2 - 1e-9)) return std::nullopt;
        out.kind = Revolved::Kind::cone;
        out.slope = std::tan(a);
    } else if (name == "SPHERICAL_SURFACE") {
        out.kind = Revolved::Kind::sphere;
    } else if (name == "TOROIDAL_SURFACE" || name == "DEGENERATE_TOROIDAL_SURFACE") {
        auto minor = s[3].asDouble();
        if (!minor || !(*minor > 0) || !std::isfinite(*minor)) return std::nullopt;
        // A tube wider than its ring: only the outer, apple-shaped part is
        // one point of the surface for each of its points off the axis.
        if (name == "DEGENERATE_TOROIDAL_SURFACE" && !s[4].asBool().value_or(false)) return std::nullopt;
        out.kind = Revolved::Kind::torus;
        out.majorRadius = *r;
        out.radius = *minor;
    } else {
        return std::nullopt;
    }
    return out;
}

bool closedSurface(const Revolved& surface) {
    return surface.kind == Revolved::Kind::sphere || surface.kind == Revolved::Kind::torus;
}

// The loop of a whole closed surface: its full parameter range. The loop's
// own sides are kept off the angles and heights that contour lines ask for,
// or the line would lie along the loop.
ParamLoop wholeLoop(const Revolved& surface) {
    constexpr double side = 0.5;
    double lo = surface.kind == Revolved::Kind::sphere ? -silPi / 2 : -silPi + side;
    double hi = surface.kind == Revolved::Kind::sphere ? silPi / 2 : silPi + side;
    return {{side, lo}, {side + silTwoPi, lo}, {side + silTwoPi, hi}, {side, hi}, {side, lo}};
}

// Whether the face is all of its surface: written with no bounds at all, as
// package generators write solder balls, or bounded by single vertices.
bool wholeFace(const STEPFile& file, const STEPEntity& face) {
    auto bounds = face[1].asList();
    if (!bounds) return false;
    bool whole = true;
    eachBoundLoop(file, face, [&](const STEPEntity& loop) { whole = whole && loop.name() == "VERTEX_LOOP"; });
    return whole;
}

// A loop of points on the surface in its parameters, the angle unwrapped
// along it. A point on the axis, a cone's apex or a sphere's pole, has no
// angle of its own: the loop runs along the axis there from the angle it came
// in at to the one it leaves at. Through the axis once, a closed loop turns
// back there as far as it went round elsewhere: a cap's rim goes round once,
// and the walk across its pole closes it.
ParamLoop paramLoopOf(std::vector<V3> pts, const Revolved& surface) {
    const Placement& pl = surface.position;
    const double eps = std::max(surface.radius + surface.majorRadius, 1.0) * 1e-9;
    auto onAxis = [&](const V3& p) {
        V3 d = p - pl.o;
        return std::hypot(d.dot(pl.x), d.dot(pl.y)) < eps;
    };
    const bool closed = (pts.front() - pts.back()).length() < 1e-9;
    // Started off the axis, where the angle is known.
    if (closed && onAxis(pts.front())) {
        auto start = std::find_if_not(pts.begin(), pts.end(), onAxis);
        if (start != pts.end()) {
            pts.pop_back();
            std::rotate(pts.begin(), start, pts.end());
            pts.push_back(pts.front());
        }
    }
    ParamLoop loop;
    loop.reserve(pts.size() + 2);
    std::size_t leftAxis = 0;
    int axisVisits = 0;
    bool onAxisNow = false;
    for (const auto& p : pts) {
        V3 d = p - pl.o;
        double h = d.dot(pl.z), a = d.dot(pl.x), bb = d.dot(pl.y);
        double rho = std::sqrt(a * a + bb * bb);
        double theta = std::atan2(bb, a);
        double t = h;
        if (surface.kind == Revolved::Kind::sphere) t = std::atan2(h, rho);
        else if (surface.kind == Revolved::Kind::torus) t = std::atan2(h, rho - surface.majorRadius);
        const bool axisPoint = rho < eps;
        if (loop.empty()) {
            loop.push_back({axisPoint ? 0 : theta, t});
            onAxisNow = axisPoint;
            continue;
        }
        auto [pt, ptt] = loop.back();
        if (surface.kind == Revolved::Kind::torus) t = ptt + wrapAngle(t - ptt);
        if (axisPoint) {
            if (!onAxisNow) ++axisVisits;
            onAxisNow = true;
            loop.push_back({pt, t});
            continue;
        }
        theta = pt + wrapAngle(theta - pt);
        if (onAxisNow) {
            leftAxis = loop.size();
            loop.push_back({theta, ptt});
            onAxisNow = false;
        }
        loop.push_back({theta, t});
    }
    const double winding = loop.back().first - loop.front().first;
    if (closed && axisVisits == 1 && leftAxis > 0 && std::fabs(winding) > silPi) {
        const double back = -silTwoPi * std::round(winding / silTwoPi);
        for (std::size_t k = leftAxis; k < loop.size(); ++k) loop[k].first += back;
    }
    return loop;
}

std::vector<ParamLoop> paramLoopsOf(STEPExtractor& ex, const STEPEntity& face, const Revolved& surface) {
    std::vector<ParamLoop> loops;
    auto bounds = face[1].asList();
    if (!bounds) return loops;
    if (bounds->empty() && closedSurface(surface)) loops.push_back(wholeLoop(surface));
    for (const auto& b : *bounds) {
        const auto* bound = ex.file.entity(b);
        if (!bound) continue;
        const auto* loopEntity = ex.file.entity((*bound)[1]);
        if (!loopEntity) continue;
        std::vector<V3> pts;
        if (loopEntity->name() == "VERTEX_LOOP") {
            // A surface bounded by one vertex only is whole.
            if (closedSurface(surface)) loops.push_back(wholeLoop(surface));
            continue;
        }
        if (loopEntity->name() != "EDGE_LOOP") continue;
        if (auto edges = (*loopEntity)[1].asList()) {
            for (const auto& item : *edges) {
                const auto* oriented = ex.file.entity(item);
                if (!oriented || oriented->args().size() < 4) continue;
                const auto* edge = ex.file.entity((*oriented)[3]);
                if (!edge || edge->name() != "EDGE_CURVE") continue;
                auto samples = ex.edgeSamples(*edge);
                auto o = (*oriented)[4].enumValue();
                if (o && *o == "F") std::reverse(samples.begin(), samples.end());
                if (samples.empty()) continue;
                pts.insert(pts.end(), samples.begin() + (pts.empty() ? 0 : 1), samples.end());
            }
        }
        auto o = (*bound)[2].enumValue();
        if (o && *o == "F") std::reverse(pts.begin(), pts.end());
        if (pts.size() < 2) continue;
        loops.push_back(paramLoopOf(std::move(pts), surface));
    }
    return loops;
}

// A parameter around a circle, in [0, 2π), a hair below 2π counting as 0.
double reducedTurn(double u) {
    u = std::fmod(u, silTwoPi);
    if (u < 0) u += silTwoPi;
    if (u > silTwoPi - 1e-9) u = 0;
    return u;
}

// The first whole turn k with value + 2πk at or above lo, started one turn
// early and filtered by the caller: the quotient can round past a whole number
// when lo lies exactly on a line.
double firstTurn(double lo, double value) { return std::ceil((lo - value) / silTwoPi) - 1; }

// Calls f(c) for each line value + 2πk (k = 0 alone when the line is not
// periodic) that the step between a and b crosses. An end within a hair of a
// line is on it, and on it counts as below it: a loop's first and last point,
// one vertex unwrapped a turn apart, may round to either side of the line
// through it, and must not fall on both.
template <class F> void eachLineCrossed(double a, double b, double value, bool periodic, F&& f) {
    constexpr double hair = 1e-9;
    const double l = std::min(a, b), h = std::max(a, b);
    if (!periodic) {
        if (l - hair < value && value <= h - hair) f(value);
        return;
    }
    for (double k = firstTurn(l - hair, value);; ++k) {
        const double c = value + silTwoPi * k;
        if (c > h - hair) break;
        if (c > l - hair) f(c);
    }
}

// Where c lies between a and b, as a fraction kept within the step.
double fractionAlong(double a, double b, double c) { return std::clamp((c - a) / (b - a), 0.0, 1.0); }

bool crossingsAlternate(const std::vector<Crossing>& c) {
    std::size_t entering = std::count_if(c.begin(), c.end(), [](const Crossing& x) { return x.enter; });
    if (entering * 2 != c.size()) return false;
    for (std::size_t i = 1; i < c.size(); ++i)
        if (c[i].enter == c[i - 1].enter) return false;
    return true;
}

// Whether a step of a loop runs along the line: both its ends within a hair of it.
bool runsAlong(ContourLine line, const std::vector<ParamLoop>& loops, Revolved::Kind kind) {
    const bool height = line.kind == ContourLine::Kind::height, torus = kind == Revolved::Kind::torus;
    auto off = [&](double theta, double t) {
        if (!height) return wrapAngle(theta - line.value);
        return torus ? wrapAngle(t - line.value) : t - line.value;
    };
    for (const auto& loop : loops)
        for (std::size_t k = 1; k < loop.size(); ++k)
            if (std::fabs(off(loop[k - 1].first, loop[k - 1].second)) < 1e-7 &&
                std::fabs(off(loop[k].first, loop[k].second)) < 1e-7)
                return true;
    return false;
}

// The stretches of the line inside the face, from where the loops cross it;
// none where a loop runs along it, which crossings cannot tell.
std::vector<Interval> crossedIntervals(ContourLine line, const std::vector<ParamLoop>& loops, Revolved::Kind kind,
                                       bool sense) {
    if (runsAlong(line, loops, kind)) return {};
    bool height = line.kind == ContourLine::Kind::height;
    bool torus = kind == Revolved::Kind::torus;
    double lo = INFINITY, hi = -INFINITY;
    std::vector<Crossing> crossings;
    for (const auto& loop : loops) {
        for (const auto& [theta, t] : loop) {
            double v = height ? t : theta;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (loop.size() < 2) continue;
        for (std::size_t k = 1; k < loop.size(); ++k) {
            // Plain copies: lambdas below capture them.
            const double th1 = loop[k - 1].first, t1 = loop[k - 1].second;
            const double th2 = loop[k].first, t2 = loop[k].second;
            if (height) {
                if (std::fabs(t2 - t1) <= 1e-12) continue;
                eachLineCrossed(t1, t2, line.value, torus, [&](double c) {
                    double u = reducedTurn(th1 + fractionAlong(t1, t2, c) * (th2 - th1));
                    crossings.push_back({u, sense ? t1 > t2 : t1 <= t2});
                });
            } else {
                if (std::fabs(th2 - th1) <= 1e-12) continue;
                eachLineCrossed(th1, th2, line.value, true, [&](double c) {
                    double u = t1 + fractionAlong(th1, th2, c) * (t2 - t1);
                    if (torus) u = reducedTurn(u);
                    crossings.push_back({u, sense ? th2 > th1 : th2 <= th1});
                });
            }
        }
    }
    std::stable_sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
        if (std::fabs(a.u - b.u) > 1e-9) return a.u < b.u;
        return !a.enter && b.enter;
    });
    std::vector<Interval> out;
    bool sphere = kind == Revolved::Kind::sphere;
    // Lines around a circle: the heights of any surface, and the meridians of a torus.
    if (height || torus) {
        if (crossings.empty()) {
            if (!torus && lo + 1e-7 < line.value && line.value < hi - 1e-7) out.push_back({0, silTwoPi});
            return out;
        }
        if (!crossingsAlternate(crossings)) return {};
        std::size_t first = 0;
        while (!crossings[first].enter) ++first;
        for (std::size_t k = 0; k < crossings.size(); ++k) {
            const auto& c = crossings[(first + k) % crossings.size()];
            if (!c.enter) continue;
            double a = c.u, b = crossings[(first + k + 1) % crossings.size()].u;
            if (b <= a) b += silTwoPi;
            if (b - a > 1e-9) out.push_back({a, b});
        }
        return out;
    }
    if (crossings.empty()) {
        if (sphere && (hi - lo >= silTwoPi - 1e-6 ||
                       line.value + silTwoPi * std::ceil((lo - line.value) / silTwoPi) <= hi))
            out.push_back({-silPi / 2, silPi / 2});
        return out;
    }
    if (!crossingsAlternate(crossings)) return {};
    if (!sphere && !crossings.front().enter) return {};
    bool isOpen = sphere && !crossings.front().enter;
    double open = -silPi / 2;
    for (const auto& c : crossings) {
        if (c.enter) {
            open = c.u;
            isOpen = true;
        } else if (isOpen) {
            if (c.u - open > 1e-9) out.push_back({open, c.u});
            isOpen = false;
        }
    }
    if (sphere && isOpen && silPi / 2 - open > 1e-9) out.push_back({open, silPi / 2});
    return out;
}

// The intervals both lists cover. Around a circle each is taken within one
// turn from 0, and a piece ending at the turn is joined to one starting at 0.
std::vector<Interval> commonIntervals(const std::vector<Interval>& a, const std::vector<Interval>& b, bool circular) {
    auto pieces = [&](const std::vector<Interval>& in) {
        if (!circular) return in;
        std::vector<Interval> out;
        for (const auto& iv : in) {
            if (iv.to - iv.from >= silTwoPi - 1e-9) {
                out.push_back({0, silTwoPi});
                continue;
            }
            const double from = reducedTurn(iv.from), to = from + (iv.to - iv.from);
            if (to <= silTwoPi) {
                out.push_back({from, to});
            } else {
                out.push_back({from, silTwoPi});
                out.push_back({0, to - silTwoPi});
            }
        }
        return out;
    };
    std::vector<Interval> out;
    for (const auto& p : pieces(a))
        for (const auto& q : pieces(b)) {
            const double from = std::max(p.from, q.from), to = std::min(p.to, q.to);
            if (to - from > 1e-9) out.push_back({from, to});
        }
    std::sort(out.begin(), out.end(), [](const Interval& x, const Interval& y) { return x.from < y.from; });
    if (circular && out.size() > 1 && out.front().from < 1e-9 && out.back().to > silTwoPi - 1e-9) {
        out.back().to = silTwoPi + out.front().to;
        out.erase(out.begin());
    }
    return out;
}

// Where a loop runs along the line the face may lie on one side of it or on
// both, and a crossing cannot say which: the line is in the face where lines a
// hair to either side of it both are. Along its side only, the edge draws it.
std::vector<Interval> coveredIntervals(ContourLine line, const std::vector<ParamLoop>& loops, Revolved::Kind kind,
                                       bool sense) {
    if (!runsAlong(line, loops, kind)) return crossedIntervals(line, loops, kind, sense);
    constexpr double aside = 1e-6;
    const bool circular = line.kind == ContourLine::Kind::height || kind == Revolved::Kind::torus;
    return commonIntervals(crossedIntervals({line.kind, line.value + aside}, loops, kind, sense),
                           crossedIntervals({line.kind, line.value - aside}, loops, kind, sense), circular);
}

std::optional<PathCurve> contourCurveOf(const STEPExtractor& ex, ContourLine line, double from, double to,
                                        const Revolved& s, const Placement& placement) {
    auto project = [&](V3 p) { return ex.to2D(p, placement); };
    bool lineKind = s.kind == Revolved::Kind::cylinder || s.kind == Revolved::Kind::cone;
    if (lineKind) {
        if (line.kind != ContourLine::Kind::angle) return std::nullopt;
        Vec2 a = project(s.point(line.value, from)), b = project(s.point(line.value, to));
        if (a.distance(b) <= 1e-9) return std::nullopt;
        return PathCurve(a, {PathSegment::line(b)});
    }
    double radius;
    V3 normal;
    std::function<V3(double)> at;
    const Placement& pos = s.position;
    if (s.kind == Revolved::Kind::sphere && line.kind == ContourLine::Kind::height) {
        radius = s.radius;
        normal = pos.x.cross(pos.y);
        at = [&s](double a) { return s.point(a, 0); };
    } else if (s.kind == Revolved::Kind::sphere) {
        radius = s.radius;
        normal = s.radial(line.value).cross(pos.z);
        at = [&s, &line](double phi) { return s.point(line.value, phi); };
    } else if (line.kind == ContourLine::Kind::height) {
        radius = s.majorRadius + s.radius * std::cos(line.value);
        normal = pos.x.cross(pos.y);
        at = [&s, &line](double a) { return s.point(a, line.value); };
    } else {
        radius = s.radius;
        normal = s.radial(line.value).cross(pos.z);
        at = [&s, &line](double v) { return s.point(line.value, v); };
    }
    if (!(radius > 1e-9) || !(to - from > 1e-9)) return std::nullopt;
    int n = std::max(1, int(std::ceil((to - from) / silPi - 1e-9)));
    double step = (to - from) / n;
    double facing = placement.turn(normal).dot(ex.axes.toward);
    if (std::fabs(facing) < 1e-6) {
        // A circle seen edge-on projects onto a straight stretch.
        constexpr int edgeOnSteps = 64;
        PathCurve c(project(at(from)), {});
        for (int k = 1; k <= edgeOnSteps; ++k)
            c.segments.push_back(PathSegment::line(project(at(from + k * (to - from) / edgeOnSteps))));
        return c;
    }
    double bulge = std::tan((facing > 0 ? step : -step) / 4);
    PathCurve c(project(at(from)), {});
    for (int k = 1; k <= n; ++k) c.segments.push_back(PathSegment::arc(project(at(from + k * step)), bulge));
    return c;
}

} // namespace

STEPExtractor::Silhouette STEPExtractor::silhouette(const STEPEntity& face, const Placement& placement) {
    Silhouette out;
    if (face.name() != "ADVANCED_FACE") return out;
    const auto* surfaceEntity = file.entity(face[2]);
    if (!surfaceEntity) return out;
    auto surface = revolvedSurface(*this, *surfaceEntity);
    if (!surface) {
        if (surfaceEntity->name() == "B_SPLINE_SURFACE_WITH_KNOTS" || surfaceEntity->has("B_SPLINE_SURFACE"))
            return splineSilhouette(face, *surfaceEntity, placement);
        if (surfaceEntity->name() == "SURFACE_OF_REVOLUTION") return revolutionSilhouette(face, *surfaceEntity, placement);
        return out;
    }
    V3 tL{axes.toward.dot(placement.x), axes.toward.dot(placement.y), axes.toward.dot(placement.z)};
    double m = std::fabs(tL.dot(surface->position.z));
    // A whole sphere looks alike from every side: one tilted to the view is
    // seen along an axis of its own.
    if (m >= 1e-6 && m <= 0.999999 && surface->kind == Revolved::Kind::sphere && wholeFace(file, face)) {
        surface->position = frame(surface->position.o, tL, std::nullopt);
        m = 1;
    }
    const Placement& pos = surface->position;
    bool perpendicular = m < 1e-6, parallel = m > 0.999999;
    if (!perpendicular && !parallel) return out;
    double thetaV = std::atan2(tL.dot(pos.y), tL.dot(pos.x));
    using K = Revolved::Kind;
    using L = ContourLine::Kind;
    std::vector<ContourLine> lines, extremes;
    switch (surface->kind) {
    case K::cylinder:
    case K::cone:
        if (perpendicular) {
            lines = {{L::angle, thetaV + silPi / 2}, {L::angle, thetaV - silPi / 2}};
            extremes = {{L::angle, thetaV}, {L::angle, thetaV + silPi}};
        }
        break;
    case K::sphere:
        if (perpendicular) {
            lines = {{L::angle, thetaV + silPi / 2}, {L::angle, thetaV - silPi / 2}};
            extremes = {{L::angle, thetaV}, {L::angle, thetaV + silPi}};
        } else {
            lines = {{L::height, 0}};
            extremes = {{L::angle, 0}};
        }
        break;
    case K::torus:
        if (parallel) {
            lines = {{L::height, 0}};
            if (surface->majorRadius - surface->radius > 1e-9) lines.push_back({L::height, silPi});
            extremes = {{L::height, silPi / 2}, {L::height, -silPi / 2}};
        } else {
            // Side-on, a torus shows the two tube circles square to the view and
            // its top and bottom circles edge-on.
            lines = {{L::angle, thetaV + silPi / 2}, {L::angle, thetaV - silPi / 2}, {L::height, silPi / 2},
                     {L::height, -silPi / 2}};
            extremes = {{L::angle, thetaV}, {L::angle, thetaV + silPi}};
        }
        break;
    }
    if (lines.empty()) return out;
    bool sense = face[3].asBool().value_or(true);
    auto loops = paramLoopsOf(*this, face, *surface);
    if (loops.empty()) return out;
    for (const auto& line : lines)
        for (const auto& iv : coveredIntervals(line, loops, surface->kind, sense))
            if (auto c = contourCurveOf(*this, line, iv.from, iv.to, *surface, placement))
                out.curves.push_back(std::move(*c));
    for (const auto& line : extremes) {
        for (const auto& iv : coveredIntervals(line, loops, surface->kind, sense)) {
            if (line.kind == L::height) {
                out.extremes.push_back(placement.apply(surface->point(iv.from, line.value)));
            } else if (surface->kind == K::torus) {
                for (double lat : {-silTwoPi, 0.0, silTwoPi})
                    if (iv.from - 1e-9 <= lat && lat <= iv.to + 1e-9)
                        out.extremes.push_back(placement.apply(surface->point(line.value, lat)));
            } else if (surface->kind == K::sphere) {
                std::vector<double> lats = parallel ? std::vector<double>{-silPi / 2, silPi / 2} : std::vector<double>{0};
                for (double lat : lats)
                    if (iv.from - 1e-9 <= lat && lat <= iv.to + 1e-9)
                        out.extremes.push_back(placement.apply(surface->point(line.value, lat)));
            } else {
                out.extremes.push_back(placement.apply(surface->point(line.value, iv.from)));
                out.extremes.push_back(placement.apply(surface->point(line.value, iv.to)));
            }
        }
    }
    return out;
}

} // namespace quarn
