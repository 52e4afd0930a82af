/*
 * Turns SVG path data into subpaths, each holding its curve and the points it flattens to.
 * Tokenizer reads numbers, command letters and arc flags; Parser tracks the current point in user
 * coordinates, but stores segments already transformed. A subpath is finished at a move, a close
 * or the end of the text, where curved ones are charged to the budget. A command that fails is
 * dropped, and parsing goes on only if a command letter comes next, so what was drawn before bad
 * data is kept.
 */
#include "QuarnCore/Import/SVG/SVGPathParser.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace quarn::SVGPathParser {

namespace {

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\n' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The centre form of an endpoint arc, radii already corrected.
struct CenterArc {
    Vec2 center;
    // Angles are in radians. phi is the tilt of the ellipse, theta1 the start, and sweep the
    // signed angle travelled from there.
    double rx = 0, ry = 0, phi = 0, theta1 = 0, sweep = 0;

    // theta is measured on the untilted ellipse; the result is then turned by phi and moved to the
    // centre.
    Vec2 point(double theta) const {
        const double x = rx * std::cos(theta), y = ry * std::sin(theta);
        return center + Vec2(x * std::cos(phi) - y * std::sin(phi), x * std::sin(phi) + y * std::cos(phi));
    }
    // Change of point() per radian, which arcToCubics scales into control handles.
    Vec2 derivative(double theta) const {
        const double x = -rx * std::sin(theta), y = ry * std::cos(theta);
        return {x * std::cos(phi) - y * std::sin(phi), x * std::sin(phi) + y * std::cos(phi)};
    }
};

// Needs non-zero radii and distinct endpoints, which both callers check first. Huge radii can
// still overflow, so callers must also test the angles for being finite.
CenterArc centerArc(Vec2 from, Vec2 to, double rx, double ry, double rotation, bool large, bool sweep) {
    CenterArc arc;
    rx = std::abs(rx);
    ry = std::abs(ry);
    arc.phi = rotation * std::numbers::pi / 180;
    const double co = std::cos(arc.phi), si = std::sin(arc.phi);
    const Vec2 h = (from - to) * 0.5;
    // Half the chord, turned into the ellipse's own axes.
    const double x1 = co * h.x + si * h.y, y1 = -si * h.x + co * h.y;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Radii too small to span the chord are enlarged until they just do. From (0,0) to (10,0) with
    // radius 3, lambda is 25/9 and the radius becomes 5, centred on the chord.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After enlarging, rounding can leave num slightly below zero; the clamp keeps the root real.
    double k = std::sqrt(std::max(0.0, num / den));
    // Two ellipses fit the endpoints, and the flags pick one. From (10,0) to (0,10) with radius
    // 10, small and with sweep set, k stays 1, the centre is (0,0), theta1 is 0 and the sweep a
    // quarter turn.
    if (large == sweep) k = -k;
    const double cx = k * rx * y1 / ry, cy = -k * ry * x1 / rx;
    arc.center = Vec2(co * cx - si * cy, si * cx + co * cy) + (from + to) * 0.5;
    const Vec2 u((x1 - cx) / rx, (y1 - cy) / ry), v((-x1 - cx) / rx, (-y1 - cy) / ry);
    arc.theta1 = std::atan2(u.y, u.x);
    double delta = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
    // atan2 gives the shorter way round; a full turn is added or taken off when the sweep flag
    // asks for the other direction, so -90 degrees becomes 270.
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    arc.sweep = delta;
    arc.rx = rx;
    arc.ry = ry;
    return arc;
}

class Parser {
public:
    Parser(std::string_view data, const Transform2D& t, double tolerance, PointBudget* budget)
        : tok_(data), t_(t), tolerance_(tolerance), budget_(budget) {
        // Data that draws before any move starts from this default point, mapped like any other.
        curve_.start = t_.apply(outStartUser_);
        outStart_ = curve_.start;
    }

    std::vector<Subpath> run() {
        while (true) {
            tok_.skipSeparators();
            if (tok_.atEnd()) break;
            std::optional<char> letter = tok_.command();
            if (!letter) {
                // A number without a letter repeats the last command. After a failed command or a
                // close there is nothing to repeat, and parsing ends.
                if (!repeat_) break;
                // Further pairs after a move are lines: "M0 0 10 0 10 10" is one move and two
                // lines.
                letter = *repeat_ == 'M' ? 'L' : *repeat_ == 'm' ? 'l' : *repeat_;
            }
            if (!carryOut(*letter)) repeat_.reset();
        }
        // A last subpath without a close is kept as an open one.
        finish(false);
        return std::move(out_);
    }

private:
    Vec2 T(Vec2 p) const { return t_.apply(p); }

    // Leaves curve_ empty, with its start unset, whenever there was something to finish, so the
    // caller must set the start before drawing on.
    void finish(bool closed) {
        if (curve_.segments.empty()) return;
        if (budget_ && curve_.hasCurves()) {
            // The size is computed before flattening, so a subpath over the budget never allocates
            // its points. Only that subpath is dropped; a smaller one later may still fit.
            const std::size_t points = curve_.flattenedSize(tolerance_);
            if (points > budget_->left) {
                budget_->exhausted = true;
                curve_ = PathCurve();
                return;
            }
            budget_->left -= points;
        }
        Subpath s;
        s.closed = closed;
        // Must come before curve_ is moved from.
        s.points = curve_.flattened(closed, tolerance_);
        s.curve = std::move(curve_);
        out_.push_back(std::move(s));
        curve_ = PathCurve();
    }

    // On failure, numbers already read stay consumed.
    bool read(std::span<double> values) {
        for (double& v : values) {
            const auto n = tok_.number();
            if (!n) return false;
            v = *n;
        }
        return true;
    }

    // False when the command was unknown or its arguments were missing.
    bool carryOut(char letter) {
        const bool relative = letter >= 'a' && letter <= 'z';
        const char upper = relative ? static_cast<char>(letter - 'a' + 'A') : letter;
        // Relative commands add to the user-space current point, so offsets are mapped only once,
        // together with the point.
        const Vec2 base = relative ? cur_ : Vec2(0, 0);
        std::array<double, 7> a{};
        switch (upper) {
        case 'M': {
            // Read before the open subpath is finished, so a move with missing numbers does not
            // split it.
            if (!read(std::span(a).first(2))) return false;
            finish(false);
            cur_ = base + Vec2(a[0], a[1]);
            subStart_ = cur_;
            curve_ = PathCurve();
            curve_.start = T(cur_);
            outStart_ = curve_.start;
            lastControl_.reset();
            break;
        }
        case 'L':
        case 'H':
        case 'V': {
            const int count = upper == 'L' ? 2 : 1;
            if (!read(std::span(a).first(count))) return false;
            // H and V keep the other coordinate: at (3,4), "h5" leads to (8,4).
            Vec2 target = upper == 'L'   ? base + Vec2(a[0], a[1])
                          : upper == 'H' ? Vec2(a[0] + base.x, cur_.y)
                                         : Vec2(cur_.x, a[0] + base.y);
            curve_.segments.push_back(PathSegment::line(T(target)));
            cur_ = target;
            lastControl_.reset();
            break;
        }
        case 'C':
        case 'S': {
            Vec2 c1;
            if (upper == 'C') {
                if (!read(std::span(a).first(6))) return false;
                c1 = base + Vec2(a[0], a[1]);
            } else {
                // Fills the same slots as the last four arguments of C, so the code below serves
                // both.
                if (!read(std::span(a).subspan(2, 4))) return false;
                const bool smooth = previous_ == 'C' || previous_ == 'S' || previous_ == 'c' || previous_ == 's';
                // The previous control point is mirrored through the current point: at (10,0) with
                // a control of (8,3) the new one is (12,-3). After any command other than C or S
                // the current point is used instead.
                c1 = smooth && lastControl_ ? cur_ * 2 - *lastControl_ : cur_;
            }
            const Vec2 c2 = base + Vec2(a[2], a[3]), end = base + Vec2(a[4], a[5]);
            curve_.segments.push_back(PathSegment::cubic(T(c1), T(c2), T(end)));
            lastControl_ = c2;
            cur_ = end;
            break;
        }
        case 'Q':
        case 'T': {
            Vec2 q;
            if (upper == 'Q') {
                if (!read(std::span(a).first(4))) return false;
                q = base + Vec2(a[0], a[1]);
            } else {
                if (!read(std::span(a).subspan(2, 2))) return false;
                const bool smooth = previous_ == 'Q' || previous_ == 'T' || previous_ == 'q' || previous_ == 't';
                q = smooth && lastControl_ ? cur_ * 2 - *lastControl_ : cur_;
            }
            const Vec2 end = base + Vec2(a[2], a[3]);
            // Raises the quadratic to an equal cubic. From (0,0) to (6,0) with q (3,6), the
            // controls are (2,4) and (4,4).
            const Vec2 c1 = cur_ + (q - cur_) * (2.0 / 3), c2 = end + (q - end) * (2.0 / 3);
            curve_.segments.push_back(PathSegment::cubic(T(c1), T(c2), T(end)));
            // The quadratic control is kept, not c2, because a following T mirrors q.
            lastControl_ = q;
            cur_ = end;
            break;
        }
        case 'A': {
            if (!read(std::span(a).first(3))) return false;
            // Flags are read one character at a time since they may run into the next number:
            // "0110 0" is flag 0, flag 1, then 10 and 0.
            const auto large = tok_.flag();
            if (!large) return false;
            const auto sweep = tok_.flag();
            if (!sweep) return false;
            if (!read(std::span(a).subspan(5, 2))) return false;
            const Vec2 target = base + Vec2(a[5], a[6]);
            arc(target, a[0], a[1], a[2], *large, *sweep);
            cur_ = target;
            lastControl_.reset();
            break;
        }
        case 'Z': {
            if (!curve_.segments.empty()) {
                // Closes the gap with a line unless the curve already ends at its start, which
                // avoids a zero-length segment.
                if (curve_.end().distance(outStart_) > 1e-9) curve_.segments.push_back(PathSegment::line(outStart_));
                finish(true);
            }
            // Drawing may go on after a close without a move, from the start of the subpath just
            // closed.
            cur_ = subStart_;
            curve_ = PathCurve();
            curve_.start = T(subStart_);
            outStart_ = curve_.start;
            lastControl_.reset();
            previous_ = letter;
            // Close takes no arguments, so it must not be repeated; returning here skips the
            // assignment to repeat_ below.
            repeat_.reset();
            return true;
        }
        default: return false;
        }
        previous_ = letter;
        repeat_ = letter;
        return true;
    }

    void arc(Vec2 target, double rx, double ry, double rotation, bool large, bool sweep) {
        // Under a similarity a circle stays a circle, so it can be stored as true arcs. Other
        // transforms, and ellipses, fall through to cubics.
        if (t_.isSimilarity() && rx != 0 && ry != 0 && !(cur_ == target)) {
            const CenterArc c = centerArc(cur_, target, rx, ry, rotation, large, sweep);
            const double eps = c.rx <= 1 ? 1e-9 : c.rx * 1e-9;
            // Radii near the largest double overflow on the way to the centre;
            // such an arc has no sweep to count, and the cubic form draws its chord.
            const double halfTurns = std::abs(c.sweep) / std::numbers::pi;
            if (std::abs(c.rx - c.ry) <= eps && std::isfinite(c.theta1) && halfTurns <= 2) {
                // Splits so that no piece exceeds a half turn; the small allowance keeps a half
                // turn with rounding error in one piece.
                const int n = std::max(1, static_cast<int>(std::ceil(halfTurns - 1e-9)));
                // The bulge is the tangent of a quarter of each piece's angle: 1 for a half turn.
                // A sweep of 270 degrees becomes two pieces of 135 with a bulge of about 0.668.
                double bulge = std::tan(c.sweep / (4.0 * n));
                // A transform that mirrors, as flipping y does, reverses the direction of turning.
                if (t_.b * t_.c > t_.a * t_.d) bulge = -bulge;
                for (int i = 1; i <= n; ++i) {
                    // The last piece ends on the exact target, so rounding opens no gap before the
                    // next segment.
                    const Vec2 p = i == n ? target : c.point(c.theta1 + i * c.sweep / n);
                    curve_.segments.push_back(PathSegment::arc(T(p), bulge));
                }
                return;
            }
        }
        for (const auto& [c1, c2, to] : arcToCubics(cur_, target, rx, ry, rotation, large, sweep))
            curve_.segments.push_back(PathSegment::cubic(T(c1), T(c2), T(to)));
    }

    Tokenizer tok_;
    Transform2D t_;
    double tolerance_;
    PointBudget* budget_;
    std::vector<Subpath> out_;
    PathCurve curve_;
    // cur_ and subStart_ are in user coordinates; outStart_ is the transformed start that the
    // closing test uses.
    Vec2 cur_, subStart_, outStartUser_, outStart_;
    // In user coordinates, and set only after a curve command; the other commands clear it.
    std::optional<Vec2> lastControl_;
    char previous_ = 0;
    std::optional<char> repeat_;
};

} // namespace

void Tokenizer::skipSeparators() {
    while (pos_ < text_.size() && isSeparator(text_[pos_])) ++pos_;
}

// Reads the longest number at the position, so "10-5" is 10 and -5, and "1.5.5" is 1.5 and .5. On
// failure only separators have been passed.
std::optional<double> Tokenizer::number() {
    skipSeparators();
    const std::size_t start = pos_;
    std::size_t i = pos_;
    bool negative = false;
    // The sign is handled here because from_chars accepts no leading plus.
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
    const std::size_t mantissa = i;
    bool digits = false, point = false;
    while (i < text_.size()) {
        if (isDigit(text_[i])) digits = true;
        else if (text_[i] == '.' && !point) point = true;
        else break;
        ++i;
    }
    if (!digits) return std::nullopt;
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
        // An e counts as an exponent only with digits after it; otherwise the number ends before
        // it.
        if (j < text_.size() && isDigit(text_[j])) {
            while (j < text_.size() && isDigit(text_[j])) ++j;
            i = j;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text_.data() + mantissa, text_.data() + i, value);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold rounds to zero; too large is unreadable.
        const std::string_view written = text_.substr(mantissa, i - mantissa);
        // A negative exponent tells the two cases apart: "1e-400" gives 0, while "1e400" is
        // refused.
        if (written.find("e-") == std::string_view::npos && written.find("E-") == std::string_view::npos) {
            pos_ = start;
            return std::nullopt;
        }
        value = 0;
    } else if (ec != std::errc() || end != text_.data() + i || !std::isfinite(value)) {
        pos_ = start;
        return std::nullopt;
    }
    pos_ = i;
    return negative ? -value : value;
}

std::optional<char> Tokenizer::command() {
    skipSeparators();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    // The letter e belongs to numbers and is never a command. Other unknown letters are returned
    // and consumed, and carryOut refuses them.
    if (!isLetter(c) || c == 'e' || c == 'E') return std::nullopt;
    ++pos_;
    return c;
}

std::optional<bool> Tokenizer::flag() {
    skipSeparators();
    if (pos_ >= text_.size() || (text_[pos_] != '0' && text_[pos_] != '1')) return std::nullopt;
    return text_[pos_++] == '1';
}

std::vector<Subpath> parse(std::string_view data, const Transform2D& transform, double tolerance,
                           PointBudget* budget) {
    // A null budget means no limit.
    return Parser(data, transform, tolerance, budget).run();
}

std::vector<std::array<Vec2, 3>> arcToCubics(Vec2 from, Vec2 to, double rx, double ry, double rotation, bool large,
                                             bool sweep) {
    if (rx == 0 || ry == 0 || from == to) return {{from, to, to}};
    const CenterArc c = centerArc(from, to, rx, ry, rotation, large, sweep);
    // A degenerate transform can leave no finite centre; draw the chord instead.
    if (!std::isfinite(c.sweep) || !std::isfinite(c.theta1)) return {{from, to, to}};
    const double quarterTurns = std::abs(c.sweep) / (std::numbers::pi / 2);
    // Written so that NaN is caught as well as more than a full turn.
    if (!(quarterTurns <= 4)) return {{from, to, to}};
    // At most a quarter turn for each cubic, where the approximation stays close to the ellipse.
    const int n = std::max(1, static_cast<int>(std::ceil(quarterTurns)));
    // Handle length that fits a cubic to an arc: for a quarter turn t is about 0.552, so a circle
    // of radius 10 gets handles of about 5.52.
    const double delta = c.sweep / n, t = 4.0 / 3 * std::tan(delta / 4);
    std::vector<std::array<Vec2, 3>> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double alpha = c.theta1 + i * delta, beta = alpha + delta;
        const Vec2 end = i == n - 1 ? to : c.point(beta);
        out.push_back({c.point(alpha) + c.derivative(alpha) * t, end - c.derivative(beta) * t, end});
    }
    return out;
}

} // namespace quarn::SVGPathParser
