/*
 * Turns the closed and open vectors of a laser cut spec into moves, and tells the editor which
 * parameters have no effect at the moment. Generating reads the parameters into CutSettings once,
 * offsets and orders the loops, then works out tabs, burn intervals and leads for each loop and
 * traces it once per pass. Open lines come after the loops, and only when cutting on the line. The
 * MoveBuilder is the shared state: its position decides where the next shape starts, and its pass
 * power and feed scale must be set before a pass is traced.
 */
#include "QuarnCore/Laser/LaserCutStrategy.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Laser/LaserCutStyle.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

namespace LP = LaserParameters;
namespace CS = LaserCutStyle;

const ToolpathKind& LaserCutStrategy::kindID() {
    static const ToolpathKind k("laser-cut");
    return k;
}

std::optional<ToolType> LaserCutStrategy::preferredToolType() const { return ToolType::laser; }

std::vector<ParameterDescriptor> LaserCutStrategy::parameters() const {
    std::vector<ParameterDescriptor> list{LP::passes(),        LP::passTable(),   LP::powerMode(), LP::zStep(),
                                          LP::followSurface(), LP::focusOffset(), LP::airAssist()};
    const auto& style = LP::cutStyle();
    list.insert(list.end(), style.begin(), style.end());
    list.push_back(CutOrder::insideFirstLaser());
    list.push_back(CutOrder::optimiseTravel());
    return list;
}

// Hides by the same precedence that readCutSettings applies: dots win over perforation, and
// perforation rules out overcut and ramps. Keep the two in step, or the editor will offer values
// that the cut ignores.
std::set<std::string> LaserCutStrategy::hiddenParameters(const ToolpathSpec& spec) const {
    const ParameterValues& p = spec.parameters;
    std::set<std::string> out;
    if (p.boolValue(LP::passTable())) out.insert("passes");
    if (p.stringValue(LP::followSurface()) == "off") out.insert("focusOffset");
    const bool dots = p.boolValue(LP::dotMode());
    const bool perforated = p.boolValue(LP::perforate());
    if (dots) {
        out.insert({"perforationCut", "perforationSkip", "pierceTime", "overcut", "rampLength", "rampStart"});
    } else {
        out.insert({"dotSpacing", "dotDwell"});
        if (!perforated) {
            out.insert({"perforationCut", "perforationSkip"});
            if (p.doubleValue(LP::rampLength()) <= 0) out.insert("rampStart");
        } else {
            out.insert({"overcut", "rampLength", "rampStart"});
        }
    }
    if (p.doubleValue(LP::leadIn()) <= 0 && p.doubleValue(LP::leadOut()) <= 0) out.insert("leadAngle");
    return out;
}

// Dot mode wins when both styles are set. readCutSettings applies the same rule, so a spec that
// was not sanitized still cuts as dots.
void LaserCutStrategy::sanitize(ToolpathSpec& spec) const {
    if (spec.parameters.boolValue(LP::dotMode()) && spec.parameters.boolValue(LP::perforate()))
        spec.parameters.set(LP::perforate().key, false);
}

ToolpathSpec LaserCutStrategy::defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                                           const JobSetup& job) const {
    ToolpathSpec s = ToolpathStrategy::defaultSpec(name, tool, pathIDs, job);
    s.cutDepth = 0;
    s.side = ProfileSide::on;
    return s;
}

namespace {

struct CutSettings {
    bool dotMode = false;
    double dotSpacing = 0, dotDwell = 0;
    bool perforate = false;
    double perfCut = 0, perfSkip = 0;
    double leadIn = 0, leadOut = 0, leadAngle = 45;
    double pierce = 0, overcut = 0, rampLength = 0, rampStart = 0;
    bool optimise = true, insideFirst = true;
};

CutSettings readCutSettings(const ParameterValues& p) {
    CutSettings c;
    c.dotMode = p.boolValue(LP::dotMode());
    c.dotSpacing = p.doubleValue(LP::dotSpacing());
    c.dotDwell = p.doubleValue(LP::dotDwell());
    c.perforate = !c.dotMode && p.boolValue(LP::perforate());
    c.perfCut = p.doubleValue(LP::perforationCut());
    c.perfSkip = p.doubleValue(LP::perforationSkip());
    c.leadIn = c.dotMode ? 0 : p.doubleValue(LP::leadIn());
    c.leadOut = c.dotMode ? 0 : p.doubleValue(LP::leadOut());
    c.leadAngle = p.doubleValue(LP::leadAngle());
    c.pierce = c.dotMode ? 0 : std::max(0.0, p.doubleValue(LP::pierceTime()));
    // Overcut and ramps need an unbroken burn, so they are zeroed for dots and perforation. Pierce
    // and leads are dropped for dots only. With these zeros in place, generate can pick a tracer
    // from the values alone.
    const bool plain = !c.dotMode && !c.perforate;
    c.overcut = plain ? std::max(0.0, p.doubleValue(LP::overcut())) : 0;
    c.rampLength = plain ? std::max(0.0, p.doubleValue(LP::rampLength())) : 0;
    c.rampStart = std::clamp(p.doubleValue(LP::rampStart()), 0.0, 1.0);
    c.optimise = p.boolValue(CutOrder::optimiseTravel());
    c.insideFirst = p.boolValue(CutOrder::insideFirstLaser());
    return c;
}

} // namespace

void LaserCutStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const auto plan = LP::passPlan(spec);
    // One height per entry of the plan, so the same pass index serves both lists.
    const auto heights = LP::passHeights(static_cast<std::int64_t>(plan.size()),
                                         spec.parameters.doubleValue(LP::zStep()), input.job(), warnings);
    LP::PassValuesKept kept(builder);
    LP::startFollowing(builder, input, warnings);
    const CutSettings c = readCutSettings(spec.parameters);
    const double beam = spec.tool.diameter;
    const bool tabsApply = spec.tabs.enabled && !c.dotMode;

    std::vector<CS::Points> loops;
    if (spec.side == ProfileSide::on) {
        loops = input.closed;
    } else {
        if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
        if (!input.open.empty())
            warnings.emplace_back("Open vectors can only be cut \"On the line\"; they were ignored.");
        // Shifts the beam centre by half its width so that the edge of the burn, not its middle,
        // lies on the drawn line: a 0.2 beam moves by 0.1, outward for outside and inward for
        // inside.
        const double distance = spec.side == ProfileSide::outside ? beam / 2 : -beam / 2;
        // The resolution is a quarter of the beam but at least 0.01, and is capped by the input's
        // own: a 0.2 beam asks for 0.05, a 0.02 beam for 0.01.
        loops = input.offsetLoops(distance, std::min(std::max(beam / 4, 0.01), input.fieldResolution));
        if (loops.empty()) warnings.emplace_back("The shapes are too small to cut inside.");
        if (!c.optimise) loops = CutOrder::inSourceOrder(loops, input.closed);
    }
    const Vec2 here = builder.pos.xy();
    if (c.insideFirst)
        loops = c.optimise ? CutOrder::insideFirst(loops, here) : CutOrder::holesFirstKeepingOrder(loops);
    else if (c.optimise)
        loops = ToolpathGenerator::orderNearest(loops, here, true);
    // Looked up by loop index below, so it has to be computed after the last reordering.
    const std::vector<bool> holes = CutOrder::holes(loops);

    // Call this before tracing a pass: the pierce dwell copies passPower and feedScale straight
    // from the builder.
    const auto runPass = [&](std::size_t k) {
        builder.passPower = plan[k].power;
        builder.feedScale = plan[k].feedScale;
        return heights[k];
    };

    bool fewer = false, none = false;
    for (std::size_t li = 0; li < loops.size(); ++li) {
        // Start point first: tabs, burns and leads below are all measured from loop.front(), so
        // rotating later would shift them.
        const CS::Points loop = points::rotatedToStart(loops[li], builder.pos.xy());
        if (loop.empty()) continue;
        // The waste lies outside an outer shape cut on or outside the line, and inside a hole in
        // it. Cutting inside swaps both: for side on, a plain loop gives true != false, so
        // outside, and a hole gives true != true, so inside.
        const bool scrapOutside = (spec.side != ProfileSide::inside) != holes[li];
        std::vector<CS::Interval> tabs;
        if (tabsApply) {
            tabs = ProfileStrategy::tabIntervals(loop, spec.tabs, beam);
            if (tabs.empty()) none = true;
            else if (static_cast<std::int64_t>(tabs.size()) < spec.tabs.countPerShape) fewer = true;
        }
        const double perimeter = points::length(loop, true);
        const auto burns = CS::burnIntervals(perimeter, c.perforate, c.perfCut, c.perfSkip, tabs);
        const CS::Leads leads = CS::leads(loop, c.leadIn, c.leadOut, c.leadAngle, scrapOutside, warnings);
        // Leads alone do not need the through path; they are added as single moves around the
        // simpler traces below.
        const bool throughStyle = c.overcut > 0 || c.pierce > 0 || c.rampLength > 0;
        CS::ThroughPath through;
        if (throughStyle && !c.dotMode) {
            std::optional<Vec2> leadOut = leads.out;
            // With an overcut the burn ends past the start point, so the lead-out must leave from
            // there. An overcut of 2 on a perimeter of 40 places it on the loop rotated by 2. An
            // overcut of the whole perimeter or more ends at the start again, where the first
            // lead-out already fits.
            if (c.overcut > CS::eps && c.overcut < perimeter - CS::eps && c.leadOut > 0)
                leadOut = CS::leads(CS::rotated(loop, c.overcut), 0, c.leadOut, c.leadAngle, scrapOutside, warnings).out;
            through = CS::throughPath(loop, leads.in, leadOut, c.overcut, burns, tabs, c.perforate);
        }
        // The geometry is worked out once per loop and reused, so passes differ only in height,
        // power and feed scale.
        for (std::size_t k = 0; k < plan.size(); ++k) {
            const double z = runPass(k);
            if (c.dotMode) {
                if (c.dotSpacing > 0) CS::traceDots(builder, loop, true, c.dotSpacing, c.dotDwell, std::nullopt, z);
            } else if (throughStyle) {
                CS::traceThrough(builder, through.points, through.on, through.stretches,
                                 {c.pierce, c.rampLength, c.rampStart, plan[k].level}, z);
            } else {
                if (leads.in) {
                    builder.emit(MoveKind::rapid, Vec3(*leads.in, z));
                    builder.emit(MoveKind::feed, Vec3(loop.front(), z));
                }
                // Without perforation or tabs the burn is one whole interval, so no splitting by
                // power is needed.
                if (c.perforate || !tabs.empty()) CS::tracePowered(builder, loop, true, burns, z);
                else LP::trace(builder, loop, true, z);
                if (leads.out) builder.emit(MoveKind::feed, Vec3(*leads.out, z));
            }
        }
    }
    // The flags gather over all loops, so the tab warnings are asked for once rather than per
    // shape.
    for (std::string& w : ProfileStrategy::tabFitWarnings(fewer, none, std::max<std::int64_t>(spec.tabs.countPerShape, 1)))
        warnings.push_back(std::move(w));

    // The offset sides have already warned about open vectors and leave them uncut.
    if (spec.side != ProfileSide::on) return;
    std::vector<CS::Points> lines =
        c.optimise ? ToolpathGenerator::orderNearest(input.open, builder.pos.xy(), false) : input.open;
    for (CS::Points& line : lines) {
        if (line.empty()) continue;
        const Vec2 at = builder.pos.xy();
        // Starts from whichever end is nearer to the beam, which shortens the travel even when the
        // source order is kept.
        if (line.back().distance(at) < line.front().distance(at)) std::reverse(line.begin(), line.end());
        const double length = points::length(line, false);
        // A dash length of zero or less falls back to one solid burn over the whole line.
        const bool dashes = c.perforate && c.perfCut > 0 && c.perfSkip >= 0;
        const std::vector<CS::Interval> on = dashes ? CS::burnIntervals(length, true, c.perfCut, c.perfSkip, {})
                                                    : std::vector<CS::Interval>{{0, length}};
        for (std::size_t k = 0; k < plan.size(); ++k) {
            const double z = runPass(k);
            if (c.dotMode) {
                if (c.dotSpacing > 0) CS::traceDots(builder, line, false, c.dotSpacing, c.dotDwell, std::nullopt, z);
            } else if (c.pierce > 0 || c.rampLength > 0) {
                // Open lines get no tabs or leads, so the whole length is a single stretch: one
                // pierce at its first burn and a ramp at each end.
                CS::traceThrough(builder, line, on, {{0, length}}, {c.pierce, c.rampLength, c.rampStart, plan[k].level},
                                 z);
            } else if (c.perforate) {
                CS::tracePowered(builder, line, false, on, z);
            } else {
                LP::trace(builder, line, false, z);
            }
            // The next pass begins at the end where this one stopped, which saves a travel back
            // along the line.
            std::reverse(line.begin(), line.end());
        }
    }
}

} // namespace quarn
