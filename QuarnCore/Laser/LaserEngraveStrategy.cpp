/*
 * Turns vectors into laser moves in one of four styles: scan rows, outlines, scan rows then
 * outlines, or rings that follow the outline inward. The control flow sits in generate, which
 * works out rows or rings once and then burns them again for each pass at that pass's height,
 * power and feed scale. The geometry helpers are static and depend on their arguments alone, while
 * the outline, open-line and ring steps start from the builder's current position. The order of
 * emission therefore decides where each later loop begins.
 */
#include "QuarnCore/Laser/LaserEngraveStrategy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Laser/LaserScanWriter.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

namespace LP = LaserParameters;

namespace {
using D = ParameterDescriptor;
using R = ParameterDescriptor::Range;
} // namespace

const ToolpathKind& LaserEngraveStrategy::kindID() {
    static const ToolpathKind k("laser-fill");
    return k;
}

// Compares the text with rawValue of each entry in allModes, so a new mode has to be added to both
// to be found. Unknown text gives an empty result, which the callers here turn into fill.
std::optional<LaserEngraveStrategy::Mode> LaserEngraveStrategy::modeFrom(std::string_view raw) {
    for (Mode m : allModes)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

std::string_view LaserEngraveStrategy::rawValue(Mode m) {
    switch (m) {
    case Mode::fill: return "fill";
    case Mode::line: return "line";
    case Mode::fillLine: return "fillLine";
    case Mode::offsetFill: return "offsetFill";
    }
    return "fill";
}

// The choice ids have to equal the rawValue texts, because the stored string is read back through
// modeFrom and an id without a match would run as fill.
const ParameterDescriptor& LaserEngraveStrategy::mode() {
    static const D d = D::choice(
        "mode", "Engrave style",
        {{"fill", "Fill"}, {"line", "Line"}, {"fillLine", "Fill + line"}, {"offsetFill", "Offset fill"}}, "fill",
        "Fill with lines, burn the outline, do both, or fill in rings that follow the outline.",
        "Fill scans the shapes with lines. Line burns only their outlines. Fill + line does both, with the outline "
        "at its own power and speed. Offset fill follows the outline inward in rings.",
        "Engrave");
    return d;
}

// The lower end of the range, 0.02, is the same floor that generate applies again to the stored
// value.
const ParameterDescriptor& LaserEngraveStrategy::interval() {
    static const D d = D::length("lineInterval", "Line interval", 0.1, R{0.02, 5},
                                 "Distance between lines. About the beam width gives a solid fill.",
                                 "Larger is faster and lighter.", "Fill");
    return d;
}

const ParameterDescriptor& LaserEngraveStrategy::angle() {
    static const D d = D::angle("scanAngle", "Scan direction", 0, R{0, 180},
                                "0\u00b0 scans left to right; 90\u00b0 scans front to back.", std::nullopt, "Fill");
    return d;
}

const ParameterDescriptor& LaserEngraveStrategy::bidirectional() {
    static const D d =
        D::boolean("bidirectional", "Scan both ways", true,
                   "Engrave on the way back too. About twice as fast; turn off if edges look ragged.", std::nullopt,
                   "Fill");
    return d;
}

const ParameterDescriptor& LaserEngraveStrategy::crossHatch() {
    static const D d = D::boolean("crossHatch", "Cross-hatch", false,
                                  "Add a second fill at right angles for a more even, darker result.", std::nullopt,
                                  "Fill");
    return d;
}

// Zero stands for "no power of its own": generate passes an override to the outline when the value
// is above 0, and reads it in the fillLine style alone.
const ParameterDescriptor& LaserEngraveStrategy::linePower() {
    static const D d = D::percent("linePower", "Outline power", 0, R{0, 1},
                                  "Power for the outline after the fill, so it can be darker.", std::nullopt,
                                  "Outline");
    return d;
}

// Entered as an absolute speed, but generate turns it into a ratio to the tool's feed rate. Zero
// leaves the outline without an override.
const ParameterDescriptor& LaserEngraveStrategy::lineSpeed() {
    static const D d = D::feed("lineSpeed", "Outline speed", 0, R{0, 30000}, "Speed for the outline after the fill.",
                               std::nullopt, "Outline");
    return d;
}

const ParameterDescriptor& LaserEngraveStrategy::airOff() {
    static const D d = D::boolean("airAssist", "Air assist", false,
                                  "Turns the air pump on for this toolpath (needs air assist set up for the laser).",
                                  std::nullopt, "Laser");
    return d;
}

std::optional<ToolType> LaserEngraveStrategy::preferredToolType() const { return ToolType::laser; }

std::vector<ParameterDescriptor> LaserEngraveStrategy::parameters() const {
    return {mode(),         interval(),     angle(),        bidirectional(),     crossHatch(),     LP::overscan(),
            LP::scanOffset(), linePower(),  lineSpeed(),    LP::passes(),        LP::passTable(),  LP::powerMode(),
            LP::zStep(),    LP::followSurface(), LP::focusOffset(), airOff()};
}

// Returns parameter keys as plain strings, so they have to match the keys in the descriptors
// letter for letter. Hiding does not alter the stored values.
std::set<std::string> LaserEngraveStrategy::hiddenParameters(const ToolpathSpec& spec) const {
    const ParameterValues& p = spec.parameters;
    std::set<std::string> out;
    if (p.boolValue(LP::passTable())) out.insert("passes");
    if (p.stringValue(LP::followSurface()) == "off") out.insert("focusOffset");
    switch (modeFrom(p.stringValue(mode())).value_or(Mode::fill)) {
    case Mode::fill: out.insert({"linePower", "lineSpeed"}); break;
    // The outline power and speed are hidden here too, since generate reads them for fillLine
    // alone and the plain line style burns at the pass's own values.
    case Mode::line:
        out.insert({"scanAngle", "bidirectional", "crossHatch", "overscan", "scanOffset", "lineInterval", "linePower",
                    "lineSpeed"});
        break;
    // Unlike the line style this keeps lineInterval visible, because it sets the gap between
    // rings.
    case Mode::offsetFill:
        out.insert({"scanAngle", "bidirectional", "crossHatch", "overscan", "scanOffset", "linePower", "lineSpeed"});
        break;
    case Mode::fillLine: break;
    }
    return out;
}

// Turns all edges so that the scan direction lies along x, sweeps horizontal rows upward from half
// a step above the lowest point, pairs the sorted crossings even-odd and turns the spans back. A
// shape 1 mm tall with a step of 0.1 gets rows at 0.05, 0.15 and so on to 0.95, ten in all.
std::vector<std::vector<LaserEngraveStrategy::Segment>>
LaserEngraveStrategy::scanlines(const std::vector<Loop>& loops, double step, double angleDegrees) {
    std::vector<std::vector<Segment>> rows;
    // Written as a negation so that NaN is refused together with zero and negative steps, none of
    // which would move the sweep forward.
    if (!(step > 0)) return rows;
    const double theta = angleDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    struct Edge {
        Vec2 p, q;
        double lo, hi;
    };
    std::vector<Edge> edges;
    double minY = std::numeric_limits<double>::infinity();
    double maxY = -minY;
    for (const Loop& loop : loops) {
        const std::size_t n = loop.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = loop[i];
            const Vec2 b = loop[(i + 1) % n];
            // This turns the point by minus the scan angle. At 90 degrees (x, y) becomes (y, -x),
            // so a row runs along the original y axis.
            const Vec2 p(a.x * c + a.y * s, -a.x * s + a.y * c);
            const Vec2 q(b.x * c + b.y * s, -b.x * s + b.y * c);
            // Looking at p is enough for the limits, as every vertex is the p of one edge.
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
            edges.push_back({p, q, std::min(p.y, q.y), std::max(p.y, q.y)});
        }
    }
    // If every turned y is NaN, the limits keep their infinite starting values and the second test
    // ends the work here.
    if (edges.empty() || !(minY <= maxY)) return rows;
    const double y0 = minY + step / 2;
    // The row count stays a double and is checked before the sweep, since a huge ratio might not
    // fit an integer.
    const double count = std::ceil((maxY - y0) / step);
    if (count > maxRows)
        throw ToolpathError::invalid(fmt::format(
            "The fill would need more than {} scan lines. Use a larger line interval or a smaller design.",
            static_cast<long long>(maxRows)));
    // Edges sorted by their lowest y join the active list as the rows reach them.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.lo < b.lo; });
    std::vector<const Edge*> active;
    std::size_t nextEdge = 0;
    std::vector<double> xs;
    for (long long r = 0;; ++r) {
        // Computed from the row number and not by adding step repeatedly, so rounding errors do
        // not build up over many rows.
        const double y = y0 + static_cast<double>(r) * step;
        if (!(y < maxY)) break;
        while (nextEdge < edges.size() && edges[nextEdge].lo <= y) active.push_back(&edges[nextEdge++]);
        // A horizontal edge has equal lo and hi, so it joins and leaves within the same row and
        // gives no crossing.
        std::erase_if(active, [y](const Edge* e) { return e->hi <= y; });
        xs.clear();
        // The half-open test counts a vertex lying on the row once where the outline passes
        // through it: with edges from 0 to 5 and 5 to 10 and a row at 5, just the second one
        // crosses. That keeps the crossings of closed loops paired, and it also means the two y
        // values differ, so the division has no zero divisor.
        for (const Edge* e : active)
            if ((y < e->p.y) != (y < e->q.y)) xs.push_back(e->p.x + (e->q.x - e->p.x) * (y - e->p.y) / (e->q.y - e->p.y));
        std::sort(xs.begin(), xs.end());
        std::vector<Segment> row;
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Spans of 0.0001 or less, such as those at a sharp tip, are dropped as they hold
            // nothing to burn.
            if (xs[i + 1] - xs[i] <= 1e-4) continue;
            const Vec2 a(xs[i] * c - y * s, xs[i] * s + y * c);
            const Vec2 b(xs[i + 1] * c - y * s, xs[i + 1] * s + y * c);
            row.emplace_back(a, b);
        }
        // Empty rows are left out, so an index into the result counts burned rows and not sweep
        // steps. The alternating direction in generate relies on that count.
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

// Builds one distance field and takes contours from it at growing depth until a level comes back
// empty. With a step of 0.2 the levels are 0.1, 0.3, 0.5 and so on.
std::vector<LaserEngraveStrategy::Loop> LaserEngraveStrategy::offsetRings(const std::vector<Loop>& loops, double step,
                                                                          double cellSize) {
    // The field keeps the generation's cell cap, so a fine interval over a large
    // design cannot exhaust memory.
    const DistanceField field(loops, 1.0, cellSize);
    std::vector<std::vector<Loop>> sets;
    const auto context = GenerationContext::current();
    for (int k = 0; k < maxRingSets; ++k) {
        if (k % ringCancelStride == 0 && context) context->checkCancelled();
        // The half step puts the outermost ring half an interval inside the outline, so
        // neighbouring rings end up one interval apart.
        auto set = field.contours((k + 0.5) * step);
        // Deeper levels lie inside shallower ones, so the first empty level means there is nothing
        // further in.
        if (set.empty()) break;
        sets.push_back(std::move(set));
    }
    // Walks the sets backwards so that burning starts at the innermost rings and works outward,
    // keeping the order within each set.
    std::vector<Loop> out;
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
        for (Loop& l : *it) out.push_back(std::move(l));
    return out;
}

// The loop order is settled once from the position at entry, while the start point of each loop
// uses the position read afresh after the loop before it. Empty power or feedScale values are
// handed on as they are.
void LaserEngraveStrategy::outline(MoveBuilder& builder, const std::vector<Loop>& loops, double z,
                                   std::optional<float> power, std::optional<float> feedScale) {
    for (const Loop& loop : CutOrder::insideFirst(loops, builder.pos.xy()))
        LP::trace(builder, points::rotatedToStart(loop, builder.pos.xy()), true, z, power, feedScale);
}

// Puts the lines in nearest-first order and flips a line whose far end is closer. With the head at
// (0, 0), a line from (10, 0) to (2, 0) is burned from 2 to 10.
void LaserEngraveStrategy::openLines(MoveBuilder& builder, const std::vector<Loop>& polylines, double z,
                                     std::optional<float> power, std::optional<float> feedScale) {
    // Taken by value because the line may be reversed in place.
    for (Loop line : ToolpathGenerator::orderNearest(polylines, builder.pos.xy(), false)) {
        // This has to come before front and back, which are undefined on an empty line.
        if (line.empty()) continue;
        const Vec2 at = builder.pos.xy();
        if (line.front().distance(at) > line.back().distance(at)) std::reverse(line.begin(), line.end());
        LP::trace(builder, line, false, z, power, feedScale);
    }
}

// Projects the target onto every edge and keeps the distance along the loop to the closest point,
// which ProfileStrategy::rotated then receives. For a 10 mm square (0, 0), (10, 0), (10, 10), (0,
// 10) and the target (12, 4), the closest point is 4 along the second edge, so arc is 14.
LaserEngraveStrategy::Loop LaserEngraveStrategy::startedNearest(const Loop& loop, Vec2 to) {
    const std::size_t n = loop.size();
    if (n < 2) return loop;
    double best = std::numeric_limits<double>::infinity();
    double arc = 0;
    double run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = loop[i];
        const Vec2 ab = loop[(i + 1) % n] - a;
        const double len2 = ab.lengthSquared();
        // A repeated point makes an edge of no length; it counts as its start point, which avoids
        // dividing by zero.
        const double t = len2 > 1e-18 ? std::clamp((to - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
        const double d = (a + ab * t - to).lengthSquared();
        if (d < best) {
            best = d;
            arc = run + std::sqrt(len2) * t;
        }
        run += std::sqrt(len2);
    }
    return ProfileStrategy::rotated(loop, arc);
}

// Checks the input, reads the settings, prepares rows or rings and then runs the passes. Fill
// styles need closed vectors, while the two line styles also accept a job made of open vectors
// alone.
void LaserEngraveStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                    std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const ParameterValues& p = spec.parameters;
    const Mode m = modeFrom(p.stringValue(mode())).value_or(Mode::fill);
    const bool linesOnly = m == Mode::line || m == Mode::fillLine;
    if (!input.closed.empty()) {
        if ((m == Mode::fill || m == Mode::offsetFill) && !input.open.empty())
            warnings.emplace_back("Open vectors can't be filled; they were ignored. Use Laser Cut or the Line engrave "
                                  "style to trace them.");
    } else if (!(linesOnly && !input.open.empty())) {
        throw ToolpathError::needsClosedVectors();
    }
    // This has to stay a named local, as its lifetime must span the pass loop that overwrites the
    // builder's passPower and feedScale.
    LP::PassValuesKept kept(builder);
    // Comes before the first test of builder.follow, on which the hop below and the ring links
    // depend.
    LP::startFollowing(builder, input, warnings);
    std::vector<double> angles{p.doubleValue(angle())};
    // The second angle is used through its sine and cosine, so a sum above 180 needs no wrapping.
    if (p.boolValue(crossHatch())) angles.push_back(angles.front() + 90);
    const bool both = p.boolValue(bidirectional());
    const auto plan = LP::passPlan(spec);
    const auto heights =
        LP::passHeights(static_cast<std::int64_t>(plan.size()), p.doubleValue(LP::zStep()), input.job(), warnings);
    const double overscan = p.doubleValue(LP::overscan());
    const double step = std::max(p.doubleValue(interval()), 0.02);
    const double scanOffset = p.doubleValue(LP::scanOffset());
    if (builder.follow) builder.followHop = step + overscan;

    // Empty values mean no override. They are filled for fillLine alone, and just for settings
    // above zero.
    std::optional<float> outlinePower;
    std::optional<float> outlineScale;
    if (m == Mode::fillLine) {
        if (const double lp = p.doubleValue(linePower()); lp > 0) outlinePower = static_cast<float>(lp);
        const double ls = p.doubleValue(lineSpeed());
        // An outline speed of 600 on a tool feeding at 1200 gives a scale of 0.5. Without a tool
        // feed rate there is nothing to relate it to, so the scale stays empty.
        if (ls > 0 && spec.tool.feedRate > 0) outlineScale = static_cast<float>(ls / spec.tool.feedRate);
    }
    std::vector<Loop> rings;
    // Asks for cells no larger than half a step, so that the gap between two rings spans at least
    // two cells.
    if (m == Mode::offsetFill) rings = offsetRings(input.closed, step, std::min(step / 2, input.fieldResolution));
    std::vector<std::vector<std::vector<Segment>>> rowsByAngle;
    if (m == Mode::fill || m == Mode::fillLine)
        for (const double a : angles) rowsByAngle.push_back(scanlines(input.closed, step, a));

    // One writer serves all passes, so its shortened flag gathers over the whole toolpath and is
    // read once at the end.
    LaserScanWriter writer{&builder, overscan, scanOffset, LP::travelFloor(input.job())};
    const auto writeRow = [&](const std::vector<Segment>& row, bool reversed, double z) {
        std::vector<LaserScanRun> runs;
        runs.reserve(row.size());
        for (const auto& [a, b] : row) runs.push_back({a, b, std::nullopt});
        // A row burned backwards needs both the order of its runs and the ends of each run
        // swapped: 0 to 2 and 5 to 9 become 9 to 5 and 2 to 0.
        if (reversed) {
            std::reverse(runs.begin(), runs.end());
            for (auto& r : runs) std::swap(r.from, r.to);
        }
        writer.write(runs, z);
    };
    for (std::size_t k = 0; k < plan.size(); ++k) {
        // Power and feed scale have to be set before the first move of the pass is emitted.
        builder.passPower = plan[k].power;
        builder.feedScale = plan[k].feedScale;
        const double z = heights[k];
        // Odd rows run backwards when scanning both ways. The count starts again at each angle, so
        // every set opens with a forward row.
        for (const auto& rows : rowsByAngle)
            for (std::size_t r = 0; r < rows.size(); ++r) writeRow(rows[r], both && r % 2 == 1, z);
        // Follows the fill rows of the same pass, so the outline is burned over their ends. In the
        // line style there are no rows and this is the whole pass.
        if (linesOnly) {
            outline(builder, input.closed, z, outlinePower, outlineScale);
            openLines(builder, input.open, z, outlinePower, outlineScale);
        }
        if (m == Mode::offsetFill) {
            // Reset for each pass, so that the first ring of a pass is reached by a rapid and not
            // by a burning move.
            bool engraved = false;
            for (const Loop& ring : rings) {
                const Loop r = startedNearest(ring, builder.pos.xy());
                if (r.empty()) continue;
                const Vec2 at = builder.pos.xy();
                const double surface = builder.follow ? builder.follow(at) : 0;
                // Burns across to the next ring if one was already burned in this pass, the gap is
                // at most one and a half steps and the head is already at the burning height. With
                // a step of 0.2, gaps up to 0.3 are joined and longer ones are crossed by a rapid.
                const bool link = engraved && r.front().distance(at) <= 1.5 * step + 1e-6 &&
                                  std::fabs(builder.pos.z - (z + surface)) <= 1e-9;
                builder.emit(link ? MoveKind::feed : MoveKind::rapid, Vec3(r.front(), z));
                for (std::size_t i = 1; i < r.size(); ++i) builder.emit(MoveKind::feed, Vec3(r[i], z));
                // The loop does not repeat its first point, so this move closes the ring.
                builder.emit(MoveKind::feed, Vec3(r.front(), z));
                engraved = true;
            }
        }
    }
    if (writer.shortened)
        warnings.emplace_back("The run-up before some lines was shortened so the head never travels past the job's "
                              "origin (the material's bottom-left corner). For the full run-up, move the design in "
                              "from that edge by the Overscan amount.");
}

} // namespace quarn
