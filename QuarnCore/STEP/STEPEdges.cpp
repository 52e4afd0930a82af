#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "QuarnCore/Geometry/BSplineConversion.h"
#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"
#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn {

namespace {

constexpr double edgePi = std::numbers::pi;

bool isCurveWrapper(std::string_view name) {
    return name == "SURFACE_CURVE" || name == "SEAM_CURVE" || name == "INTERSECTION_CURVE" ||
           name == "BOUNDED_SURFACE_CURVE" || name == "TRIMMED_CURVE";
}

// A trimmed curve whose sense disagrees with its basis curve runs against it:
// an edge along the trimmed curve runs the other way round the basis.
bool runsAgainstBasis(const STEPEntity& wrapper) {
    if (wrapper.name() != "TRIMMED_CURVE") return false;
    return !wrapper[4].asBool().value_or(true);
}

std::string partNames(const STEPEntity& e) {
    std::string out;
    for (std::size_t i = 0; i < e.parts.size(); ++i) {
        if (i) out += "+";
        out += e.parts[i].name;
    }
    return out;
}

// Of a trimmed curve whose trims are both parameter values: whether they
// sweep less than a whole turn of a conic (radians).
bool trimmedShortOfATurn(const STEPEntity& trimmed) {
    auto trimValue = [](const STEPValue& trim) -> std::optional<double> {
        if (auto items = trim.asList())
            for (const auto& item : *items)
                if (item.kind == STEPValue::Kind::typed && item.typeName() == "PARAMETER_VALUE") return item.asDouble();
        return std::nullopt;
    };
    auto t1 = trimValue(trimmed[2]), t2 = trimValue(trimmed[3]);
    return t1 && t2 && std::isfinite(*t1) && std::isfinite(*t2) && std::fabs(*t2 - *t1) < 2 * edgePi - 1e-6;
}

// Conic data shared by the drawing and the sampling of circles and ellipses.
struct ConicFrame {
    Placement pl;
    double r1 = 0, r2 = 0;
    double a0 = 0, sweep = 0;
    // An edge whose ends meet at a point off its conic has no run along it:
    // the collapsed edge writers put at a sphere's pole.
    bool collapsed = false;
};

std::optional<ConicFrame> readConic(const STEPExtractor& ex, const STEPEntity& e, V3 from, V3 to, bool forward,
                                    bool adjustTiny) {
    auto pl = ex.placement(e[1]);
    if (!pl) return std::nullopt;
    ConicFrame c;
    c.pl = *pl;
    c.r1 = e[2].asDouble().value_or(0);
    if (e.name() == "CIRCLE") {
        c.r2 = c.r1;
    } else {
        auto r2 = e[3].asDouble();
        if (!r2) return std::nullopt;
        c.r2 = *r2;
    }
    if (!(c.r1 > 0) || !(c.r2 > 0) || !std::isfinite(c.r1) || !std::isfinite(c.r2)) return std::nullopt;
    auto theta = [&c](V3 p) {
        V3 d = p - c.pl.o;
        return std::atan2(d.dot(c.pl.y) / c.r2, d.dot(c.pl.x) / c.r1);
    };
    c.a0 = theta(from);
    double a1 = theta(to);
    double chord = (from - to).length();
    if (chord < 1e-9) {
        // A closed edge goes round its whole conic only when its vertex is on it.
        V3 d = from - c.pl.o;
        double u = d.dot(c.pl.x) / c.r1, v = d.dot(c.pl.y) / c.r2;
        double off = std::fabs(std::hypot(u, v) - 1) * std::min(c.r1, c.r2) + std::fabs(d.dot(c.pl.z));
        if (off > 1e-6 + 0.01 * std::max(c.r1, c.r2)) {
            c.collapsed = true;
            return c;
        }
    }
    if (forward) {
        if (chord < 1e-9) {
            c.sweep = 2 * edgePi;
        } else {
            double s = std::fmod(a1 - c.a0, 2 * edgePi);
            c.sweep = s <= 1e-12 ? s + 2 * edgePi : s;
        }
    } else {
        if (chord < 1e-9) {
            c.sweep = -2 * edgePi;
        } else {
            double d = std::fmod(c.a0 - a1, 2 * edgePi);
            if (d <= 1e-12) d += 2 * edgePi;
            c.sweep = -d;
        }
    }
    if (adjustTiny && std::fabs(c.sweep) < 1e-12) c.sweep = forward ? 2 * edgePi : -2 * edgePi;
    return c;
}

// The conic's point at the parameter whose cosine and sine are given.
V3 conicPointOf(const ConicFrame& c, double cosT, double sinT) {
    return c.pl.o + c.pl.x * (c.r1 * cosT) + c.pl.y * (c.r2 * sinT);
}

V3 conicPoint(const ConicFrame& c, double t) { return conicPointOf(c, std::cos(t), std::sin(t)); }

// A hyperbola's or a parabola's branch: its point at a parameter, and the
// parameter of a point on it, from its own placement.
struct OpenConic {
    Placement pl;
    double a = 0, b = 0; // the hyperbola's semi-axes, or the parabola's focal distance in a
    bool parabola = false;
    V3 at(double t) const {
        if (parabola) return pl.o + pl.x * (a * t * t) + pl.y * (2 * a * t);
        return pl.o + pl.x * (a * std::cosh(t)) + pl.y * (b * std::sinh(t));
    }
    double parameter(V3 p) const {
        const double y = (p - pl.o).dot(pl.y);
        return parabola ? y / (2 * a) : std::asinh(y / b);
    }
};

std::optional<OpenConic> readOpenConic(const STEPExtractor& ex, const STEPEntity& e) {
    const auto name = e.name();
    if (name != "HYPERBOLA" && name != "PARABOLA") return std::nullopt;
    auto pl = ex.placement(e[1]);
    if (!pl) return std::nullopt;
    OpenConic c{*pl, e[2].asDouble().value_or(0), name == "HYPERBOLA" ? e[3].asDouble().value_or(0) : 1,
                name == "PARABOLA"};
    if (!(c.a > 0) || !(c.b > 0) || !std::isfinite(c.a) || !std::isfinite(c.b)) return std::nullopt;
    return c;
}

// Samples along an open conic between two of its points: a slot cut in a
// cone's side is bounded by hyperbolas, and as chords the cone's silhouette
// stopped a tenth of a millimetre short of them.
constexpr int openConicSamples = 64;

// A B-spline point in space, of its control points as coordinates.
V3 splinePoint3(const STEPExtractor::Spline& s, const std::vector<std::array<double, 3>>& net, double u) {
    std::span<const double> w;
    if (s.weights) w = *s.weights;
    const auto p = bSplinePoint(s.degree, s.knots, net, w, u);
    return {p[0], p[1], p[2]};
}

std::size_t nearestSample2(const std::vector<Vec2>& pts, Vec2 q) {
    std::size_t best = 0;
    double bestD = INFINITY;
    if (pts.size() < 2) return 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        double d = pts[k].distance(q);
        if (d < bestD) bestD = d, best = k;
    }
    return best;
}

std::size_t nearestSample3(const std::vector<V3>& pts, V3 q) {
    std::size_t best = 0;
    double bestD = INFINITY;
    if (pts.size() < 2) return 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        double d = (pts[k] - q).length();
        if (d < bestD) bestD = d, best = k;
    }
    return best;
}

} // namespace

Vec2 STEPExtractor::to2D(V3 p, const Placement& pl) const {
    V3 w = pl.apply(p) * scale;
    return {w.dot(axes.right), w.dot(axes.up)};
}

bool STEPExtractor::spendSamples(std::int64_t n) {
    if (samplesSpent_ + n > samplesAllowed()) {
        // Said even in the quiet pass: the user should know the outline was simplified.
        bool wasQuiet = std::exchange(quiet, false);
        warn("The model is too detailed to draw every curve; some were simplified.");
        quiet = wasQuiet;
        ++spendsRefused_;
        return false;
    }
    samplesSpent_ += n;
    return true;
}

std::optional<STEPExtractor::Spline> STEPExtractor::spline(const STEPEntity& e) const {
    std::optional<std::int64_t> degree;
    const STEPValue* control = nullptr;
    const STEPValue* mults = nullptr;
    const STEPValue* knotValues = nullptr;
    const STEPValue* weightList = nullptr;
    if (e.name() == "B_SPLINE_CURVE_WITH_KNOTS") {
        degree = e[1].asInt();
        control = &e[2];
        mults = &e[6];
        knotValues = &e[7];
    } else {
        const auto* curve = e.part("B_SPLINE_CURVE");
        const auto* withKnots = e.part("B_SPLINE_CURVE_WITH_KNOTS");
        if (!curve || !withKnots) return std::nullopt;
        static const STEPValue none;
        auto arg = [](const STEPEntity::Part* p, std::size_t i) -> const STEPValue& {
            return i < p->args.size() ? p->args[i] : none;
        };
        degree = arg(curve, 0).asInt();
        control = &arg(curve, 1);
        mults = &arg(withKnots, 0);
        knotValues = &arg(withKnots, 1);
        if (const auto* rational = e.part("RATIONAL_B_SPLINE_CURVE"); rational && !rational->args.empty())
            weightList = &rational->args[0];
    }
    if (!degree || *degree < 1) return std::nullopt;
    auto controlItems = control->asList();
    auto multItems = mults->asList();
    auto knotItems = knotValues->asList();
    if (!controlItems || !multItems || !knotItems) return std::nullopt;
    std::vector<std::int64_t> m;
    for (const auto& item : *multItems)
        if (auto v = item.asInt()) m.push_back(*v);
    std::vector<double> kv;
    for (const auto& item : *knotItems)
        if (auto v = item.asDouble()) kv.push_back(*v);
    if (m.size() != kv.size()) return std::nullopt;
    Spline s;
    for (const auto& item : *controlItems) {
        auto p = point(item);
        if (!p) return std::nullopt;
        s.control.push_back(*p);
    }
    std::int64_t n = std::int64_t(s.control.size());
    if (*degree >= n) return std::nullopt;
    s.degree = int(*degree);
    // Count before expanding, so a hostile multiplicity cannot allocate.
    std::int64_t wanted = n + *degree + 1;
    std::int64_t total = 0;
    for (auto k : m) {
        if (k < 1) continue;
        if (k > wanted || total > wanted - k) return std::nullopt;
        total += k;
    }
    if (total != wanted) return std::nullopt;
    s.knots.reserve(std::size_t(wanted));
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::int64_t k = 0; k < m[i]; ++k) s.knots.push_back(kv[i]);
    if (weightList) {
        if (auto items = weightList->asList()) {
            std::vector<double> w;
            for (const auto& item : *items)
                if (auto v = item.asDouble()) w.push_back(*v);
            bool allOne = std::all_of(w.begin(), w.end(), [](double x) { return std::fabs(x - 1) <= 1e-12; });
            if (std::int64_t(w.size()) == n && !allOne) s.weights = std::move(w);
        }
    }
    return s;
}

std::vector<PathSegment> STEPExtractor::snapped(const PathCurve& curve, Vec2 a2, Vec2 b2) {
    std::vector<PathSegment> segs = curve.segments;
    if (segs.empty()) return segs;
    if (segs.front().isCubic()) segs.front().c1 += a2 - curve.start;
    auto& last = segs.back();
    if (last.isCubic()) last.c2 += b2 - last.to;
    last.to = b2;
    return segs;
}

std::vector<PathSegment> STEPExtractor::trimmedPolyline(const std::vector<Vec2>& samples, Vec2 a2, Vec2 b2,
                                                        bool forward, bool fit, double simplify) const {
    std::size_t i = nearestSample2(samples, a2);
    std::size_t j = nearestSample2(samples, b2);
    // On a closed curve an end at its seam is both its first sample and its
    // last: the edge's sense says which. Taken as the first, an edge over the
    // curve's last quarter up to its seam was drawn over the other three.
    if (samples.size() > 2 && samples.front().distance(samples.back()) < 1e-9) {
        if (forward && j == 0 && i > 0) j = samples.size() - 1;
        if (!forward && i == 0 && j > 0) i = samples.size() - 1;
    }
    std::vector<Vec2> run;
    if (i == j || a2.distance(b2) < 1e-9) {
        run = samples;
        if (!forward) std::reverse(run.begin(), run.end());
    } else if (i < j) {
        run.assign(samples.begin() + std::ptrdiff_t(i), samples.begin() + std::ptrdiff_t(j) + 1);
    } else {
        run.assign(samples.begin() + std::ptrdiff_t(j), samples.begin() + std::ptrdiff_t(i) + 1);
        std::reverse(run.begin(), run.end());
    }
    if (run.size() < 2) return {PathSegment::line(b2)};
    run.front() = a2;
    run.back() = b2;
    if (!fit) {
        if (simplify > 0) run = simplifyPolyline(run, simplify, false);
        std::vector<PathSegment> out;
        out.reserve(run.size() - 1);
        for (std::size_t k = 1; k < run.size(); ++k) out.push_back(PathSegment::line(run[k]));
        return out;
    }
    auto fitted = CurveFitter::fit(run, false, 0.01, 40);
    auto segs = snapped(fitted, a2, b2);
    if (segs.empty()) segs.push_back(PathSegment::line(b2));
    return segs;
}

std::vector<PathSegment> STEPExtractor::segments(const STEPValue& curve, V3 from, V3 to, Vec2 a2, Vec2 b2,
                                                 bool forward, const Placement& placement, int depth) {
    const auto* e = file.entity(curve);
    if (!e || depth > 3) return {PathSegment::line(b2)};
    const auto name = e->name();
    if (name == "LINE") return {PathSegment::line(b2)};
    double chord = (from - to).length();
    if (isCurveWrapper(name)) {
        // Ends that meet on a trimmed conic whose trims sweep less than a turn: the edge collapsed to its vertex.
        if (chord < 1e-9 && name == "TRIMMED_CURVE" && trimmedShortOfATurn(*e)) {
            const auto* basis = file.entity((*e)[1]);
            for (int k = 0; k < 3 && basis && isCurveWrapper(basis->name()); ++k) basis = file.entity((*basis)[1]);
            if (basis && (basis->name() == "CIRCLE" || basis->name() == "ELLIPSE")) return {PathSegment::line(b2)};
        }
        return segments((*e)[1], from, to, a2, b2, forward != runsAgainstBasis(*e), placement, depth + 1);
    }
    auto unsupported = [&]() -> std::vector<PathSegment> {
        warn("Edges drawn with curves Tavren can't read yet (" + partNames(*e) + ") were imported as straight lines.");
        return {PathSegment::line(b2)};
    };

    if (name == "CIRCLE" || name == "ELLIPSE") {
        auto c = readConic(*this, *e, from, to, forward, true);
        if (!c) return unsupported();
        if (c->collapsed) return {PathSegment::line(b2)};
        double dot = placement.turn(c->pl.z).dot(axes.toward);
        auto projected = [&](double t) { return to2D(conicPoint(*c, t), placement); };
        std::vector<PathSegment> out;
        if (name == "CIRCLE" && std::fabs(std::fabs(dot) - 1) < 1e-6) {
            int n = std::max(1, int(std::ceil(std::fabs(c->sweep) / edgePi - 1e-9)));
            double s = dot > 0 ? c->sweep : -c->sweep;
            double bulge = std::tan(s / n / 4);
            for (int i = 1; i <= n; ++i)
                out.push_back(PathSegment::arc(i == n ? b2 : projected(c->a0 + i * c->sweep / n), bulge));
            return out;
        }
        // Cut at sixteenths of a turn and where the drawn curve reaches
        // furthest across and up, so that its extremes are exact ends that
        // the bounds count and that a silhouette line ending there joins. A
        // cubic of a quarter turn strays 2.7e-4 of the radius off its circle:
        // a tilted torus's contour touching a tube circle of 1 mm, drawn so,
        // missed it by 0.44 um, past the trace's snap; of a sixteenth, 7e-8.
        int n = std::max(1, int(std::ceil(std::fabs(c->sweep) / (edgePi / 8) - 1e-9)));
        std::vector<double> cuts;
        // The sixteenths, up to seven turns' extremes each way, and the end.
        cuts.reserve(std::size_t(n) + 15);
        for (int i = 1; i < n; ++i) cuts.push_back(double(i) / n);
        const V3 ex = placement.turn(c->pl.x), ey = placement.turn(c->pl.y);
        for (const V3& d : {axes.right, axes.up}) {
            const double t0 = std::atan2(ey.dot(d) * c->r2, ex.dot(d) * c->r1);
            for (int k = -3; k <= 3; ++k) {
                const double f = (t0 + k * edgePi - c->a0) / c->sweep;
                if (f > 1e-6 && f < 1 - 1e-6) cuts.push_back(f);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(1);
        // Of the parameter's cosine and sine, which the cut's point shares.
        auto tangent = [&](double cosT, double sinT) {
            V3 d = placement.turn(c->pl.x * (-c->r1 * sinT) + c->pl.y * (c->r2 * cosT)) * scale;
            return Vec2{d.dot(axes.right), d.dot(axes.up)};
        };
        out.reserve(cuts.size());
        Vec2 prev = a2;
        double from = 0;
        // Each cut's tangent once, for the pieces on both sides of it, and
        // the handles' length once for pieces of one sweep.
        const double t0 = c->a0 + from * c->sweep;
        Vec2 prevTangent = tangent(std::cos(t0), std::sin(t0));
        double lastStep = NAN, k = 0;
        for (double f : cuts) {
            if (f - from < 1e-9) continue;
            const double t1 = c->a0 + f * c->sweep;
            if (const double step = t1 - (c->a0 + from * c->sweep); !(step == lastStep)) {
                lastStep = step;
                k = 4.0 / 3.0 * std::tan(step / 4);
            }
            const double cosT = std::cos(t1), sinT = std::sin(t1);
            Vec2 end = f == 1 ? b2 : to2D(conicPointOf(*c, cosT, sinT), placement);
            const Vec2 endTangent = tangent(cosT, sinT);
            out.push_back(PathSegment::cubic(prev + prevTangent * k, end - endTangent * k, end));
            prev = end;
            prevTangent = endTangent;
            from = f;
        }
        return out;
    }

    if (name == "HYPERBOLA" || name == "PARABOLA") {
        auto c = readOpenConic(*this, *e);
        if (!c) return unsupported();
        if (!spendSamples(openConicSamples)) return {PathSegment::line(b2)};
        const double t0 = c->parameter(from), t1 = c->parameter(to);
        std::vector<Vec2> samples;
        samples.reserve(openConicSamples + 1);
        for (int k = 0; k <= openConicSamples; ++k)
            samples.push_back(to2D(c->at(t0 + (t1 - t0) * k / openConicSamples), placement));
        return trimmedPolyline(samples, a2, b2, true, !quiet, quiet ? joinTolerance / 4 : 0);
    }

    if (name == "POLYLINE") {
        std::vector<Vec2> pts;
        if (auto items = (*e)[1].asList())
            for (const auto& item : *items)
                if (auto p = point(item)) pts.push_back(to2D(*p, placement));
        if (pts.size() < 2) return unsupported();
        if (!spendSamples(std::int64_t(pts.size()))) return {PathSegment::line(b2)};
        return trimmedPolyline(pts, a2, b2, forward, false);
    }

    auto s = spline(*e);
    if (!s || s->degree > maxSplineDegree) return unsupported();
    std::vector<Vec2> control;
    control.reserve(s->control.size());
    Rect2 box = Rect2::empty;
    for (const auto& p : s->control) {
        control.push_back(to2D(p, placement));
        box = box.including(control.back());
    }
    double d = box.width() + box.height();
    double tol = std::max(joinTolerance, d >= 1 ? 1e-6 * d : 1e-6);
    if (s->weights) {
        warn("Some rational curves were sampled and fitted to within 0.01 mm.");
    } else if (auto exact = splineBeziers(s->degree, s->knots, control)) {
        double r = 10 * tol;
        Vec2 start = exact->start, end = exact->end();
        if (start.distance(a2) <= r && end.distance(b2) <= r && !(chord < 1e-9 && !forward))
            return snapped(*exact, a2, b2);
        if (start.distance(b2) <= r && end.distance(a2) <= r) return snapped(exact->reversed(), a2, b2);
    }
    std::size_t n = s->control.size();
    std::int64_t count = std::min<std::int64_t>(std::int64_t(16 * n), maxSamplesPerEdge);
    if (!spendSamples(count)) return {PathSegment::line(b2)};
    double u0 = s->knots[std::size_t(s->degree)], u1 = s->knots[n];
    std::vector<Vec2> samples;
    samples.reserve(std::size_t(count) + 1);
    std::span<const double> w;
    if (s->weights) w = *s->weights;
    for (std::int64_t k = 0; k <= count; ++k)
        samples.push_back(bSplinePoint(s->degree, s->knots, control, w, u0 + double(k) * (u1 - u0) / double(count)));
    // Drawn for the outline's trace, samples within a fraction of the join
    // tolerance of the chord past them tell it nothing and each costs it
    // work: a screw's thread, its helices seen end on, sampled sixteen a
    // control point, ran the trace out of work.
    return trimmedPolyline(samples, a2, b2, forward, !quiet, quiet ? joinTolerance / 4 : 0);
}

std::vector<V3> STEPExtractor::edgeSamples(const STEPEntity& edge, EdgeCurve* curve) {
    const EdgeRun got = edgeRun(edge);
    if (curve && got.curve) *curve = *got.curve;
    return *got.run;
}

STEPExtractor::EdgeRun STEPExtractor::edgeRun(const STEPEntity& edge) {
    // Straight between two points, held until the next call.
    auto passing = [this](V3 a, V3 b) -> EdgeRun {
        passingRun_ = {a, b};
        passingCurve_.params = {0, 1};
        passingCurve_.at = [a, b](double u) { return a + (b - a) * u; };
        return {&passingRun_, &passingCurve_, false};
    };
    auto keep = [this](const STEPEntity& e, SampledEdge kept) -> EdgeRun {
        const auto& in = sampledEdges_.insert_or_assign(&e, std::move(kept)).first->second;
        return {&in.run, &in.curve, true};
    };
    if (const auto kept = sampledEdges_.find(&edge); kept != sampledEdges_.end()) {
        if (kept->second.cost == 0 || spendSamples(kept->second.cost))
            return {&kept->second.run, &kept->second.curve, true};
        return passing(kept->second.run.front(), kept->second.run.back());
    }
    auto a = vertex(edge[1]);
    auto b = vertex(edge[2]);
    if (!a || !b) {
        passingRun_.clear();
        return {&passingRun_, nullptr, false};
    }
    // Without a curve of its own the edge runs straight between its ends.
    auto straight = [&]() { return passing(*a, *b); };
    bool sense = edge[4].asBool().value_or(true);
    bool closed = (*a - *b).length() < 1e-9;
    bool trimmedShort = false;
    const STEPValue* curveValue = &edge[3];
    for (int k = 0; k < 4; ++k) {
        const auto* w = file.entity(*curveValue);
        if (!w || !isCurveWrapper(w->name())) break;
        sense = sense != runsAgainstBasis(*w);
        if (w->name() == "TRIMMED_CURVE" && trimmedShortOfATurn(*w)) trimmedShort = true;
        curveValue = &(*w)[1];
    }
    const auto* e = file.entity(*curveValue);
    if (!e) return straight();
    const auto name = e->name();
    // Of a run of two points or more: its ends made the vertices.
    auto finish = [&](std::vector<V3> run) {
        run.front() = *a;
        run.back() = *b;
        return run;
    };
    if (name == "CIRCLE" || name == "ELLIPSE") {
        auto c = readConic(*this, *e, *a, *b, sense, false);
        if (!c || c->collapsed || (closed && trimmedShort)) return straight();
        int n = std::max(4, int(std::ceil(std::fabs(c->sweep) / (edgePi / 32) - 1e-9)));
        SampledEdge kept;
        // Written in place: the run's length is known.
        kept.run.resize(std::size_t(n) + 1);
        kept.curve.params.resize(std::size_t(n) + 1);
        for (int k = 0; k <= n; ++k) kept.run[std::size_t(k)] = conicPoint(*c, c->a0 + k * c->sweep / n);
        for (int k = 0; k <= n; ++k) kept.curve.params[std::size_t(k)] = c->a0 + k * c->sweep / n;
        kept.curve.at = [shared = std::make_shared<const ConicFrame>(*c)](double t) { return conicPoint(*shared, t); };
        kept.run = finish(std::move(kept.run));
        return keep(edge, std::move(kept));
    }
    if (auto c = readOpenConic(*this, *e)) {
        if (closed || !spendSamples(openConicSamples)) return straight();
        const double t0 = c->parameter(*a), t1 = c->parameter(*b);
        SampledEdge kept{openConicSamples, {}, {}};
        for (int k = 0; k <= openConicSamples; ++k) {
            const double t = t0 + (t1 - t0) * k / openConicSamples;
            kept.run.push_back(c->at(t));
            kept.curve.params.push_back(t);
        }
        kept.curve.at = [shared = std::make_shared<const OpenConic>(*c)](double t) { return shared->at(t); };
        kept.run = finish(std::move(kept.run));
        return keep(edge, std::move(kept));
    }
    if (name == "LINE") return straight();
    auto s = spline(*e);
    if (!s || s->degree > maxSplineDegree) return straight();
    std::size_t n = s->control.size();
    std::int64_t count = std::min<std::int64_t>(std::int64_t(16 * n), maxSamplesPerEdge);
    if (!spendSamples(count)) return straight();
    std::vector<std::array<double, 3>> net;
    net.reserve(n);
    for (const auto& p : s->control) net.push_back({p.x, p.y, p.z});
    double u0 = s->knots[std::size_t(s->degree)], u1 = s->knots[n];
    auto param = [&](std::size_t k) { return u0 + double(k) * (u1 - u0) / double(count); };
    std::vector<V3> samples;
    samples.reserve(std::size_t(count) + 1);
    for (std::int64_t k = 0; k <= count; ++k) samples.push_back(splinePoint3(*s, net, param(std::size_t(k))));
    std::size_t i = nearestSample3(samples, *a), j = nearestSample3(samples, *b);
    // An end at a closed curve's seam, as in drawing it.
    if (samples.size() > 2 && (samples.front() - samples.back()).length() < 1e-9) {
        if (sense && j == 0 && i > 0) j = samples.size() - 1;
        if (!sense && i == 0 && j > 0) i = samples.size() - 1;
    }
    std::vector<V3> run;
    std::size_t first = 0, last = samples.size() - 1;
    if (i != j && !closed) {
        first = i, last = j;
        if (i < j) {
            run.assign(samples.begin() + std::ptrdiff_t(i), samples.begin() + std::ptrdiff_t(j) + 1);
        } else {
            run.assign(samples.begin() + std::ptrdiff_t(j), samples.begin() + std::ptrdiff_t(i) + 1);
            std::reverse(run.begin(), run.end());
        }
    } else {
        run = std::move(samples);
        if (!sense) std::swap(first, last);
        if (!sense) std::reverse(run.begin(), run.end());
    }
    SampledEdge kept{count, {}, {}};
    if (run.size() >= 2) {
        const int step = last >= first ? 1 : -1;
        for (std::size_t k = first;; k += std::size_t(step)) {
            kept.curve.params.push_back(param(k));
            if (k == last) break;
        }
        kept.curve.at = [shared = std::make_shared<const std::pair<Spline, std::vector<std::array<double, 3>>>>(
                             std::move(*s), std::move(net))](double u) {
            const auto& [spline, net] = *shared;
            return splinePoint3(spline, net, u);
        };
    }
    if (!kept.curve.at) return straight();
    kept.run = finish(std::move(run));
    return keep(edge, std::move(kept));
}

bool STEPExtractor::conicRunWithin(const STEPEntity& edge, const Placement& p, double lo, double hi) const {
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    // The curve edgeRun reads: a conic's run is its vertices and points
    // of the conic between them, or where the conic is not one it can
    // sample, its vertices alone, and it spends nothing.
    const STEPValue* curveValue = &edge[3];
    for (int k = 0; k < 4; ++k) {
        const auto* w = file.entity(*curveValue);
        if (!w || !isCurveWrapper(w->name())) break;
        curveValue = &(*w)[1];
    }
    const auto* e = file.entity(*curveValue);
    if (!e || (e->name() != "CIRCLE" && e->name() != "ELLIPSE")) return false;
    const auto a = vertex(edge[1]), b = vertex(edge[2]);
    if (!a || !b) return false;
    const V3 toward = axes.toward;
    // The vertices' depths as the run's ends give them.
    for (const V3& v : {*a, *b}) {
        const double d = p.apply(v).dot(toward) * scale;
        if (!(d >= lo && d <= hi)) return false;
    }
    const auto pl = placement((*e)[1]);
    if (!pl) return false;
    const double r1 = (*e)[2].asDouble().value_or(0);
    const double r2 = e->name() == "CIRCLE" ? r1 : (*e)[3].asDouble().value_or(0);
    if (!(r1 > 0) || !(r2 > 0) || !std::isfinite(r1) || !std::isfinite(r2)) return false;
    // Every point of the conic lies within its semi-axes' reach of the
    // centre's depth; the bound is widened by far more than the rounding of
    // a sample's point and depth, whatever its parameter.
    const double centre = p.apply(pl->o).dot(toward);
    const double reach = r1 * std::fabs(p.turn(pl->x).dot(toward)) + r2 * std::fabs(p.turn(pl->y).dot(toward));
    const double stretch = p.x.length() + p.y.length() + p.z.length() + 1;
    const double size = p.o.length() + stretch * (pl->o.length() + (r1 + r2) * (pl->x.length() + pl->y.length() + 1));
    const double margin = 1e-9 * size;
    // Rounding keeps order: a depth past the bound's is past it scaled.
    const double from = (centre - reach - margin) * scale, to = (centre + reach + margin) * scale;
    return std::isfinite(from) && std::isfinite(to) && from >= lo && to <= hi;
}

} // namespace quarn
