/*
 * Turns a stored outline into a list of points, with curves flattened into short chords. decode
 * walks the spans in order, reading through a bounds-checked cursor, and calls arc for bulge
 * spans. When all spans are read, it mirrors, lowers and scales the points together, since that
 * needs the whole outline. Any bad span makes the whole result absent instead of partial.
 */
#include "QuarnCRVPlugin/Core/CRVOutline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace quarn::crv {

namespace {

// The first span's kind starts here. Of the head, decode reads the integers at 0 and 12.
constexpr std::size_t outlineHeadBytes = 20;
constexpr std::int32_t outlineMaxSpans = 99'999;
// Gives 23 points inside each cubic, followed by its exact end.
constexpr int bezierSteps = 24;

// Holds no position; decode keeps the offset itself. Values are built from the highest byte down,
// which reads little-endian data on any host.
class OutlineCursor {
public:
    explicit OutlineCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::int32_t> int32At(std::size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[offset + static_cast<std::size_t>(i)];
        return static_cast<std::int32_t>(v);
    }
    std::optional<double> doubleAt(std::size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 8) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes_[offset + static_cast<std::size_t>(i)];
        return std::bit_cast<double>(v);
    }

private:
    std::span<const std::uint8_t> bytes_;
};

} // namespace

std::vector<Vec2> CRVOutline::arc(Vec2 from, Vec2 to, double bulge) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double chord = std::hypot(dx, dy);
    // A nearly flat arc would need an enormous radius, and a chord of no length has no direction,
    // so both become a straight step.
    if (std::abs(bulge) <= 1e-9 || chord <= 1e-12) return {to};
    // With a bulge of 1 from (0,0) to (2,0), the sweep is pi, the radius 1 and the centre (1,0).
    // The path then runs counter-clockwise through (1,-1).
    const double sweep = 4 * std::atan(bulge);
    const double half = std::abs(sweep) / 2;
    const double radius = chord / (2 * std::sin(half));
    const double side = bulge > 0 ? 1.0 : -1.0;
    // Becomes negative once the sweep passes half a turn, which moves the centre across the chord
    // as a large arc needs.
    const double offset = radius * std::cos(half);
    const Vec2 centre((from.x + to.x) / 2 + side * offset * (-dy / chord),
                      (from.y + to.y) / 2 + side * offset * (dx / chord));
    const double stepAngle = 5.0 * std::numbers::pi / 180.0;
    // At most 5 degrees a step, so a half turn takes 36. The small subtraction stops rounding
    // noise from adding a 37th, and short arcs still get 4.
    const auto k = static_cast<int>(std::ceil(std::abs(sweep) / stepAngle - 1e-9));
    const int steps = k < 5 ? 4 : k;
    const double start = std::atan2(from.y - centre.y, from.x - centre.x);
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(steps));
    for (int i = 1; i < steps; ++i) {
        const double a = start + i * sweep / steps;
        points.emplace_back(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    }
    // Adds the given end itself, so that rounding leaves no gap before the next span.
    points.push_back(to);
    return points;
}

std::optional<std::vector<Vec2>> CRVOutline::decode(std::span<const std::uint8_t> blob, double scale) {
    // The head and one kind value. A missing integer further on is caught by the cursor.
    if (blob.size() < 24) return std::nullopt;
    const OutlineCursor in(blob);
    const auto first = in.int32At(0);
    const auto count = in.int32At(12);
    if (first != 1 || !count || *count < 1 || *count > outlineMaxSpans) return std::nullopt;

    std::vector<Vec2> points;
    std::size_t at = outlineHeadBytes;
    for (std::int32_t s = 0; s < *count; ++s) {
        const auto kind = in.int32At(at);
        if (!kind || *kind < 1 || *kind > 3) return std::nullopt;
        at += 4;
        // A line has two points, an arc adds its bulge, and a cubic adds two control points.
        const int doubles = *kind == 1 ? 4 : *kind == 2 ? 5 : 8;
        double v[8] = {};
        for (int i = 0; i < doubles; ++i) {
            const auto d = in.doubleAt(at);
            if (!d || !std::isfinite(*d)) return std::nullopt;
            v[i] = *d;
            at += 8;
        }
        const Vec2 start(v[0], v[1]), end(v[2], v[3]);
        // Later spans are taken to start where the one before ended, so their start shapes the
        // curve but isn't added again.
        if (s == 0) points.push_back(start);
        if (*kind == 1) {
            points.push_back(end);
        } else if (*kind == 2) {
            const auto arcPoints = arc(start, end, v[4]);
            points.insert(points.end(), arcPoints.begin(), arcPoints.end());
        } else {
            const Vec2 c1(v[4], v[5]), c2(v[6], v[7]);
            for (int i = 1; i < bezierSteps; ++i) {
                const double t = static_cast<double>(i) / bezierSteps, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                points.emplace_back(a * start.x + b * c1.x + c * c2.x + d * end.x,
                                    a * start.y + b * c1.y + c * c2.y + d * end.y);
            }
            points.push_back(end);
        }
    }

    // Mirrors only when no point lies right of the axis. One point clearly to the right keeps the
    // drawing as it is, and the points on the left are then put on the axis below.
    if (points.size() > 1 && std::all_of(points.begin(), points.end(), [](Vec2 p) { return p.x <= 1e-9; }))
        for (Vec2& p : points) p.x = -p.x;
    // front() is valid here, because at least one span was read and the first adds its start.
    double lowest = points.front().y;
    for (const Vec2& p : points) lowest = std::min(lowest, p.y);
    for (Vec2& p : points) {
        // Lowers before scaling: with a lowest y of -0.5 and a scale of 25.4, a point at y = 0
        // ends up at 12.7.
        p = Vec2((p.x > 0 ? p.x : 0.0) * scale, (p.y - lowest) * scale);
        // Finite spans can still bend, shift or scale past a double.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    }
    return points;
}

} // namespace quarn::crv
