/*
 * Turns a drawing command into vector paths and works out the matrix that moves, turns and scales
 * a group. For paths, geoFigures picks the shape builder by payload type, and geoPath then cleans
 * each figure or drops it. Patterns are drawn by small walker structs that hand positions to a
 * callback, so the same loops serve for counting and for drawing. The count comes first:
 * patternSpacing raises a spacing that makes too many points, and pattern then draws at the
 * result. No state is kept between calls.
 */
#include "QuarnCore/AI/AssistantGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "QuarnCore/Import/SVG/SVGPathParser.h"

namespace quarn::AssistantGeometry {

namespace {

using Command = AssistantCommand;

// A curve, or a point list standing for the curve of straight lines through it
// (kept as points, since such a curve becomes the same points again).
struct CurveFigure {
    // When this is set, geoPath reads the curve and ignores the points.
    std::optional<PathCurve> curve;
    std::vector<Vec2> points;
    bool closed = false;
};

bool geoFinite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Checks the numbers a segment's kind uses: the bulge for an arc, both control points for a cubic,
// and just the end point for a straight line.
bool geoFiniteCurve(const PathCurve& curve) {
    if (!geoFinite(curve.start)) return false;
    return std::all_of(curve.segments.begin(), curve.segments.end(), [](const PathSegment& s) {
        if (!geoFinite(s.to)) return false;
        if (s.isArc()) return std::isfinite(s.bulge);
        return !s.isCubic() || (geoFinite(s.c1) && geoFinite(s.c2));
    });
}

bool geoFiniteBox(const Rect2& r) {
    return std::isfinite(r.minX) && std::isfinite(r.minY) && std::isfinite(r.maxX) && std::isfinite(r.maxY);
}

void geoAddLines(std::vector<CurveFigure>& out, std::vector<Figure> figures) {
    out.reserve(out.size() + figures.size());
    for (Figure& f : figures) out.push_back({std::nullopt, std::move(f.points), f.closed});
}

// The payload type decides the builder. A payload of any other kind leaves the list empty, so
// paths() makes nothing for it.
std::vector<CurveFigure> geoFigures(const Command& command, const TextOutliner& text) {
    std::vector<CurveFigure> out;
    if (const auto* c = std::get_if<Command::Rectangle>(&command.payload)) {
        out.push_back({rectangle(c->box, c->cornerRadius), {}, true});
    } else if (const auto* c = std::get_if<Command::Ellipse>(&command.payload)) {
        out.push_back({ellipse(c->center, c->rx, c->ry), {}, true});
    } else if (const auto* c = std::get_if<Command::Polygon>(&command.payload)) {
        geoAddLines(out, {{polygon(*c), true}});
    } else if (const auto* c = std::get_if<Command::Line>(&command.payload)) {
        geoAddLines(out, {{c->points, c->closed}});
    } else if (const auto* c = std::get_if<Command::SVGPath>(&command.payload)) {
        for (auto& [curve, closed] : svgPath(*c)) out.push_back({std::move(curve), {}, closed});
    } else if (const auto* c = std::get_if<Command::Text>(&command.payload)) {
        if (text)
            for (std::vector<Vec2>& outline : text(*c)) geoAddLines(out, {{std::move(outline), true}});
    } else if (const auto* c = std::get_if<Command::Pattern>(&command.payload)) {
        geoAddLines(out, pattern(*c));
    }
    return out;
}

// Takes the figure by value so that its points or curve can be moved into the path. None means the
// figure is left out, while the command's other figures still go on.
std::optional<VectorPath> geoPath(CurveFigure figure, const Uuid& groupID) {
    if (figure.curve ? !geoFiniteCurve(*figure.curve) : !std::all_of(figure.points.begin(), figure.points.end(), geoFinite))
        return std::nullopt;
    VectorPath path;
    if (!figure.curve) {
        path = VectorPath(Uuid::random(), std::move(figure.points), figure.closed, groupID);
    } else if (figure.curve->hasCurves()) {
        path = VectorPath(Uuid::random(), std::move(*figure.curve), figure.closed, groupID);
    } else {
        // A curve without curved segments, such as SVG data made of straight lines, is stored as
        // plain points.
        path = VectorPath(Uuid::random(), figure.curve->knots(figure.closed), figure.closed, groupID);
    }
    path = path.cleaned(1e-6);
    // Counted after cleaning, which may leave fewer points than the figure had. A closed path
    // needs three points to enclose an area, an open one two to have a length.
    const std::size_t fewest = path.closed() ? 3 : 2;
    if (path.points().size() < fewest) return std::nullopt;
    // Flattening a curve near the top of the double range can still overflow.
    const auto& pts = path.points();
    if (!std::all_of(pts.begin(), pts.end(), geoFinite)) return std::nullopt;
    return path;
}

// Counts and figures of the four patterns share these loops, so the count is
// exactly what the figures hold.
struct GeoGrid {
    // A reference, here and in the other walkers: the pattern that owns the box must outlive the
    // walker.
    const Rect2& box;
    double s;
    template <class Line> void each(Line&& line) const {
        // Starting at 1 and stopping short of the far side leaves out lines on the box's own
        // edges: a box 10 wide at spacing 2 gets lines at 2, 4, 6 and 8. Positions are multiplied
        // from k rather than added up, so rounding errors do not build up along the row.
        for (std::int64_t k = 1;; ++k) {
            const double x = box.minX + k * s;
            if (!(x < box.maxX - 1e-9)) break;
            line(Vec2(x, box.minY), Vec2(x, box.maxY));
        }
        for (std::int64_t k = 1;; ++k) {
            const double y = box.minY + k * s;
            if (!(y < box.maxY - 1e-9)) break;
            line(Vec2(box.minX, y), Vec2(box.maxX, y));
        }
    }
};

struct GeoHexagons {
    const Rect2& box;
    double s;
    // The spacing is a hexagon's width between its two upright sides, so the distance from centre
    // to corner is that width over the square root of 3. A spacing of 17.32 gives a radius of
    // about 10.
    double R() const { return s / 1.7320508075688772; }
    // Each row's centre height and its first centre.
    template <class Row> void rows(Row&& row) const {
        const double r = R();
        for (std::int64_t k = 0;; ++k) {
            // Rows lie one and a half radii apart so that the hexagons interlock, and a row counts
            // if its full height fits. With a radius of 10 and a box 50 high, the centres lie 10,
            // 25 and 40 above the bottom; the top row then just reaches the upper edge.
            const double y = box.minY + r + k * 1.5 * r;
            if (!(y + r <= box.maxY + 1e-9)) break;
            // Odd rows start half a hexagon further right, to sit in the gaps of the row below.
            row(y, box.minX + s / 2 + (k % 2 == 1 ? s / 2 : 0));
        }
    }
    template <class Centre> void centres(double y, double x0, Centre&& centre) const {
        for (std::int64_t i = 0;; ++i) {
            const double x = x0 + i * s;
            // A hexagon must fit whole. In a box 40 wide at spacing 10 an even row holds four,
            // while an odd row, shifted by 5, holds three.
            if (!(x + s / 2 <= box.maxX + 1e-9)) break;
            centre(Vec2(x, y));
        }
    }
};

struct GeoDiamonds {
    const Rect2& box;
    double s;
    template <class Segment> void each(Segment&& segment) const {
        // Width plus height is enough reach for offsets from -D to D to cover the box in both
        // diagonal directions, and for each line to cross the whole box before it is clipped.
        const double D = box.width() + box.height();
        if (D < 0) return;
        // Offsets are measured vertically; at 45 degrees a vertical step of s times the square
        // root of 2 puts parallel lines s apart.
        const double step = s * 1.4142135623730951;
        for (std::int64_t i = 0;; ++i) {
            const double k = -D + i * step;
            if (!(k <= D)) break;
            const Vec2 risingA(box.minX - D, box.minY - D + k), risingB(box.minX + D, box.minY + D + k);
            const Vec2 fallingA(box.minX - D, box.minY + D + k), fallingB(box.minX + D, box.minY - D + k);
            for (const auto& [a, b] : {std::pair(risingA, risingB), std::pair(fallingA, fallingB)}) {
                const auto piece = clip(a, b, box);
                // A line that merely touches a corner clips to a single point and is not worth a
                // segment.
                if (piece && piece->first.distance(piece->second) > 1e-6) segment(piece->first, piece->second);
            }
        }
    }
};

struct GeoWaves {
    const Rect2& box;
    double s;
    // Steps along one wave, about one per millimetre of width and at least 8. A row has one point
    // more than this, whatever the spacing.
    std::size_t n() const { return static_cast<std::size_t>(std::max(8.0, std::ceil(box.width()))); }
    template <class Row> void rows(Row&& row) const {
        if (box.minY + s / 2 > box.maxY - s / 2 + 1e-9) return;
        for (std::int64_t k = 0;; ++k) {
            // Each row runs along the middle of a band s high, and the whole band must fit: a box
            // 10 high at spacing 4 has rows at 2 and 6.
            const double y = box.minY + s / 2 + k * s;
            if (!(y <= box.maxY - s / 2 + 1e-9)) break;
            row(y);
        }
    }
};

bool geoPatternDrawable(const Command::Pattern& p) {
    return geoFiniteBox(p.box) && std::isfinite(p.spacing) && p.spacing > 0;
}

// Counting walks the rows and columns; past this many it only says "too many".
constexpr double geoMaxPatternSteps = 1e8;
constexpr std::size_t geoTooManyPoints = std::numeric_limits<std::size_t>::max();

std::size_t geoPatternCount(const Command::Pattern& p, double s) {
    // Width is also tested alone, because the points in a wave row depend on it and not on the
    // spacing. The returned maximum is no real count; callers may compare it with a limit but must
    // not calculate with it.
    if ((p.box.width() + p.box.height()) / s > geoMaxPatternSteps || p.box.width() > geoMaxPatternSteps)
        return geoTooManyPoints;
    std::size_t count = 0;
    switch (p.type) {
    case Command::PatternType::grid:
        GeoGrid{p.box, s}.each([&](Vec2, Vec2) { count += 2; });
        break;
    case Command::PatternType::hexagon: {
        const GeoHexagons hexagons{p.box, s};
        // Rows of one parity hold the same number of hexagons; count one of each.
        std::size_t perRow[2] = {0, 0};
        // A separate flag is needed because zero is a valid count for a row.
        bool counted[2] = {false, false};
        std::int64_t k = 0;
        hexagons.rows([&](double y, double x0) {
            const int parity = static_cast<int>(k++ % 2);
            if (!counted[parity]) {
                hexagons.centres(y, x0, [&](Vec2) { ++perRow[parity]; });
                counted[parity] = true;
            }
            count += 6 * perRow[parity];
        });
        break;
    }
    case Command::PatternType::diamond:
        GeoDiamonds{p.box, s}.each([&](Vec2, Vec2) { count += 2; });
        break;
    case Command::PatternType::wave: {
        const GeoWaves waves{p.box, s};
        waves.rows([&](double) { count += waves.n() + 1; });
        break;
    }
    }
    return count;
}

} // namespace

// Path ids are random, so two calls with the same command give equal shapes under different ids.
std::vector<VectorPath> paths(const AssistantCommand& command, const Uuid& groupID, const TextOutliner& text) {
    std::vector<VectorPath> out;
    for (CurveFigure& figure : geoFigures(command, text))
        if (auto path = geoPath(std::move(figure), groupID)) out.push_back(std::move(*path));
    return out;
}

PathCurve rectangle(const Rect2& box, double cornerRadius) { return PathCurve::roundedRectangle(box, cornerRadius); }

PathCurve ellipse(Vec2 center, double rx, double ry) { return PathCurve::ellipse(center, rx, ry); }

std::vector<Vec2> polygon(const AssistantCommand::Polygon& p) {
    // Angles run from the positive x axis, so a quarter turn is added to put the first vertex at
    // the top.
    const double start = p.rotationDeg * std::numbers::pi / 180 + std::numbers::pi / 2;
    std::vector<Vec2> out;
    // Must come before the reserve, where a negative count would convert to a huge size.
    if (p.sides <= 0) return out;
    // A star alternates outer and inner vertices: 5 sides give 10 vertices, 36 degrees apart, with
    // the odd ones at the radius times the inner ratio.
    const int count = p.starInnerRatio ? 2 * p.sides : p.sides;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double theta = start + i * 2 * std::numbers::pi / count;
        const double r = p.starInnerRatio && i % 2 == 1 ? p.radius * *p.starInnerRatio : p.radius;
        out.emplace_back(p.center.x + r * std::cos(theta), p.center.y + r * std::sin(theta));
    }
    return out;
}

std::vector<std::pair<PathCurve, bool>> svgPath(const AssistantCommand::SVGPath& svg) {
    // Mirroring about y = 0 also moves the drawing to the other side of the axis. That does no
    // harm, because the fit below places it by its bounds.
    const double flip = svg.flipY ? -1 : 1;
    SVGPathParser::PointBudget budget{svgPointBudget, false};
    std::vector<SVGPathParser::Subpath> subpaths =
        SVGPathParser::parse(svg.d, Transform2D(1, 0, 0, flip, 0, 0), 0.02, &budget);
    // Done before the bounds are joined, since one bad subpath would otherwise spoil the scale and
    // offset of the others.
    std::erase_if(subpaths, [](const SVGPathParser::Subpath& s) { return !geoFiniteCurve(s.curve); });
    std::vector<std::pair<PathCurve, bool>> out;
    if (subpaths.empty()) return out;

    Rect2 b = Rect2::empty;
    for (const auto& s : subpaths) b = b.unionWith(s.curve.bounds());
    const Vec2 size(b.maxX - b.minX, b.maxY - b.minY);
    const Vec2 room(svg.box.width(), svg.box.height());
    // The tighter direction sets the scale: a drawing of 100 by 50 in a box of 200 by 200 is
    // scaled by 2, not 4, and gets a margin of 50 above and below. The tiny floor prevents
    // division by zero for a flat drawing; a horizontal line is then scaled by its width.
    const double scale = std::min(room.x / std::max(size.x, 1e-9), room.y / std::max(size.y, 1e-9));
    const Vec2 offset(svg.box.minX + (room.x - size.x * scale) * 0.5 - b.minX * scale,
                      svg.box.minY + (room.y - size.y * scale) * 0.5 - b.minY * scale);
    // One transform for the whole drawing keeps the subpaths in place relative to each other.
    const Transform2D fit(scale, 0, 0, scale, offset.x, offset.y);
    out.reserve(subpaths.size());
    for (const auto& s : subpaths) out.emplace_back(s.curve.transformed(fit), s.closed);
    return out;
}

std::size_t patternPointCount(const AssistantCommand::Pattern& p) {
    return geoPatternDrawable(p) ? geoPatternCount(p, p.spacing) : 0;
}

double patternSpacing(const AssistantCommand::Pattern& p, std::size_t maxPoints) {
    // An undrawable pattern keeps its spacing; the search below relies on finite, positive
    // numbers.
    if (!geoPatternDrawable(p)) return p.spacing;
    const std::size_t count = geoPatternCount(p, p.spacing);
    if (count <= maxPoints) return p.spacing;
    // Tenths, so the note's one-decimal number is the spacing used; the small
    // allowance keeps 3.2 from reading as 3.2000000000000002 and going up to 3.3.
    const auto tenthsUp = [](double v) { return std::ceil(v * 10 - 1e-6) / 10; };
    const auto fits = [&](double s) { return geoPatternCount(p, s) <= maxPoints; };
    // Points fall with the square of the spacing (waves: only the rows); start there.
    double guess = 2 * p.spacing;
    // With 400,000 points against a limit of 100,000 the ratio is 4, so a grid at 2 mm starts from
    // 4 mm and waves from 8 mm. The "too many" marker gives no usable ratio, hence the plain
    // doubling above.
    if (count != geoTooManyPoints) {
        const double ratio = static_cast<double>(count) / static_cast<double>(std::max<std::size_t>(maxPoints, 1));
        guess = p.spacing * (p.type == Command::PatternType::wave ? ratio : std::sqrt(ratio));
    }
    double low = p.spacing; // too many points
    // At least a tenth above the present spacing, so the search starts with high above low.
    double high = std::max(tenthsUp(guess), tenthsUp(p.spacing + 0.1));
    // Past this at most one figure fits, so stop even if a single row of waves is longer.
    const double widest = 2 * std::max(p.box.width(), p.box.height()) + 1;
    while (high < widest && !fits(high)) {
        low = high;
        high = tenthsUp(high * 2);
    }
    // The smallest tenth that fits, between the two.
    while (true) {
        // Rounding up makes the middle equal high once no tenth is left between them: 3.2 and 3.3
        // give 3.25, which becomes 3.3 and ends the search.
        const double middle = tenthsUp((low + high) / 2);
        if (middle >= high || middle <= low) break;
        (fits(middle) ? high : low) = middle;
    }
    return high;
}

std::vector<Figure> pattern(const AssistantCommand::Pattern& p) {
    std::vector<Figure> out;
    if (!geoPatternDrawable(p)) return out;
    // Applied here too, so a caller that skipped the decoder still gets the cap. A spacing that
    // already fits comes back unchanged.
    const double s = patternSpacing(p);
    // The search accepts a spacing beyond its widest value without counting, so the cap has to be
    // checked once more.
    if (geoPatternCount(p, s) > maxPatternPoints) return out;
    const Rect2& box = p.box;
    switch (p.type) {
    case Command::PatternType::grid:
        GeoGrid{box, s}.each([&](Vec2 a, Vec2 b) { out.push_back({{a, b}, false}); });
        break;
    case Command::PatternType::hexagon: {
        const GeoHexagons hexagons{box, s};
        const double r = hexagons.R();
        std::array<Vec2, 6> corner;
        for (int i = 0; i < 6; ++i) {
            // Starting at 30 degrees puts the upright sides left and right, half a spacing from
            // the centre, so neighbours in a row share a side.
            const double phi = (30.0 + 60.0 * i) * std::numbers::pi / 180;
            corner[static_cast<std::size_t>(i)] = Vec2(std::cos(phi), std::sin(phi)) * r;
        }
        hexagons.rows([&](double y, double x0) {
            hexagons.centres(y, x0, [&](Vec2 c) {
                Figure f{{}, true};
                f.points.reserve(6);
                for (Vec2 v : corner) f.points.push_back(c + v);
                out.push_back(std::move(f));
            });
        });
        break;
    }
    case Command::PatternType::diamond:
        GeoDiamonds{box, s}.each([&](Vec2 a, Vec2 b) { out.push_back({{a, b}, false}); });
        break;
    case Command::PatternType::wave: {
        const GeoWaves waves{box, s};
        const std::size_t n = waves.n();
        const double w = box.width();
        waves.rows([&](double y) {
            Figure f{{}, false};
            f.points.reserve(n + 1);
            for (std::size_t j = 0; j <= n; ++j) {
                const double x = box.minX + static_cast<double>(j) * w / static_cast<double>(n);
                // A full wave is two spacings long and swings a quarter spacing each way, which
                // stays inside the row's band. At spacing 4 that is 8 long and 1 up or down. The
                // phase starts at the left edge, so the rows run parallel.
                f.points.emplace_back(x, y + (s / 4) * std::sin(2 * std::numbers::pi * (x - box.minX) / (2 * s)));
            }
            out.push_back(std::move(f));
        });
        break;
    }
    }
    return out;
}

std::optional<std::pair<Vec2, Vec2>> clip(Vec2 a, Vec2 b, const Rect2& rect) {
    const Vec2 d = b - a;
    double t0 = 0, t1 = 1;
    // One pair per side of the rectangle: a point at fraction t of the segment is inside that side
    // while p * t <= q. From (-5, 5) to (15, 5) with a rectangle from 0 to 10, the left side gives
    // 0.25 and the right side 0.75, leaving (0, 5) to (10, 5).
    const std::array<std::pair<double, double>, 4> tests{{{-d.x, a.x - rect.minX},
                                                          {d.x, rect.maxX - a.x},
                                                          {-d.y, a.y - rect.minY},
                                                          {d.y, rect.maxY - a.y}}};
    for (const auto& [p, q] : tests) {
        // The segment runs parallel to this side, so it is wholly inside or outside of it, and
        // dividing by p would be meaningless.
        if (std::abs(p) < 1e-12) {
            if (q < 0) return std::nullopt;
            continue;
        }
        const double r = q / p;
        // Negative p means the segment is entering across this side, which can raise the start;
        // positive p means it is leaving, which can lower the end. Nothing is left once they
        // cross.
        if (p < 0) {
            if (r > t1) return std::nullopt;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return std::nullopt;
            t1 = std::min(t1, r);
        }
    }
    return std::pair(a + d * t0, a + d * t1);
}

Transform2D matrix(const std::vector<VectorPath>& paths, const AssistantCommand::TransformGroup& change) {
    // The bounds of the paths are joined, so the group turns about one common centre.
    Rect2 b = Rect2::empty;
    for (const VectorPath& path : paths) b = b.unionWith(path.bounds());
    const Vec2 m((b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2);
    const double theta = change.rotationDeg * std::numbers::pi / 180;
    const double k = change.scale;
    const double a = k * std::cos(theta), bb = k * std::sin(theta), c = -k * std::sin(theta), d = k * std::cos(theta);
    // The offsets hold the centre still before the move is added. Scaling by 2 about x = 10 gives
    // an offset of 10 - 20 = -10, so x = 10 maps to 20 - 10 = 10.
    return {a, bb, c, d, change.dx + m.x - (a * m.x + c * m.y), change.dy + m.y - (bb * m.x + d * m.y)};
}

std::vector<VectorPath> transformed(const std::vector<VectorPath>& paths,
                                    const AssistantCommand::TransformGroup& change) {
    std::vector<VectorPath> out;
    // Without paths there are no bounds to take a centre from.
    if (paths.empty()) return out;
    const Transform2D t = matrix(paths, change);
    out.reserve(paths.size());
    for (const VectorPath& path : paths) out.push_back(path.transformed(t));
    return out;
}

} // namespace quarn::AssistantGeometry
