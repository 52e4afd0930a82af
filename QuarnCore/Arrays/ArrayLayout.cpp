/*
 * Computes where the copies of an array go, as transforms of its sources. plan() picks the layout:
 * grid() and circle() need only the source box, while fill() has fillSlots() pack the material
 * with boxes and then turns each box into a transform. The copies start with one that leaves the
 * sources in place, and only a fill adds a snap, which moves the sources into the first slot
 * before the copies apply. Angles are in degrees, counter-clockwise, with y pointing up.
 */
#include "QuarnCore/Arrays/ArrayLayout.h"

#include <cmath>
#include <numbers>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

std::string_view ArraySettings::label(ArrayLayoutKind kind) {
    switch (kind) {
    case ArrayLayoutKind::grid: return "Grid";
    case ArrayLayoutKind::circle: return "Circle";
    case ArrayLayoutKind::fill: return "Fill material";
    }
    return "Grid";
}

std::string_view ArraySettings::label(ArrayCorner corner) {
    switch (corner) {
    case ArrayCorner::topLeft: return "Top left";
    case ArrayCorner::topRight: return "Top right";
    case ArrayCorner::bottomLeft: return "Bottom left";
    case ArrayCorner::bottomRight: return "Bottom right";
    }
    return "Top left";
}

// The source centre s lies on the circle at startAngle, so the centre is one radius back: s (10,
// 0), angle 0 and radius 4 give (6, 0).
Vec2 ArraySettings::circleCentre(Vec2 s) const {
    return s - Vec2{ArrayLayout::cosDeg(startAngle), ArrayLayout::sinDeg(startAngle)} * radius;
}

// The inverse of circleCentre(): the source stays put, and radius and startAngle change to fit the
// new centre.
void ArraySettings::setCircleCentre(Vec2 centre, Vec2 s) {
    const Vec2 d = s - centre;
    const double r = d.length();
    // A centre on top of the source gives no direction, so the settings stay as they were; the
    // negated test also stops NaN.
    if (!(r > 1e-9)) return;
    radius = r;
    // Rounded to a millionth of a degree, so that 89.99999999999999 becomes 90, which cosDeg() and
    // sinDeg() treat exactly.
    startAngle = std::round(std::atan2(d.y, d.x) * 180 / std::numbers::pi * 1'000'000) / 1'000'000;
}

namespace ArrayLayout {

namespace {

// Whole quarter turns as 0 to 3, none for other angles.
std::optional<int> quarterTurns(double degrees) {
    const double q = degrees / 90;
    // The bound keeps the cast below within the range of int64_t, outside which it is undefined.
    if (!std::isfinite(q) || q != std::floor(q) || std::abs(q) > 9.0e18) return std::nullopt;
    const std::int64_t k = static_cast<std::int64_t>(q);
    // % keeps the sign in C++, hence the added 4: -90 degrees gives k = -1 and the result 3.
    return static_cast<int>(((k % 4) + 4) % 4);
}

Plan identityPlan() { return {std::nullopt, {Transform2D::identity}}; }

} // namespace

// Pi isn't exact in a double, so std::cos alone would give about 6e-17 at 90 degrees and leave
// turned copies slightly skewed.
double cosDeg(double degrees) {
    if (const auto k = quarterTurns(degrees)) return *k == 0 ? 1 : *k == 2 ? -1 : 0;
    return std::cos(degrees * std::numbers::pi / 180);
}

double sinDeg(double degrees) {
    if (const auto k = quarterTurns(degrees)) return *k == 1 ? 1 : *k == 3 ? -1 : 0;
    return std::sin(degrees * std::numbers::pi / 180);
}

// The last two terms are p minus the turned p, which keeps p fixed: 90 degrees about (2, 1) gives
// the offset (3, -1).
Transform2D rotation(double degrees, Vec2 p) {
    const double a = cosDeg(degrees), b = sinDeg(degrees);
    return {a, b, -b, a, p.x - (a * p.x - b * p.y), p.y - (b * p.x + a * p.y)};
}

Plan plan(const ArraySettings& s, const Rect2& source, const Rect2& material) {
    // An inverted box means there is nothing to place. A box of zero width or height goes on to
    // the layouts.
    if (source.minX > source.maxX || source.minY > source.maxY) return identityPlan();
    switch (s.layout) {
    case ArrayLayoutKind::grid: return {std::nullopt, grid(s, source)};
    case ArrayLayoutKind::circle: return {std::nullopt, circle(s, source)};
    case ArrayLayoutKind::fill: return fill(s, source, material);
    }
    return identityPlan();
}

std::vector<Transform2D> grid(const ArraySettings& s, const Rect2& source) {
    const std::int64_t rows = std::max<std::int64_t>(s.rows, 1);
    const std::int64_t columns = std::max<std::int64_t>(s.columns, 1);
    // With centreSpacing the gap is the whole step, otherwise it is the space between boxes: width
    // 20 and gap 5 step by 5 or by 25.
    const double stepX = s.centreSpacing ? s.gapX : source.width() + s.gapX;
    const double stepY = s.centreSpacing ? s.gapY : source.height() + s.gapY;
    // Copies run away from the start corner: from the top left they go right and down.
    const double sx = ArraySettings::isLeft(s.startCorner) ? 1 : -1;
    const double sy = ArraySettings::isTop(s.startCorner) ? -1 : 1;
    std::vector<Transform2D> out;
    for (std::int64_t i = 0; i < rows && static_cast<std::int64_t>(out.size()) < maxPlaces; ++i)
        for (std::int64_t j = 0; j < columns && static_cast<std::int64_t>(out.size()) < maxPlaces; ++j)
            out.push_back(Transform2D::translation(sx * static_cast<double>(j) * stepX,
                                                   sy * static_cast<double>(i) * stepY));
    return out;
}

std::vector<Transform2D> circle(const ArraySettings& s, const Rect2& source) {
    std::vector<Transform2D> out{Transform2D::identity};
    if (s.count < 2) return out;
    const std::int64_t count = std::min(s.count, maxPlaces);
    const Vec2 c = source.center();
    const Vec2 o = s.circleCentre(c);
    for (std::int64_t i = 1; i < count; ++i) {
        // Divides by the count asked for, not the capped one, so the cap shortens the ring without
        // changing its spacing.
        const double t = static_cast<double>(i) * 360 / static_cast<double>(s.count);
        // Turning about the centre keeps the same side of each copy towards it; the other branch
        // moves copies without turning them.
        if (s.faceCentre) {
            out.push_back(rotation(t, o));
        } else {
            const Vec2 p = o + Vec2{cosDeg(s.startAngle + t), sinDeg(s.startAngle + t)} * s.radius;
            out.push_back(Transform2D::translation(p.x - c.x, p.y - c.y));
        }
    }
    return out;
}

std::vector<Slot> fillSlots(const ArraySettings& s, double w, double h, const Rect2& m) {
    std::vector<Slot> out;
    if (!(w > 1e-9) || !(h > 1e-9)) return out;
    const double left = m.minX + s.margin, right = m.maxX - s.margin;
    const double bottom = m.minY + s.margin;
    double top = m.maxY - s.margin;
    if (left > right || bottom > top) return out;
    const double gap = s.fillGap < 0 ? 0 : s.fillGap;
    const std::int64_t limit = s.maxCopies < 1 ? maxPlaces : std::min(s.maxCopies, maxPlaces);
    const double W = right - left;
    // n boxes need n * w + (n - 1) * gap, so n is at most (W + gap) / (w + gap): 105 / 35 = 3 for
    // W 100, w 30, gap 5. The 1e-6 saves such an exact fit from rounding down to 2.
    const double upright = std::floor((W + gap + 1e-6) / (w + gap));
    const double turned = std::floor((W + gap + 1e-6) / (h + gap));
    while (true) {
        const double room = top - bottom + 1e-6;
        const bool canUpright = h <= room && w <= W + 1e-6;
        const bool canTurn = s.allowTurns && w <= room && h <= W + 1e-6;
        if (!canUpright && !canTurn) break;
        bool turn = !canUpright;
        double perRow = canUpright ? upright : turned;
        if (canUpright && canTurn) {
            // Each row takes the orientation that fits more boxes, upright on a tie. With h 20 in
            // the example above, turned rows hold 4 and win until less than 30 of height is left;
            // an upright row may still follow.
            turn = turned > upright;
            perRow = std::max(turned, upright);
        }
        // Every pass that gets past this adds at least one slot, so the limit ends the loop at the
        // latest.
        if (!(perRow >= 1)) break;
        const double G = turn ? w : h, F = turn ? h : w;
        for (double n = 0; n < perRow && static_cast<std::int64_t>(out.size()) < limit; ++n) {
            const double x = left + n * (F + gap);
            out.push_back({Rect2(x, top - G, x + F, top), turn});
        }
        top -= G + gap;
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
    }
    return out;
}

Plan fill(const ArraySettings& s, const Rect2& source, const Rect2& material) {
    const std::vector<Slot> slots = fillSlots(s, source.width(), source.height(), material);
    if (slots.empty()) return identityPlan();
    const Vec2 c = source.center();
    const Vec2 v = slots.front().box.center();
    const bool firstTurned = slots.front().turned;
    Plan p;
    // Both forms bring the source centre c onto the slot centre v; the first also makes the
    // quarter turn.
    p.snap = firstTurned ? Transform2D(0, 1, -1, 0, v.x + c.y, v.y - c.x) : Transform2D::translation(v.x - c.x, v.y - c.y);
    for (const Slot& slot : slots) {
        const Vec2 m = slot.box.center();
        if (slot.turned == firstTurned) {
            p.copies.push_back(Transform2D::translation(m.x - v.x, m.y - v.y));
            continue;
        }
        // The snapped sources already stand like the first slot, so a slot of the other
        // orientation needs a quarter turn on from it or back.
        const double theta = slot.turned ? 90 : -90;
        const double co = cosDeg(theta), si = sinDeg(theta);
        // rv is v turned about the origin; adding v - rv and then m - v carries v exactly to m.
        const Vec2 rv{co * v.x - si * v.y, si * v.x + co * v.y};
        p.copies.push_back({co, si, -si, co, v.x - rv.x + (m.x - v.x), v.y - rv.y + (m.y - v.y)});
    }
    return p;
}

} // namespace ArrayLayout

} // namespace quarn

std::size_t std::hash<quarn::ArrayLayout::Plan>::operator()(const quarn::ArrayLayout::Plan& p) const noexcept {
    quarn::Hasher h;
    // The flag and the count keep a snap followed by one copy from feeding the hasher the same way
    // as two copies without a snap.
    h.add(p.snap.has_value());
    if (p.snap) h.addHashed(*p.snap);
    h.add(static_cast<std::int64_t>(p.copies.size()));
    for (const quarn::Transform2D& t : p.copies) h.addHashed(t);
    return h.value();
}
