#include <algorithm>
#include <cmath>
#include <deque>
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

// Where a loop edge crosses a contour line; at, when known, the point of the
// face's edge there.
struct Crossing {
    double u;
    bool enter;
    std::optional<V3> at;
};

struct Interval {
    double from, to;
    std::optional<V3> fromAt = {}, toAt = {}; // the face's edge points the line ends at
};

// The edge curve a loop point lies on, and its parameter there; a vertex
// between two edges lies on both.
struct LoopSource {
    int edge = -1;
    double u = 0;
    int edge2 = -1;
    double u2 = 0;
};

struct ParamLoop {
    std::vector<std::pair<double, double>> pts; // (theta, t)
    std::vector<LoopSource> src;                // of each point; empty for a loop of no edges
    std::size_t size() const { return pts.size(); }
    bool empty() const { return pts.empty(); }
};

// A loop edge's crossing placed on the face's edge curve itself: the line's
// parameter there and the edge's point.
struct EdgeCrossing {
    double u;
    V3 at;
};
using RefineCrossing = std::function<std::optional<EdgeCrossing>(const ParamLoop&, std::size_t k, double c)>;

// fmod(a, 2π), which is exact: an angle within a turn of 0 is its own, and
// one within two turns is a turn less towards 0, a subtraction exact there
// (the two within a factor of two), a zero keeping the angle's sign.
double turnRemainder(double a) {
    const double m = std::fabs(a);
    if (m < silTwoPi) return a;
    if (m < 2 * silTwoPi) {
        const double r = m - silTwoPi;
        return std::copysign(r, a);
    }
    return std::fmod(a, silTwoPi);
}

// An angle reduced by fmod with 2π, then into (−π, π].
double wrapAngle(double a) {
    a = turnRemainder(a);
    if (a > silPi) a -= silTwoPi;
    else if (a <= -silPi) a += silTwoPi;
    return a;
}

std::optional<Revolved> revolvedSurface(const STEPExtractor& ex, const STEPEntity& s) {
    const auto name = s.name();
    // Most faces are planes: their placement is not read for nothing.
    if (name != "CYLINDRICAL_SURFACE" && name != "CONICAL_SURFACE" && name != "SPHERICAL_SURFACE" &&
        name != "TOROIDAL_SURFACE" && name != "DEGENERATE_TOROIDAL_SURFACE")
        return std::nullopt;
    auto pos = ex.placement(s[1]);
    if (!pos) return std::nullopt;
    auto r = s[2].asDouble();
    if (!r || !(*r > 0) || !std::isfinite(*r)) return std::nullopt;
    Revolved out;
    out.position = *pos;
    out.radius = *r;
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
    return {{{side, lo}, {side + silTwoPi, lo}, {side + silTwoPi, hi}, {side, hi}, {side, lo}}, {}};
}

// A point's surface parameters: its angle about the axis, its height or
// latitude, and its distance from the axis.
struct SurfaceParams {
    double theta, t, rho;
};
SurfaceParams paramsOf(const Revolved& surface, V3 p) {
    const Placement& pl = surface.position;
    V3 d = p - pl.o;
    double h = d.dot(pl.z), a = d.dot(pl.x), bb = d.dot(pl.y);
    double rho = std::sqrt(a * a + bb * bb);
    double t = h;
    if (surface.kind == Revolved::Kind::sphere) t = std::atan2(h, rho);
    else if (surface.kind == Revolved::Kind::torus) t = std::atan2(h, rho - surface.majorRadius);
    return {std::atan2(bb, a), t, rho};
}

// A loop of points on the surface in its parameters, the angle unwrapped
// along it. A point on the axis, a cone's apex or a sphere's pole, has no
// angle of its own: the loop runs along the axis there from the angle it came
// in at to the one it leaves at. Through the axis once, a closed loop turns
// back there as far as it went round elsewhere: a cap's rim goes round once,
// and the walk across its pole closes it. Through a sphere's poles more
// often, each walk along a pole turns the way that keeps the face on the
// loop's side (its left with sense): between two meridians half a turn
// apart the nearer way round is no way at all, and a lune wider than half a
// turn lies the far way round.
ParamLoop paramLoopOf(std::vector<V3> pts, std::vector<LoopSource> src, const Revolved& surface, bool sense) {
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
            const auto at = start - pts.begin();
            pts.pop_back();
            std::rotate(pts.begin(), start, pts.end());
            pts.push_back(pts.front());
            // The closing vertex lies on the last edge and the first.
            LoopSource closing = src.back();
            src.pop_back();
            src.front().edge2 = closing.edge, src.front().u2 = closing.u;
            std::rotate(src.begin(), src.begin() + at, src.end());
            src.push_back(src.front());
        }
    }
    ParamLoop loop;
    loop.pts.reserve(pts.size() + 2);
    loop.src.reserve(pts.size() + 2);
    std::size_t leftAxis = 0;
    int axisVisits = 0;
    bool onAxisNow = false;
    // Each walk along the axis: where the loop left it, how far it turned
    // there, and whether at the top (a sphere's north pole).
    struct AxisWalk {
        std::size_t left;
        double turn;
        bool top;
    };
    std::vector<AxisWalk> walks;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        auto [theta, t, rho] = paramsOf(surface, pts[k]);
        const bool axisPoint = rho < eps;
        auto add = [&](double th, double tt, LoopSource from) {
            loop.pts.push_back({th, tt});
            loop.src.push_back(from);
        };
        if (loop.empty()) {
            add(axisPoint ? 0 : theta, t, src[k]);
            onAxisNow = axisPoint;
            continue;
        }
        auto [pt, ptt] = loop.pts.back();
        if (surface.kind == Revolved::Kind::torus) t = ptt + wrapAngle(t - ptt);
        if (axisPoint) {
            if (!onAxisNow) ++axisVisits;
            onAxisNow = true;
            add(pt, t, src[k]);
            continue;
        }
        theta = pt + wrapAngle(theta - pt);
        if (onAxisNow) {
            leftAxis = loop.size();
            walks.push_back({leftAxis, theta - pt, ptt > 0});
            add(theta, ptt, {});
            onAxisNow = false;
        }
        add(theta, t, src[k]);
    }
    const double winding = loop.pts.back().first - loop.pts.front().first;
    if (closed && surface.kind == Revolved::Kind::sphere && walks.size() >= 2) {
        // With the face on the left, a walk along the south pole runs on
        // round, one along the north pole back; within a hair of no turn
        // the loop came in and goes out by one meridian, a seam, and the
        // walk is a whole turn.
        constexpr double hair = 1e-9;
        std::vector<double> turns;
        double change = 0;
        for (const auto& w : walks) {
            const bool forward = w.top != sense;
            double turn = w.turn;
            if (forward) {
                while (turn < hair) turn += silTwoPi;
                while (turn > silTwoPi + hair) turn -= silTwoPi;
            } else {
                while (turn > -hair) turn -= silTwoPi;
                while (turn < -silTwoPi - hair) turn += silTwoPi;
            }
            turns.push_back(turn - w.turn);
            change += turn - w.turn;
        }
        // Kept only when the loop then closes where it started.
        if (std::fabs(winding + change) < 1e-6) {
            double shift = 0;
            for (std::size_t i = 0; i < walks.size(); ++i) {
                shift += turns[i];
                const std::size_t end = i + 1 < walks.size() ? walks[i + 1].left : loop.size();
                for (std::size_t k = walks[i].left; k < end; ++k) loop.pts[k].first += shift;
            }
        }
        return loop;
    }
    if (closed && axisVisits == 1 && leftAxis > 0 && std::fabs(winding) > silPi) {
        const double back = -silTwoPi * std::round(winding / silTwoPi);
        for (std::size_t k = leftAxis; k < loop.size(); ++k) loop.pts[k].first += back;
    }
    return loop;
}

// A face's loops in its surface's parameters, and the edge curves their
// points lie on.
struct FaceLoops {
    std::vector<ParamLoop> loops;
    std::vector<const STEPExtractor::EdgeCurve*> edges;
    // The curves of edges the extractor does not keep for the view.
    std::deque<STEPExtractor::EdgeCurve> passing;
};

FaceLoops paramLoopsOf(STEPExtractor& ex, const STEPEntity& face, const Revolved& surface) {
    FaceLoops out;
    auto& loops = out.loops;
    const bool sense = face[3].asBool().value_or(true);
    auto bounds = face[1].asList();
    if (!bounds) return out;
    if (bounds->empty() && closedSurface(surface)) loops.push_back(wholeLoop(surface));
    for (const auto& b : *bounds) {
        const auto* bound = ex.file.entity(b);
        if (!bound) continue;
        const auto* loopEntity = ex.file.entity((*bound)[1]);
        if (!loopEntity) continue;
        std::vector<V3> pts;
        std::vector<LoopSource> src;
        if (loopEntity->name() == "VERTEX_LOOP") {
            // A surface bounded by one vertex only is whole.
            if (closedSurface(surface)) loops.push_back(wholeLoop(surface));
            continue;
        }
        if (loopEntity->name() != "EDGE_LOOP") continue;
        if (auto edges = (*loopEntity)[1].asList()) {
            // Each edge's run first, then the loop's points in room made for
            // all of them: grown point by point, the lists were copied over
            // again and again. A run held only until the next edge's is
            // kept aside: it is a straight edge's two ends.
            struct Taken {
                const std::vector<V3>* run;
                const STEPExtractor::EdgeCurve* curve; // where its parameters are known
                bool against;
            };
            std::vector<Taken> taken;
            std::deque<std::vector<V3>> held;
            std::size_t room = 0;
            for (const auto& item : *edges) {
                const auto* oriented = ex.file.entity(item);
                if (!oriented || oriented->args().size() < 4) continue;
                const auto* edge = ex.file.entity((*oriented)[3]);
                if (!edge || edge->name() != "EDGE_CURVE") continue;
                // The edge's samples and parameters read in place, the
                // other way round for an edge used against its sense.
                const auto got = ex.edgeRun(*edge);
                if (got.run->empty()) continue;
                const auto o = (*oriented)[4].enumValue();
                const bool known = got.curve && got.curve->at && got.curve->params.size() == got.run->size();
                const STEPExtractor::EdgeCurve* curve = nullptr;
                if (known) curve = got.kept ? got.curve : &out.passing.emplace_back(*got.curve);
                taken.push_back({got.kept ? got.run : &held.emplace_back(*got.run), curve, o && *o == "F"});
                room += got.run->size();
            }
            pts.reserve(room);
            src.reserve(room);
            for (const Taken& t : taken) {
                const auto& samples = *t.run;
                const bool against = t.against;
                const std::size_t n = samples.size();
                auto nth = [&](std::size_t k) { return against ? n - 1 - k : k; };
                const bool known = t.curve != nullptr;
                const int id = known ? int(out.edges.size()) : -1;
                const std::vector<double>* params = nullptr;
                if (known) {
                    out.edges.push_back(t.curve);
                    params = &t.curve->params;
                }
                std::size_t first = 0;
                if (!pts.empty()) {
                    // The previous edge's end is this one's start.
                    if (known) src.back().edge2 = id, src.back().u2 = (*params)[nth(0)];
                    first = 1;
                }
                if (against) pts.insert(pts.end(), samples.rbegin() + std::ptrdiff_t(first), samples.rend());
                else pts.insert(pts.end(), samples.begin() + std::ptrdiff_t(first), samples.end());
                const std::size_t at = src.size();
                src.resize(at + (n - first));
                // Written field by field: a whole source built aside and
                // copied in stalled on reading back its parts.
                if (known)
                    for (std::size_t k = first; k < n; ++k) {
                        auto& from = src[at + k - first];
                        from.edge = id, from.u = (*params)[nth(k)];
                    }
            }
        }
        auto o = (*bound)[2].enumValue();
        if (o && *o == "F") {
            std::reverse(pts.begin(), pts.end());
            std::reverse(src.begin(), src.end());
        }
        if (pts.size() < 2) continue;
        loops.push_back(paramLoopOf(std::move(pts), std::move(src), surface, sense));
    }
    return out;
}

// A parameter around a circle, in [0, 2π), a hair below 2π counting as 0.
double reducedTurn(double u) {
    u = turnRemainder(u);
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
// through it, and must not fall on both. below, where not NaN, is a turn k
// whose line an earlier step left at or under it: a step between that line
// and the next crosses none, told without the quotient, the lines' values
// rising with k. Kept up to date for the next step.
template <class F> void eachLineCrossed(double a, double b, double value, bool periodic, double& below, F&& f) {
    constexpr double hair = 1e-9;
    const double l = std::min(a, b), h = std::max(a, b);
    if (!periodic) {
        if (l - hair < value && value <= h - hair) f(value);
        return;
    }
    if (value + silTwoPi * below <= l - hair && value + silTwoPi * (below + 1) > h - hair) return;
    for (double k = firstTurn(l - hair, value);; ++k) {
        const double c = value + silTwoPi * k;
        if (c > h - hair) {
            below = k - 1;
            break;
        }
        if (c > l - hair) f(c);
    }
}

// Where c lies between a and b, as a fraction kept within the step.
double fractionAlong(double a, double b, double c) { return std::clamp((c - a) / (b - a), 0.0, 1.0); }

// Entries and exits in turn, as many of each; or, with oneOver, one more of
// either: a meridian from pole to pole crossing a loop round the axis that
// leaves one of the poles inside the face.
bool crossingsAlternate(const std::vector<Crossing>& c, bool oneOver = false) {
    std::size_t entering = std::count_if(c.begin(), c.end(), [](const Crossing& x) { return x.enter; });
    if (entering * 2 != c.size() && !(oneOver && c.size() % 2 == 1)) return false;
    for (std::size_t i = 1; i < c.size(); ++i)
        if (c[i].enter == c[i - 1].enter) return false;
    return true;
}

// More than two crossings at one place, within 1e-9, as many as they come
// to, and a balanced lot as one exit and entry: a tilted torus's contour
// passing where its two seams meet crosses the four corners of its loop
// there, two exits and two entries. Sorted crossings in, sorted out.
std::vector<Crossing> netCrossings(const std::vector<Crossing>& sorted) {
    std::vector<Crossing> out;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        int net = 0;
        std::optional<V3> enterAt, leaveAt;
        for (; j < sorted.size() && std::fabs(sorted[j].u - sorted[i].u) <= 1e-9; ++j) {
            net += sorted[j].enter ? 1 : -1;
            auto& at = sorted[j].enter ? enterAt : leaveAt;
            if (!at) at = sorted[j].at;
        }
        if (j - i <= 2) {
            out.insert(out.end(), sorted.begin() + std::ptrdiff_t(i), sorted.begin() + std::ptrdiff_t(j));
        } else if (net == 0) {
            out.push_back({sorted[i].u, false, leaveAt});
            out.push_back({sorted[i].u, true, enterAt});
        } else {
            for (int k = 0; k < std::abs(net); ++k) out.push_back({sorted[i].u, net > 0, net > 0 ? enterAt : leaveAt});
        }
        i = j;
    }
    return out;
}

// A loop's steps sixteen at a time, with the least and greatest angle and
// height of their points: a line that none of a run's points come near is
// passed over a run at a time, for each of the lines a face asks about. A
// run with a point far from 0 or not finite is always looked through.
struct StepRun {
    double thetaLo = INFINITY, thetaHi = -INFINITY, tLo = INFINITY, tHi = -INFINITY;
    bool bounded = true;
};
constexpr std::size_t stepsPerRun = 16;
using LoopRuns = std::vector<std::vector<StepRun>>; // of each loop, its steps 1 + 16j onwards in run j

LoopRuns stepRunsOf(const std::vector<ParamLoop>& loops) {
    LoopRuns out(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const auto& pts = loops[i].pts;
        for (std::size_t first = 1; first < pts.size(); first += stepsPerRun) {
            StepRun r;
            for (std::size_t k = first - 1; k < std::min(first + stepsPerRun, pts.size()); ++k) {
                const auto [theta, t] = pts[k];
                if (!(std::fabs(theta) < 1e6) || !(std::fabs(t) < 1e6)) r.bounded = false;
                r.thetaLo = std::min(r.thetaLo, theta), r.thetaHi = std::max(r.thetaHi, theta);
                r.tLo = std::min(r.tLo, t), r.tHi = std::max(r.tHi, t);
            }
            out[i].push_back(r);
        }
    }
    return out;
}

// Whether no line of the value, within margin of a run's points, is one a
// step between them could cross: the steps' ends lie within the run's
// reach, and the lines a step crosses within its ends.
bool runClearOf(const StepRun& r, bool height, double value, bool periodic, double margin) {
    if (!r.bounded || !(std::fabs(value) < 1e6)) return false;
    bool near = false;
    double below = NAN;
    eachLineCrossed((height ? r.tLo : r.thetaLo) - margin, (height ? r.tHi : r.thetaHi) + margin, value, periodic,
                    below, [&](double) { near = true; });
    return !near;
}

// Of loop i's runs, when runs are given for the loops.
const std::vector<StepRun>* runsOfLoop(const LoopRuns* runs, const std::vector<ParamLoop>& loops, std::size_t i) {
    return runs && runs->size() == loops.size() ? &(*runs)[i] : nullptr;
}

// Whether a step of a loop runs along the line: both its ends within a hair
// of it. A run whose points all lie a millionth off the line has no such
// step.
bool runsAlong(ContourLine line, const std::vector<ParamLoop>& loops, Revolved::Kind kind,
               const LoopRuns* runs = nullptr) {
    const bool height = line.kind == ContourLine::Kind::height, torus = kind == Revolved::Kind::torus;
    auto off = [&](double theta, double t) {
        if (!height) return wrapAngle(theta - line.value);
        return torus ? wrapAngle(t - line.value) : t - line.value;
    };
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const auto& loop = loops[i];
        const auto* loopRuns = runsOfLoop(runs, loops, i);
        for (std::size_t k = 1; k < loop.size(); ++k) {
            if (loopRuns && (k - 1) % stepsPerRun == 0 &&
                runClearOf((*loopRuns)[(k - 1) / stepsPerRun], height, line.value, !height || torus, 1e-6)) {
                k += stepsPerRun - 1;
                continue;
            }
            if (std::fabs(off(loop.pts[k - 1].first, loop.pts[k - 1].second)) < 1e-7 &&
                std::fabs(off(loop.pts[k].first, loop.pts[k].second)) < 1e-7)
                return true;
        }
    }
    return false;
}

// The stretches of the line inside the face, from where the loops cross it,
// of a line no loop runs along.
std::vector<Interval> crossedIntervalsOff(ContourLine line, const std::vector<ParamLoop>& loops, Revolved::Kind kind,
                                          bool sense, const RefineCrossing& refine, const LoopRuns* runs = nullptr) {
    bool height = line.kind == ContourLine::Kind::height;
    bool torus = kind == Revolved::Kind::torus;
    // The loops' reach along the line's own parameter, asked for only where
    // no loop crosses the line.
    auto reach = [&] {
        double lo = INFINITY, hi = -INFINITY;
        for (const auto& loop : loops)
            for (const auto& [theta, t] : loop.pts) {
                double v = height ? t : theta;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        return std::pair{lo, hi};
    };
    std::vector<Crossing> crossings;
    for (std::size_t li = 0; li < loops.size(); ++li) {
        const auto& loop = loops[li];
        if (loop.size() < 2) continue;
        const auto* loopRuns = runsOfLoop(runs, loops, li);
        // This loop's crossings in its order, each with its line value and
        // whether it lies at its step's start or end vertex.
        struct Placed {
            Crossing crossing;
            double c;
            std::size_t step;
            bool atStart, atEnd;
        };
        std::vector<Placed> here;
        double below = NAN;
        for (std::size_t k = 1; k < loop.size(); ++k) {
            if (loopRuns && (k - 1) % stepsPerRun == 0 &&
                runClearOf((*loopRuns)[(k - 1) / stepsPerRun], height, line.value, !height || torus, 0)) {
                k += stepsPerRun - 1;
                continue;
            }
            // Plain copies: lambdas below capture them.
            const double th1 = loop.pts[k - 1].first, t1 = loop.pts[k - 1].second;
            const double th2 = loop.pts[k].first, t2 = loop.pts[k].second;
            const double a = height ? t1 : th1, b = height ? t2 : th2;
            auto place = [&](Crossing x, double c) {
                here.push_back({x, c, k, std::fabs(c - a) <= 1e-9, std::fabs(c - b) <= 1e-9});
            };
            if (height) {
                if (std::fabs(t2 - t1) <= 1e-12) continue;
                eachLineCrossed(t1, t2, line.value, torus, below, [&](double c) {
                    const auto exact = refine ? refine(loop, k, c) : std::nullopt;
                    double u = reducedTurn(exact ? exact->u : th1 + fractionAlong(t1, t2, c) * (th2 - th1));
                    place({u, sense ? t1 > t2 : t1 <= t2, exact ? std::optional(exact->at) : std::nullopt}, c);
                });
            } else {
                if (std::fabs(th2 - th1) <= 1e-12) continue;
                eachLineCrossed(th1, th2, line.value, true, below, [&](double c) {
                    const auto exact = refine ? refine(loop, k, c) : std::nullopt;
                    double u = exact ? exact->u : t1 + fractionAlong(th1, th2, c) * (t2 - t1);
                    if (torus) u = reducedTurn(u);
                    place({u, sense ? th2 > th1 : th2 <= th1, exact ? std::optional(exact->at) : std::nullopt}, c);
                });
            }
        }
        // A loop touching the line at a vertex from above, the vertex on the
        // line counting as below, crosses it there twice, in and straight
        // out: none of the line lies in the face there. Kept, the pair sorts
        // exit first, and a line around a circle was taken as in the face all
        // the way round from that point, far past the face.
        const bool loopClosed = loop.pts.front() == loop.pts.back();
        auto sameValue = [&](double x, double y) {
            const bool periodic = !height || torus;
            return std::fabs(periodic ? wrapAngle(x - y) : x - y) <= 1e-9;
        };
        std::vector<bool> drop(here.size(), false);
        for (std::size_t i = 0; i < here.size(); ++i) {
            const std::size_t j = i + 1 < here.size() ? i + 1 : 0;
            if (j == i || (j == 0 && !loopClosed) || drop[i] || drop[j]) continue;
            const bool nextStep =
                j > 0 ? here[j].step == here[i].step + 1 : here[j].step == 1 && here[i].step + 1 == loop.size();
            if (nextStep && here[i].atEnd && here[j].atStart && sameValue(here[i].c, here[j].c) &&
                here[i].crossing.enter != here[j].crossing.enter)
                drop[i] = drop[j] = true;
        }
        for (std::size_t i = 0; i < here.size(); ++i)
            if (!drop[i]) crossings.push_back(std::move(here[i].crossing));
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
            if (torus) return out;
            const auto [lo, hi] = reach();
            if (lo + 1e-7 < line.value && line.value < hi - 1e-7) out.push_back({0, silTwoPi});
            return out;
        }
        if (!crossingsAlternate(crossings)) crossings = netCrossings(crossings);
        if (crossings.empty() || !crossingsAlternate(crossings)) return {};
        std::size_t first = 0;
        while (!crossings[first].enter) ++first;
        for (std::size_t k = 0; k < crossings.size(); ++k) {
            const auto& c = crossings[(first + k) % crossings.size()];
            if (!c.enter) continue;
            const auto& next = crossings[(first + k + 1) % crossings.size()];
            double a = c.u, b = next.u;
            if (b <= a) b += silTwoPi;
            if (b - a > 1e-9) out.push_back({a, b, c.at, next.at});
        }
        return out;
    }
    if (crossings.empty()) {
        if (!sphere) return out;
        const auto [lo, hi] = reach();
        if (hi - lo >= silTwoPi - 1e-6 || line.value + silTwoPi * std::ceil((lo - line.value) / silTwoPi) <= hi)
            out.push_back({-silPi / 2, silPi / 2});
        return out;
    }
    // A loop round a sphere's axis that passes neither pole, a cap's rim,
    // crosses each meridian once; the cap's pole ends the stretch inside.
    const bool roundAxis = sphere && std::any_of(loops.begin(), loops.end(), [](const ParamLoop& l) {
        return l.size() > 1 && std::fabs(l.pts.back().first - l.pts.front().first) > silPi;
    });
    if (!crossingsAlternate(crossings, roundAxis)) crossings = netCrossings(crossings);
    if (crossings.empty() || !crossingsAlternate(crossings, roundAxis)) return {};
    if (!sphere && !crossings.front().enter) return {};
    bool isOpen = sphere && !crossings.front().enter;
    double open = -silPi / 2;
    std::optional<V3> openAt;
    for (const auto& c : crossings) {
        if (c.enter) {
            open = c.u;
            openAt = c.at;
            isOpen = true;
        } else if (isOpen) {
            if (c.u - open > 1e-9) out.push_back({open, c.u, openAt, c.at});
            isOpen = false;
            openAt.reset();
        }
    }
    if (sphere && isOpen && silPi / 2 - open > 1e-9) out.push_back({open, silPi / 2, openAt, std::nullopt});
    return out;
}

// As crossedIntervalsOff; none where a loop runs along the line, which
// crossings cannot tell.
std::vector<Interval> crossedIntervals(ContourLine line, const std::vector<ParamLoop>& loops, Revolved::Kind kind,
                                       bool sense, const RefineCrossing& refine, const LoopRuns* runs) {
    if (runsAlong(line, loops, kind, runs)) return {};
    return crossedIntervalsOff(line, loops, kind, sense, refine, runs);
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
                                       bool sense, const RefineCrossing& refine = {}, const LoopRuns* runs = nullptr) {
    if (!runsAlong(line, loops, kind, runs)) return crossedIntervalsOff(line, loops, kind, sense, refine, runs);
    constexpr double aside = 1e-6;
    const bool circular = line.kind == ContourLine::Kind::height || kind == Revolved::Kind::torus;
    return commonIntervals(crossedIntervals({line.kind, line.value + aside}, loops, kind, sense, {}, runs),
                           crossedIntervals({line.kind, line.value - aside}, loops, kind, sense, {}, runs), circular);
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

// A contour ending on the face's edges where the interval knows their
// points: a writer's edge curve lies off its surface by its own tolerance,
// and where it folds over in the view the surface's point there missed the
// drawn edge by 2.3 um. Only the stretch from the end to the contour's last
// extreme across or up in the view is bent to reach the edge, so that the
// contour's extremes stay where they are.
void joinedToEdges(const STEPExtractor& ex, PathCurve& c, const Interval& iv, const Placement& placement) {
    if (c.segments.empty()) return;
    // The arc's fraction where it next reaches furthest across or up, from
    // its start or from its end.
    auto extreme = [](Vec2 from, const PathSegment& seg, bool fromEnd) -> std::optional<double> {
        const auto arc = Arc::fromBulge(from, seg.to, seg.bulge);
        if (!seg.isArc() || !arc) return std::nullopt;
        std::optional<double> best;
        for (int i = -8; i <= 8; ++i) {
            const double f = (i * silPi / 2 - arc->startAngle) / arc->sweep;
            if (f > 1e-9 && f < 1 - 1e-9 && (!best || (fromEnd ? f > *best : f < *best))) best = f;
        }
        return best;
    };
    auto bend = [](Vec2 from, PathSegment& seg, Vec2 oldEnd, Vec2 newFrom, Vec2 newEnd) {
        if (seg.isCubic()) seg.c1 += newFrom - from, seg.c2 += newEnd - oldEnd;
        seg.to = newEnd;
    };
    if (iv.fromAt) {
        const Vec2 p = ex.to2D(*iv.fromAt, placement);
        if (const auto f = extreme(c.start, c.segments.front(), false)) {
            auto [head, tail] = c.segments.front().split(c.start, *f);
            c.segments.front() = tail;
            c.segments.insert(c.segments.begin(), head);
        }
        bend(c.start, c.segments.front(), c.segments.front().to, p, c.segments.front().to);
        c.start = p;
    }
    if (iv.toAt) {
        const Vec2 q = ex.to2D(*iv.toAt, placement);
        const Vec2 from = c.segments.size() > 1 ? c.segments[c.segments.size() - 2].to : c.start;
        if (const auto f = extreme(from, c.segments.back(), true)) {
            auto [head, tail] = c.segments.back().split(from, *f);
            c.segments.back() = head;
            c.segments.push_back(tail);
        }
        const Vec2 last = c.segments.size() > 1 ? c.segments[c.segments.size() - 2].to : c.start;
        bend(last, c.segments.back(), c.segments.back().to, last, q);
    }
}

std::optional<PathCurve> contourCurveOf(const STEPExtractor& ex, ContourLine line, const Interval& iv,
                                        const Revolved& s, const Placement& placement) {
    auto c = contourCurveOf(ex, line, iv.from, iv.to, s, placement);
    if (c) joinedToEdges(ex, *c, iv, placement);
    return c;
}

// The contour of a torus tilted to the view, on one side of its tube: the
// tube's circle about the spine point at each angle, where it turns away.
// Seen along the view it is the spine's ellipse offset by the tube's radius,
// outwards for the outer side and inwards for the inner one.
struct TiltedTorus {
    const Revolved& s;
    double thetaV; // the angle whose radial direction leans furthest towards the viewer
    double rho;    // how far the view leans off the axis: the sine of the tilt
    double dz;     // the view's part along the axis: the cosine of the tilt
    bool outer;

    double latitude(double theta) const {
        const double v = std::atan2(-rho * std::cos(theta - thetaV) * (dz > 0 ? 1 : -1), std::fabs(dz));
        return outer ? v : v + silPi;
    }
    V3 point(double theta) const { return s.point(theta, latitude(theta)); }
    V3 tangent(double theta) const {
        const double v = latitude(theta), c = std::cos(theta - thetaV);
        const double dv = dz * rho * std::sin(theta - thetaV) / (dz * dz + rho * rho * c * c);
        const V3 alongSpine = s.position.x * -std::sin(theta) + s.position.y * std::cos(theta);
        const V3 roundTube = s.radial(theta) * (-s.radius * std::sin(v)) + s.position.z * (s.radius * std::cos(v));
        return alongSpine * (s.majorRadius + s.radius * std::cos(v)) + roundTube * dv;
    }
};

// The tilted contour from one angle to the next as cubics through its points
// with its own tangents there, cut where it reaches furthest across or up so
// that its extremes are ends, and halved until each lies within a tenth of a
// micrometre of the contour.
PathCurve tiltedTorusCurve(const STEPExtractor& ex, const TiltedTorus& torus, const Interval& iv,
                           const Placement& placement) {
    auto at = [&](double theta) { return ex.to2D(torus.point(theta), placement); };
    auto slope = [&](double theta) {
        const V3 d = placement.turn(torus.tangent(theta)) * ex.scale;
        return Vec2{d.dot(ex.axes.right), d.dot(ex.axes.up)};
    };
    std::vector<double> cuts{iv.from};
    constexpr int scan = 256;
    const int steps = std::max(8, int(std::ceil(scan * (iv.to - iv.from) / silTwoPi)));
    for (int k = 0; k < steps; ++k) {
        const double a = iv.from + (iv.to - iv.from) * k / steps, b = iv.from + (iv.to - iv.from) * (k + 1) / steps;
        std::vector<double> here;
        for (int axis = 0; axis < 2; ++axis) {
            auto part = [&](double theta) { return axis ? slope(theta).y : slope(theta).x; };
            double lo = a, hi = b, flo = part(a);
            if (!((flo > 0) != (part(b) > 0))) continue;
            for (int i = 0; i < 60 && hi - lo > 1e-13; ++i) {
                const double m = (lo + hi) / 2, fm = part(m);
                if ((fm > 0) == (flo > 0)) lo = m, flo = fm;
                else hi = m;
            }
            here.push_back((lo + hi) / 2);
        }
        std::sort(here.begin(), here.end());
        for (double c : here)
            if (c - cuts.back() > 1e-9 && iv.to - c > 1e-9) cuts.push_back(c);
    }
    cuts.push_back(iv.to);
    const Vec2 first = at(iv.from), last = at(iv.to);
    PathCurve out(first, {});
    constexpr double tolerance = 1e-4;
    std::function<void(double, double, Vec2, Vec2, int)> add = [&](double a, double b, Vec2 pa, Vec2 pb, int depth) {
        const double h = b - a;
        const Vec2 c1 = pa + slope(a) * (h / 3), c2 = pb - slope(b) * (h / 3);
        const PathSegment cubic = PathSegment::cubic(c1, c2, pb);
        bool close = true;
        for (double f : {0.25, 0.5, 0.75}) {
            const double g = 1 - f;
            const Vec2 bez = pa * (g * g * g) + c1 * (3 * g * g * f) + c2 * (3 * g * f * f) + pb * (f * f * f);
            if (bez.distance(at(a + f * h)) > tolerance) close = false;
        }
        if (close || depth >= 12) {
            out.segments.push_back(cubic);
            return;
        }
        const double m = (a + b) / 2;
        const Vec2 pm = at(m);
        add(a, m, pa, pm, depth + 1);
        add(m, b, pm, pb, depth + 1);
    };
    for (std::size_t k = 1; k < cuts.size(); ++k) {
        const Vec2 pa = k == 1 ? first : at(cuts[k - 1]), pb = k + 1 == cuts.size() ? last : at(cuts[k]);
        // At most an eighth of a turn a piece, however straight it looks.
        const int pieces = std::max(1, int(std::ceil((cuts[k] - cuts[k - 1]) / (silPi / 4))));
        Vec2 from = pa;
        for (int i = 1; i <= pieces; ++i) {
            const double a = cuts[k - 1] + (cuts[k] - cuts[k - 1]) * (i - 1) / pieces;
            const double b = cuts[k - 1] + (cuts[k] - cuts[k - 1]) * i / pieces;
            const Vec2 to = i == pieces ? pb : at(b);
            add(a, b, from, to, 0);
            from = to;
        }
    }
    joinedToEdges(ex, out, iv, placement);
    return out;
}

// Whether every point of the face lies between depths lo and hi seen along
// toward, with the face's placement: a sphere's within its radius of its
// centre, a torus's within both radii, a cylinder's or cone's within its
// radius there of its axis between the loops' lowest and highest heights.
// Each bound is widened by far more than the rounding of the points the
// face's extremes are made of.
bool withinDepths(const Revolved& s, const std::vector<ParamLoop>& loops, const Placement& placement, V3 toward,
                  double scale, double lo, double hi) {
    const V3 o = placement.apply(s.position.o);
    const double a = placement.turn(s.position.x).dot(toward), b = placement.turn(s.position.y).dot(toward);
    const double c = placement.turn(s.position.z).dot(toward), across = std::hypot(a, b);
    const double depth = o.dot(toward);
    const double stretch = (placement.x.length() + placement.y.length() + placement.z.length() + 1) *
                           (s.position.x.length() + s.position.y.length() + s.position.z.length() + 1);
    double nearest = INFINITY, furthest = -INFINITY, size = 0;
    auto span = [&](double centre, double reach, double magnitude) {
        nearest = std::min(nearest, centre - reach);
        furthest = std::max(furthest, centre + reach);
        size = std::max(size, magnitude);
    };
    const double base = placement.o.length() + s.position.o.length() * stretch;
    using K = Revolved::Kind;
    if (s.kind == K::sphere) {
        span(depth, s.radius * std::hypot(across, c), base + s.radius * stretch);
    } else if (s.kind == K::torus) {
        span(depth, (s.majorRadius + s.radius) * across + s.radius * std::fabs(c),
             base + (s.majorRadius + s.radius) * stretch);
    } else {
        double tlo = INFINITY, thi = -INFINITY;
        for (const auto& loop : loops)
            for (const auto& [theta, t] : loop.pts) tlo = std::min(tlo, t), thi = std::max(thi, t);
        for (double t : {tlo, thi}) {
            const double r = std::fabs(s.radius + s.slope * t);
            span(depth + t * c, r * across, base + (std::fabs(t) + s.radius + std::fabs(s.slope * t)) * stretch);
        }
    }
    const double margin = 1e-9 * size;
    const double from = (nearest - margin) * scale, to = (furthest + margin) * scale;
    return std::isfinite(from) && std::isfinite(to) && from >= lo && to <= hi;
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
    // A sphere looks alike from every side: one tilted to the view is seen
    // along an axis of its own, through which its loops are read.
    if (m >= 1e-6 && m <= 0.999999 && surface->kind == Revolved::Kind::sphere) {
        surface->position = frame(surface->position.o, tL, std::nullopt);
        m = 1;
    }
    const Placement& pos = surface->position;
    bool perpendicular = m < 1e-6, parallel = m > 0.999999;
    const bool tiltedTorus = surface->kind == Revolved::Kind::torus && !perpendicular && !parallel;
    double thetaV = std::atan2(tL.dot(pos.y), tL.dot(pos.x));
    using K = Revolved::Kind;
    using L = ContourLine::Kind;
    std::vector<ContourLine> lines, extremes;
    switch (surface->kind) {
    case K::cylinder:
    case K::cone:
        if (!parallel) {
            // The rulings where the surface's normal, radial(θ) less the
            // slope along the axis, lies square to the view: a cylinder's
            // square to it at any tilt, a cone's nearer the side it opens
            // towards.
            const double lean = surface->slope * tL.dot(pos.z) / std::hypot(tL.dot(pos.x), tL.dot(pos.y));
            if (std::fabs(lean) < 1 - 1e-12) {
                const double off = std::acos(lean);
                lines = {{L::angle, thetaV + off}, {L::angle, thetaV - off}};
            }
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
        } else if (perpendicular) {
            // Side-on, a torus shows the two tube circles square to the view and
            // its top and bottom circles edge-on.
            lines = {{L::angle, thetaV + silPi / 2}, {L::angle, thetaV - silPi / 2}, {L::height, silPi / 2},
                     {L::height, -silPi / 2}};
            extremes = {{L::angle, thetaV}, {L::angle, thetaV + silPi}};
        } else {
            // Tilted, the tube's nearest and furthest points lie on the
            // meridians leaning towards and away from the viewer.
            extremes = {{L::angle, thetaV}, {L::angle, thetaV + silPi}};
        }
        break;
    }
    if (lines.empty() && !tiltedTorus) return out;
    bool sense = face[3].asBool().value_or(true);
    auto faceLoops = paramLoopsOf(*this, face, *surface);
    const auto& loops = faceLoops.loops;
    if (loops.empty()) return out;
    const LoopRuns runs = stepRunsOf(loops);

    // A crossing of a loop edge placed on the face's edge curve: the edge's
    // parameter halved down to where the line's value, read off the edge's
    // point on the surface, is the line's. shear(θ) is taken off the height
    // of a sheared line. The edge's point is kept where it lies within
    // 0.05 mm of the surface.
    const bool torus = surface->kind == K::torus;
    auto refineOn = [&](ContourLine line, std::function<double(double)> shear) -> RefineCrossing {
        return [this, line, shear = std::move(shear), &faceLoops, &surface, torus](
                   const ParamLoop& loop, std::size_t k, double c) -> std::optional<EdgeCrossing> {
            if (loop.src.size() != loop.size() || k == 0) return std::nullopt;
            const LoopSource &p = loop.src[k - 1], &q = loop.src[k];
            int edge = -1;
            double ua = 0, ub = 0;
            for (auto [e1, u1] : {std::pair{p.edge, p.u}, std::pair{p.edge2, p.u2}})
                for (auto [e2, u2] : {std::pair{q.edge, q.u}, std::pair{q.edge2, q.u2}})
                    if (edge < 0 && e1 >= 0 && e1 == e2) edge = e1, ua = u1, ub = u2;
            if (edge < 0 || ua == ub) return std::nullopt;
            const auto& curve = *faceLoops.edges[std::size_t(edge)];
            // Plain copies: the lambdas below capture them.
            const double th1 = loop.pts[k - 1].first, t1 = loop.pts[k - 1].second;
            const double th2 = loop.pts[k].first, t2 = loop.pts[k].second;
            const bool height = line.kind == L::height;
            // The line's value less c and the line's parameter at an edge
            // point, unwrapped near the loop edge's own at the same fraction
            // along it; withU false leaves the parameter out, and with it,
            // where the value does not need them, the surface angle or
            // latitude's atan2.
            auto read = [&](V3 at, double f, bool withU) {
                const Placement& pl = surface->position;
                const V3 d = at - pl.o;
                const double h = d.dot(pl.z), a = d.dot(pl.x), bb = d.dot(pl.y);
                auto surfaceTheta = [&] { return std::atan2(bb, a); };
                auto surfaceT = [&] {
                    if (surface->kind == K::sphere) return std::atan2(h, std::sqrt(a * a + bb * bb));
                    if (surface->kind == K::torus)
                        return std::atan2(h, std::sqrt(a * a + bb * bb) - surface->majorRadius);
                    return h;
                };
                const double theta = th1 + f * (th2 - th1), t = t1 + f * (t2 - t1);
                const bool needTh = !height || shear || withU, needTt = height || withU;
                const double th = needTh ? theta + wrapAngle(surfaceTheta() - theta) : 0;
                const double sheared = shear ? shear(th) : 0;
                const double tt = !needTt ? 0 : torus ? t + wrapAngle(surfaceT() - sheared - t) + sheared : surfaceT();
                return height ? std::pair{tt - sheared - c, th} : std::pair{th - c, tt};
            };
            double lo = 0, hi = 1;
            V3 at = curve.at(ua);
            auto [glo, ulo] = read(at, 0, true);
            auto [ghi, uhi] = read(curve.at(ub), 1, false);
            if (!((glo > 0) != (ghi > 0))) return std::nullopt;
            // Which side of a ruling or meridian an edge point lies on, from
            // its cross product with the line's direction, where that puts
            // it past 1e-13 of the angle's size (and 8) in radians off the
            // line and within an eighth of a turn of it. Both read the same
            // coordinates: the product rounds by under 5e-16 of their sum,
            // and atan2's angle, unwrapped near the loop's own and less the
            // line's, by under 1e-15 of that size, so both give the same
            // side, and the halving the same steps.
            const bool byCross = !height && !shear;
            const double cosC = byCross ? std::cos(c) : 0, sinC = byCross ? std::sin(c) : 0;
            auto side = [&](V3 point, double f) {
                if (byCross) {
                    const Placement& pl = surface->position;
                    const V3 d = point - pl.o;
                    const double a = d.dot(pl.x), bb = d.dot(pl.y);
                    const double across = bb * cosC - a * sinC, along = a * cosC + bb * sinC;
                    const double theta = th1 + f * (th2 - th1);
                    if (std::fabs(theta - c) <= 1 && along > std::fabs(across) &&
                        std::fabs(across) > 1e-13 * (std::fabs(c) + 8) * (std::fabs(a) + std::fabs(bb)))
                        return across;
                }
                return read(point, f, false).first;
            };
            double u = ulo;
            // Only the last halving's parameter is kept.
            std::optional<double> lastMid;
            for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
                const double mid = (lo + hi) / 2;
                at = curve.at(ua + (ub - ua) * mid);
                const double g = side(at, mid);
                lastMid = mid;
                if ((g > 0) == (glo > 0)) lo = mid, glo = g;
                else hi = mid;
            }
            if (lastMid) u = read(at, *lastMid, true).second;
            const double onSurfaceT = height ? c + (shear ? shear(u) : 0) : u;
            const V3 onSurface = height ? surface->point(u, onSurfaceT) : surface->point(c, u);
            if ((onSurface - at).length() * scale > 0.05) return std::nullopt;
            return EdgeCrossing{u, at};
        };
    };

    if (tiltedTorus) {
        const double rho = std::hypot(tL.dot(pos.x), tL.dot(pos.y)), dz = tL.dot(pos.z);
        // Loops of no edges are the whole surface: its contour goes all round.
        const bool whole = std::all_of(loops.begin(), loops.end(), [](const ParamLoop& l) { return l.src.empty(); });
        for (bool outer : {true, false}) {
            // The inner side of a tube wider than its ring turns inside out.
            if (!outer && !(surface->majorRadius - surface->radius > 1e-9)) continue;
            const TiltedTorus side{*surface, thetaV, rho, dz, outer};
            auto shear = [side](double theta) { return side.latitude(theta); };
            std::vector<Interval> spans;
            if (whole) {
                spans.push_back({0, silTwoPi});
            } else {
                // Sheared by the contour's latitude, the contour is the line
                // of height 0.
                std::vector<ParamLoop> sheared = loops;
                for (auto& l : sheared)
                    for (auto& [theta, t] : l.pts) t -= shear(theta);
                spans = coveredIntervals({L::height, 0}, sheared, K::torus, sense, refineOn({L::height, 0}, shear));
            }
            for (const auto& iv : spans)
                if (iv.to - iv.from > 1e-9) out.curves.push_back(tiltedTorusCurve(*this, side, iv, placement));
        }
        // Within the depths the view already reaches, the face's extremes
        // cannot take it deeper.
        if (depthsReached && withinDepths(*surface, loops, placement, axes.toward, scale, depthsReached->first,
                                          depthsReached->second))
            return out;
        for (double lean : {1.0, -1.0}) {
            const double theta = lean > 0 ? thetaV : thetaV + silPi;
            const double lat = std::atan2(lean * dz, rho);
            auto inside = [&](const Interval& iv) {
                for (int k = -1; k <= 2; ++k)
                    if (const double l = lat + silTwoPi * k; iv.from - 1e-9 <= l && l <= iv.to + 1e-9) return true;
                return false;
            };
            bool on = whole;
            if (!whole)
                for (const auto& iv : coveredIntervals({L::angle, theta}, loops, K::torus, sense, {}, &runs))
                    on = on || inside(iv);
            if (on) out.extremes.push_back(placement.apply(surface->point(theta, lat)));
        }
        return out;
    }

    for (const auto& line : lines)
        for (const auto& iv : coveredIntervals(line, loops, surface->kind, sense, refineOn(line, {}), &runs))
            if (auto c = contourCurveOf(*this, line, iv, *surface, placement)) out.curves.push_back(std::move(*c));
    if (depthsReached && withinDepths(*surface, loops, placement, axes.toward, scale, depthsReached->first,
                                      depthsReached->second))
        return out;
    for (const auto& line : extremes) {
        for (const auto& iv : coveredIntervals(line, loops, surface->kind, sense, {}, &runs)) {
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
