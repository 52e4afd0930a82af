#include "QuarnCore/Geometry/ArcFitter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarn::ArcFitter {

bool Segment::operator==(const Segment& o) const {
    if (kind != o.kind || end != o.end) return false;
    if (kind == Kind::line) return true;
    return center == o.center && clockwise == o.clockwise;
}

std::optional<Vec2> center(std::span<const Vec2> p, std::size_t i, std::size_t j) {
    if (i >= j || j >= p.size() || j == i + 1) return std::nullopt;
    const Vec2 a = p[i];
    const Vec2 b = p[j];
    const Vec2 ab = b - a;
    const double len2 = ab.lengthSquared();
    if (!(len2 > 1e-18)) return std::nullopt;
    const Vec2 m = (a + b) * 0.5;
    const Vec2 n = Vec2(-ab.y, ab.x) / std::sqrt(len2);
    // Each interior point f asks for a centre m + s·n as far from f as from a.
    double hh = 0;
    double hr = 0;
    const double a2 = a.lengthSquared();
    for (std::size_t k = i + 1; k < j; ++k) {
        const Vec2 f = p[k];
        const Vec2 af = a - f;
        const double h = 2 * af.dot(n);
        const double r = a2 - f.lengthSquared() - 2 * af.dot(m);
        hh += h * h;
        hr += h * r;
    }
    if (!(hh > 1e-18)) return std::nullopt;
    return m + n * (hr / hh);
}

bool sagittaBelow(double r, double sweep, double limit) {
    const double half = std::min(std::numbers::pi, sweep) / 2;
    // 1 − cos(h) ≤ h² / 2; for h ≤ 1 the cosine lies in [0.54, 1], within an
    // ulp (1.2e-16) of its value, and 1 − it is exact, so the computed
    // sagitta is at most r · (h² / 2 + 1.2e-16) · (1 + 2⁻⁵³). The bound below
    // rounds up past that.
    if (r >= 0 && half >= 0 && half <= 1 && r * (half * half * 0.5 + 2.3e-16) * (1 + 1e-12) < limit) return true;
    return r * (1 - std::cos(half)) < limit;
}

namespace {

struct Candidate {
    Vec2 center;
    bool clockwise = false;
    bool worth = false; // an arc rather than single steps, as far as this end goes
};

// Too small, too large or too flat to be worth an arc otherwise.
bool worthAnArc(double radius, double sweep, double t) {
    return radius >= minRadius && radius <= maxRadius &&
           radius * (1 - std::cos(std::min(std::numbers::pi, sweep) / 2)) > t;
}

// The step from `prev` to `cur` around the origin, in (−π, π].
double turnOf(double cross, double dot) {
    const double d = std::atan2(cross, dot);
    return d == -std::numbers::pi ? std::numbers::pi : d;
}

// The search from one start j, end by end. Re-checking every point at every end
// makes a long gentle run cubic; instead the steps are summarised at a reference
// centre (their largest distance from its circle, how far that centre lies from
// each chord's line and how far it is from turning a step past a quarter), and
// as long as the centre of the new end has moved less than those margins allow,
// the old steps are known to pass without looking at them again. Only the new
// step is measured. When a margin is in doubt the exact test decides and its
// centre becomes the new reference, so every decision is the exact test's.
class RunSearch {
public:
    // Above this share of the tolerance, steps leave too little room for the quick test.
    static constexpr double referenceDeviation = 0.75;

    RunSearch(std::span<const Vec2> p, std::size_t j, double t) : p_(p), j_(j), t_(t), a_(p[j]) {}

    // Whether the arc from j to i passes, as the exact test would answer; i must
    // grow by one from j + 2 on.
    std::optional<Candidate> extend(std::size_t i) {
        addInterior(p_[i - 1]);
        span_ = std::max(span_, (p_[i] - a_).length());
        // Either test gives the same answer, so where the quick one keeps
        // failing from this start (points that wander about their circle)
        // the exact one alone is asked.
        if (haveReference_ && quickFailures_ <= quickPasses_ + 1) {
            if (auto quick = tryQuick(i)) {
                ++quickPasses_;
                return quick;
            }
            ++quickFailures_;
        }
        return exact(i);
    }

private:
    void addInterior(Vec2 f) {
        const Vec2 q = f - a_; // local coordinates about the start keep the sums small
        sxx_ += q.x * q.x;
        sxy_ += q.x * q.y;
        syy_ += q.y * q.y;
        const double w = q.lengthSquared();
        ux_ += q.x * w;
        uy_ += q.y * w;
    }

    // The least-squares centre from the running sums; the same equations as
    // `center`, summed in another order.
    std::optional<Vec2> runningCentre(Vec2 b) const {
        const Vec2 ab = b - a_;
        const double len2 = ab.lengthSquared();
        if (!(len2 > 1e-12)) return std::nullopt;
        const Vec2 m = ab * 0.5;
        const Vec2 n = Vec2(-ab.y, ab.x) / std::sqrt(len2);
        // h = -2 q·n and r = -|q|² + 2 q·m for each interior q.
        const double hh = 4 * (n.x * n.x * sxx_ + 2 * n.x * n.y * sxy_ + n.y * n.y * syy_);
        const double qm = n.x * (sxx_ * m.x + sxy_ * m.y) + n.y * (sxy_ * m.x + syy_ * m.y);
        const double hr = 2 * (n.x * ux_ + n.y * uy_) - 4 * qm;
        if (!(hh > 1e-12)) return std::nullopt;
        return a_ + m + n * (hr / hh);
    }

    struct Step {
        double deviation, lineDistance, quarterDistance, turn;
    };
    // Step k (from point k − 1 to k) seen from centre c with radius r.
    Step measure(std::size_t k, Vec2 c, double r) const {
        const Vec2 prev = p_[k - 1] - c, cur = p_[k] - c;
        const double dev = std::max(std::abs(cur.length() - r), std::abs(((prev + cur) * 0.5).length() - r));
        const double chord = (cur - prev).length();
        const double cr = prev.cross(cur), dt = prev.dot(cur);
        const double sum = (prev + cur).length();
        const double sign = turnSign_ > 0 ? 1.0 : -1.0;
        return {dev, chord > 0 ? sign * cr / chord : -1, sum > 0 ? dt / sum : -1, std::atan2(cr, dt)};
    }

    void include(const Step& s) {
        deviation_ = std::max(deviation_, s.deviation);
        lineDistance_ = std::min(lineDistance_, s.lineDistance);
        quarterDistance_ = std::min(quarterDistance_, s.quarterDistance);
        turned_ += std::abs(s.turn);
    }

    // The margins of the reference's own steps, first … last, at its centre:
    // each is a minimum, the same in whatever order its steps come. Kept in
    // locals, as in the exact test.
    void includeReferenceMargins(std::size_t first, std::size_t last) {
        const double sign = turnSign_ > 0 ? 1.0 : -1.0;
        double lineDistance = lineDistance_, quarterDistance = quarterDistance_;
        for (std::size_t k = first; k <= last; ++k) {
            const Vec2 prev = p_[k - 1] - centre_, cur = p_[k] - centre_;
            const double chord = (cur - prev).length(), sum = (prev + cur).length(), cr = prev.cross(cur);
            lineDistance = std::min(lineDistance, chord > 0 ? sign * cr / chord : -1);
            quarterDistance = std::min(quarterDistance, sum > 0 ? prev.dot(cur) / sum : -1);
        }
        lineDistance_ = lineDistance;
        quarterDistance_ = quarterDistance;
    }

    std::optional<Candidate> tryQuick(std::size_t i) {
        const std::size_t h = (j_ + i) / 2;
        const double sigma = (p_[h] - p_[j_]).cross(p_[i] - p_[h]);
        if (!(sigma > 0 || sigma < 0) || (sigma > 0) != (turnSign_ > 0)) return std::nullopt;
        const auto c = runningCentre(p_[i]);
        if (!c) return invalidate();
        // The new step joins the summary at the reference centre.
        include(measure(i, centre_, radius_));
        // How far the exact centre may lie from the reference: the running
        // centre's move plus a generous bound on the two centres' rounding.
        const double slack = 1e-10 * (1 + radius_ + a_.length());
        const double moved = (*c - centre_).length() + slack;
        const double nearest = radius_ - deviation_ - moved; // no point comes nearer any such centre
        if (!(nearest > 0)) return invalidate();
        // A point's distance from the circle through the start changes by at
        // most the move times the angle the two subtend from the centre.
        const double spread = std::min(2.0, 2 * span_ / nearest);
        if (!(deviation_ + moved * spread + 1e-12 <= t_)) return invalidate();
        // The reference's own margins are measured once an end first gets this far.
        if (!referenceMargins_) {
            includeReferenceMargins(j_ + 1, referenceEnd_);
            referenceMargins_ = true;
        }
        if (!(moved < lineDistance_) || !(moved < quarterDistance_)) return invalidate();
        if (!(turned_ + 4 * moved / nearest < std::numbers::pi - 0.1)) return invalidate();
        const double r = (p_[j_] - *c).length();
        const Vec2 from = p_[j_] - *c, to = p_[i] - *c;
        const double total = std::abs(std::atan2(from.cross(to), from.dot(to)));
        // The radius and sagitta limits decide on the exact centre when close.
        const double sagitta = r * (1 - std::cos(total / 2));
        const double doubt = 4 * slack + 1e-9 * (1 + r);
        if (std::abs(r - minRadius) < doubt || std::abs(r - maxRadius) < doubt || std::abs(sagitta - t_) < doubt)
            return invalidate();
        return Candidate{*c, sigma < 0, worthAnArc(r, total, t_)};
    }

    std::nullopt_t invalidate() {
        haveReference_ = false;
        return std::nullopt;
    }

    // The exact test, with every step measured at its centre as it goes: the
    // same step values make the new reference. A step's turn is the angle
    // atan2(cross, dot), but that is slow: where the dot is positive and the
    // ratio moderate, the ratio's signs decide the test as the angle would, and
    // the ratio (never less than the angle) bounds the sweep. The angles
    // themselves are summed only when that bound leaves a decision in doubt.
    std::optional<Candidate> exact(std::size_t i) {
        const auto c = center(p_, j_, i);
        if (!c) return invalidate();
        const std::size_t h = (j_ + i) / 2;
        const double sigma = (p_[h] - p_[j_]).cross(p_[i] - p_[h]);
        if (sigma == 0 || std::isnan(sigma)) return invalidate();
        const double r = (p_[j_] - *c).length();
        turnSign_ = sigma < 0 ? -1 : 1;
        // Summed in locals: stores to members could touch the points, as far
        // as the compiler knows, so each step would wait on memory.
        double deviation = 0;
        double turned = 0; // the bound, which only makes the quick test stricter
        for (std::size_t k = j_ + 1; k <= i; ++k) {
            const Vec2 prev = p_[k - 1] - *c;
            const Vec2 cur = p_[k] - *c;
            const double off = std::abs(cur.length() - r);
            if (!(off <= t_)) return invalidate();
            const Vec2 both = prev + cur;
            const double midOff = std::abs((both * 0.5).length() - r);
            if (!(midOff <= t_)) return invalidate();
            const double cr = prev.cross(cur), dt = prev.dot(cur);
            const double ratio = std::abs(cr) / dt;
            double bound = ratio;
            if (dt > 0 && ratio >= 1e-280 && ratio <= 1e12) {
                // The angle is then non-zero, under a quarter turn and of the cross's sign.
                if ((cr > 0) != (sigma > 0)) return invalidate();
            } else {
                const double delta = turnOf(cr, dt);
                if (delta == 0 || (delta > 0) != (sigma > 0) || !(std::abs(delta) < std::numbers::pi / 2))
                    return invalidate();
                bound = std::abs(delta);
            }
            deviation = std::max({deviation, off, midOff});
            turned += bound;
        }
        // The rest of the reference serves only a quick test with room left under
        // the tolerance, and its margins are measured when a quick test first
        // needs them; without it the next end takes the exact test.
        deviation_ = deviation;
        lineDistance_ = quarterDistance_ = std::numeric_limits<double>::infinity();
        referenceEnd_ = i;
        referenceMargins_ = false;
        turned_ = turned;
        // Room for the rounding of up to maxArcSteps angles and ratios summed.
        const double most = turned_ * (1 + 1e-10);
        const auto total = [&] {
            double sum = 0;
            for (std::size_t k = j_ + 1; k <= i; ++k) {
                const Vec2 prev = p_[k - 1] - *c, cur = p_[k] - *c;
                sum += std::abs(turnOf(prev.cross(cur), prev.dot(cur)));
            }
            return sum;
        };
        std::optional<double> sweep;
        if (!(most <= std::numbers::pi + 1e-9)) {
            sweep = total();
            if (*sweep > std::numbers::pi + 1e-9) return invalidate();
        }
        centre_ = *c;
        radius_ = r;
        haveReference_ = deviation_ <= referenceDeviation * t_;
        bool worth = false;
        if (r >= minRadius && r <= maxRadius) {
            // The sagitta grows with the sweep, so the bound's settles most ends.
            const double doubt = 1e-12 * (1 + r);
            if (sweep || !sagittaBelow(r, most, t_ - doubt)) {
                if (!sweep) sweep = total();
                worth = worthAnArc(r, *sweep, t_);
            }
        }
        return Candidate{*c, sigma < 0, worth};
    }

    std::span<const Vec2> p_;
    std::size_t j_;
    double t_;
    Vec2 a_;
    double sxx_ = 0, sxy_ = 0, syy_ = 0, ux_ = 0, uy_ = 0;
    bool haveReference_ = false;
    Vec2 centre_;
    double radius_ = 0;
    int turnSign_ = 1;
    double deviation_ = 0, lineDistance_ = 0, quarterDistance_ = 0, turned_ = 0;
    std::size_t referenceEnd_ = 0; // the end the reference centre was found for
    bool referenceMargins_ = false; // whether its steps' margins are in the summary
    double span_ = 0; // farthest point from the start so far
    int quickPasses_ = 0, quickFailures_ = 0;
};

} // namespace

namespace {

// `limit()` gives the current largest number of pieces wanted.
template <class Limit> std::vector<Segment> fitUpTo(std::span<const Vec2> p, double t, const Limit& limit) {
    std::vector<Segment> out;
    if (p.size() < 2) return out;
    const std::size_t last = p.size() - 1;
    std::size_t j = 0;
    while (j < last && out.size() < limit()) {
        std::optional<std::size_t> bestEnd;
        bool bestClockwise = false;
        RunSearch search(p, j, t);
        for (std::size_t i = j + 2; i <= last && i - j <= maxArcSteps; ++i) {
            const auto arc = search.extend(i);
            if (!arc) break;
            // An end not worth an arc does not end the search: a longer run may still be.
            if (arc->worth) {
                bestEnd = i;
                bestClockwise = arc->clockwise;
            }
        }
        if (bestEnd) {
            // The centre written is the exact one of that run.
            out.push_back(Segment::arc(*bestEnd, *center(p, j, *bestEnd), bestClockwise));
            j = *bestEnd;
        } else {
            out.push_back(Segment::line(j + 1));
            j += 1;
        }
    }
    return out;
}

} // namespace

std::vector<Segment> fit(std::span<const Vec2> p, double t, std::size_t maxSegments) {
    return fitUpTo(p, t, [maxSegments] { return maxSegments; });
}

std::vector<Segment> fit(std::span<const Vec2> p, double t, const std::atomic<std::size_t>& maxSegments) {
    return fitUpTo(p, t, [&maxSegments] { return maxSegments.load(std::memory_order_relaxed); });
}

} // namespace quarn::ArcFitter
