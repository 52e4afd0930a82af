/*
 * Cuts along, inside or outside the drawn shapes, with optional corner relief, holding tabs and a
 * thin skin left for a final full-depth pass. The shapes become rough loops and, with a skin,
 * final loops; a plan ties the two into groups. Rough loops are ordered for cutting, and a group's
 * final loops follow once its last rough loop is done. The plan refers to rough loops by their
 * place before sorting, so the plan, the table of positions and the sorting must stay in that
 * order. Open paths come last, and only for a profile on the line.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/ToolpathWarnings.h"
#include "QuarnCore/Toolpaths/CornerRelief.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Toolpaths/FinishPlan.h"
#include "QuarnCore/Toolpaths/LoopPass.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

namespace {

using Loop = std::vector<Vec2>;

const char* const openIgnored = "Open vectors can only be cut with an \"On\" profile; they were ignored.";
const char* const orphansWarning =
    "Some shapes are too small to leave material for the cleanup pass; they are cut without one.";
const char* const tightWarning =
    "Some corners are too tight to leave material for the cleanup pass; there the cleanup pass steps down in passes.";

// Orders loops point by point, x before y, so that they can be map keys. Coordinates are compared
// exactly: a loop that was reversed or given another start point is a different key.
struct LoopLess {
    bool operator()(const Loop& a, const Loop& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](Vec2 p, Vec2 q) {
            return p.x < q.x || (p.x == q.x && p.y < q.y);
        });
    }
};

// The start is moved off a relief tip only after the rotation, which may have put it there.
Loop startNear(const Loop& loop, Vec2 p, bool relieved) {
    Loop out = points::rotatedToStart(loop, p);
    return relieved ? CornerRelief::startOffTip(out) : out;
}

// Tabs are stretches of arc length measured from the loop's start, so they lose their meaning on
// another loop. Their middle points don't: a tab from 10 to 16 is handed on as the point at 13.
std::vector<Vec2> tabCentres(const Loop& loop, const std::vector<ToolpathGenerator::Tab>& tabs) {
    const auto cum = ToolpathGenerator::cumulativeArcs(loop, true);
    std::vector<Vec2> out;
    for (const auto& t : tabs) out.push_back(ToolpathGenerator::point(loop, cum, (t.lo + t.hi) * 0.5));
    return out;
}

// Walks an open path at each depth, reversing after each so the next depth
// starts where the tool stands.
void cutOpenPath(MoveBuilder& builder, Loop path, const std::vector<double>& depths, double startDepth,
                 const std::optional<RampSettings>& ramp) {
    if (path.empty()) return;
    // Start from whichever end is nearer to the tool.
    if ((path.back() - builder.pos.xy()).lengthSquared() < (path.front() - builder.pos.xy()).lengthSquared())
        std::reverse(path.begin(), path.end());
    double previousZ = -startDepth;
    for (const double depth : depths) {
        const double z = -depth;
        const double length = points::length(path, false);
        if (!ramp) {
            builder.plunge(path.front(), z);
            for (std::size_t i = 1; i < path.size(); ++i) builder.emit(MoveKind::feed, Vec3(path[i], z));
        } else {
            double a = 0;
            // A ramp needs a drop and some length to run along; otherwise the tool goes straight
            // down to z.
            if (previousZ > z + 1e-9 && length > 1e-9) {
                builder.plunge(path.front(), previousZ);
                // Path length needed to lose the height: a drop of 2 at tangent 0.1 takes 20.
                const double rampLength = (previousZ - z) / ramp->tangent;
                const double top = previousZ;
                const double tangent = ramp->tangent;
                for (const Vec3& q : ToolpathGenerator::pathMoves(path, false, 0, rampLength,
                                                                  [&](double s) { return top - s * tangent; }, {}, 0))
                    builder.emit(MoveKind::plunge, q);
                // The ramp may be longer than the path, so its length is turned into a position on
                // the path before the level cut is planned from there.
                a = ToolpathGenerator::arcPosition(rampLength, length, false);
            } else {
                builder.plunge(path.front(), z);
            }
            const auto flat = [z](double) { return z; };
            // Both branches cover the whole path at z, including the sloped stretch, and pick the
            // shorter way. On a path of 100 with the ramp ending at 20, going back first costs 20
            // + 100, against 80 + 100 the other way round.
            if (a <= length * 0.5) {
                // Back to the first point, then the whole path forward.
                Loop back(path.rbegin(), path.rend());
                for (const Vec3& q : ToolpathGenerator::pathMoves(back, false, length - a, a, flat, {}, 0))
                    builder.emit(MoveKind::feed, q);
                for (const Vec3& q : ToolpathGenerator::pathMoves(path, false, 0, length, flat, {}, 0))
                    builder.emit(MoveKind::feed, q);
            } else {
                for (const Vec3& q : ToolpathGenerator::pathMoves(path, false, a, length - a, flat, {}, 0))
                    builder.emit(MoveKind::feed, q);
                Loop back(path.rbegin(), path.rend());
                for (const Vec3& q : ToolpathGenerator::pathMoves(back, false, 0, length, flat, {}, 0))
                    builder.emit(MoveKind::feed, q);
                std::reverse(path.begin(), path.end()); // the walk ended at the first point
            }
        }
        // Puts the end where the tool stands at the front for the next depth. After the second
        // branch above, the two reversals cancel, which is right because that walk ended at the
        // first point.
        std::reverse(path.begin(), path.end());
        previousZ = z;
    }
}

} // namespace

// A keyhole bit or missing closed vectors is an error. A skin that leaves nothing to cut is a
// warning without moves.
void ProfileStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                               std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Units units = input.job().units;
    const std::string unit = units == Units::inches ? "in" : "mm";
    if (spec.tool.type == ToolType::keyhole) throw ToolpathError::invalid(std::string(keyholeMessage));
    if (skinLeavesNothing(spec)) {
        warnings.push_back(skinTooThickWarning(spec, units));
        return;
    }

    // Everything below reads this working copy rather than the spec as entered.
    const ToolpathSpec w = workingSpec(spec);
    const double r = w.tool.diameter * 0.5;
    // Distance of the bit's centre from the drawn line: a 6 mm bit with 0.5 allowance runs 3.5
    // away, and the sign turns that inward for an inside profile.
    const double d = w.parameters.doubleValue(allowance) + r;
    const bool onLine = w.side == ProfileSide::on;
    const double sign = w.side == ProfileSide::inside ? -1.0 : 1.0;
    const auto ramp = ToolpathGenerator::ramp(w);
    const auto skin = finalCutSkin(w);
    const auto relief = onLine ? std::nullopt : CornerRelief::settings(w);
    const bool relieved = relief.has_value();

    // Rough loops go down through all the depths. Final loops are filled only when a skin is kept,
    // and an on-line profile has none.
    std::vector<Loop> rough, finals;
    if (!onLine) {
        if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
        if (!input.open.empty()) warnings.emplace_back(openIgnored);
        finals = input.offsetLoops(sign * d);
        if (finals.empty()) warnings.emplace_back(ToolpathWarnings::toolTooLarge);
        // Without a skin the loops at the finished size are themselves the ones cut in passes.
        if (!skin) {
            rough = std::move(finals);
            finals.clear();
        } else if (!finals.empty()) {
            // The skin is added to the offset: 0.3 on top of 3.5 puts the rough loops at 3.8.
            // Small shapes may have a final loop but no rough one.
            rough = input.offsetLoops(sign * (*skin + d));
        }
        if (relief && (!rough.empty() || !finals.empty())) {
            const auto corners = CornerRelief::corners(input.closedCurves, input.closed, w.side == ProfileSide::inside,
                                                       relief->maxAngle);
            const double margin = std::abs(skin.value_or(0) + d) + 1.0;
            const double cell = DistanceField::cellSize(input.closed, margin, input.fieldResolution);
            const double tolerance = std::max(2 * cell, 0.02);
            std::size_t missed = 0;
            // Each set is relieved with its own distance from the drawn line, as the same corner
            // lies further from the rough loops.
            if (skin) finals = CornerRelief::relieve(finals, corners, *relief, d, r, tolerance, missed);
            rough = CornerRelief::relieve(rough, corners, *relief, skin.value_or(0) + d, r, tolerance, missed);
            if (missed >= 1) warnings.push_back(CornerRelief::missedWarning(*relief));
        }
        // Outside with climb and inside with conventional are reversed; the other two pairings
        // keep the direction of the offset loops. This has to happen before loops are used as
        // keys.
        const bool reverse = (w.side == ProfileSide::outside) == (w.direction == CutDirection::climb);
        if (reverse) {
            for (auto& l : rough) std::reverse(l.begin(), l.end());
            for (auto& l : finals) std::reverse(l.begin(), l.end());
        }
    } else {
        rough = input.closed;
        // Drawn loops can run either way, so they are first brought to positive area and only then
        // reversed for conventional. Fewer than three points enclose no area to judge by.
        for (auto& l : rough)
            if (l.size() >= 3 && points::signedArea(l) < 0) std::reverse(l.begin(), l.end());
        if (w.direction == CutDirection::conventional)
            for (auto& l : rough) std::reverse(l.begin(), l.end());
    }

    FinishPlan plan;
    if (skin && !finals.empty()) {
        plan = FinishPlan(finals, rough, 2 * *skin + 0.5);
        // Final loops without a rough partner join the rough list at its end, so the positions the
        // plan already uses stay valid.
        for (const std::size_t o : plan.orphans) rough.push_back(finals[o]);
        if (!plan.orphans.empty()) warnings.emplace_back(orphansWarning);
        bool tight = false;
        // An uncovered final loop still has full material beside it somewhere, so it will be cut
        // at every depth instead of once.
        for (const auto& g : plan.groups)
            for (const bool c : g.covered) tight = tight || !c;
        if (tight) warnings.emplace_back(tightWarning);
    } else {
        plan.groupOf.assign(rough.size(), std::nullopt);
    }

    const bool insideFirst = w.parameters.boolValue(CutOrder::insideFirstProfile());
    const bool shortest = w.parameters.boolValue(CutOrder::optimiseTravel());

    // Loops are found again by value after reordering; equal loops take their positions in turn.
    std::map<Loop, std::vector<std::size_t>, LoopLess> positions;
    if (!plan.groups.empty())
        for (std::size_t i = 0; i < rough.size(); ++i) positions[rough[i]].push_back(i);

    if (shortest) {
        // The absolute area ignores direction, so reversed loops sort by size as well.
        std::stable_sort(rough.begin(), rough.end(), [](const Loop& a, const Loop& b) {
            return std::abs(points::signedArea(a)) < std::abs(points::signedArea(b));
        });
    } else if (!onLine) {
        rough = CutOrder::inSourceOrder(rough, input.closed);
    }

    const auto depths = passDepths(w);
    std::vector<double> finalDepths;
    // One cut at full depth for final loops: where the rough loops took 2, 4 and 6, these go
    // straight to 6.
    if (!depths.empty()) finalDepths = {w.cutDepth};

    // Warns only when the last slice is a pass of its own and too thick for the bit: cut depth 10,
    // slice 3 and pass depth 2 from the surface give the warning, since 3 exceeds 2 and 7 remains
    // above it.
    if (const auto t = lastLayerSlice(w);
        t && depths.size() >= 2 && *t > w.tool.stepdown + 1e-9 && w.cutDepth - *t > w.startDepth + 1e-9)
        warnings.push_back("The thin last pass (" + units.format(*t) + " " + unit +
                           ") is thicker than the bit's pass depth (" + units.format(w.tool.stepdown) + " " + unit +
                           ").");

    // The last value is the Z of the tab tops: cut depth 10 with tabs 2 thick gives -8.
    const LoopPass pass{ramp, w.startDepth, -(w.cutDepth - w.tabs.thickness)};
    // Half a tab as the bit's centre sees it. The bit cuts its radius into either side, so a 4 mm
    // tab and a 6 mm bit need the centre kept up for 5 either way.
    const double half = (w.tool.diameter + w.tabs.width) * 0.5;
    const std::int64_t asked = std::max<std::int64_t>(w.tabs.countPerShape, 1);
    const bool tabsOn = w.tabs.enabled;

    std::vector<Loop> order;
    const Vec2 p = builder.pos.xy();
    if (insideFirst && shortest) order = CutOrder::insideFirst(rough, p);
    else if (insideFirst) order = CutOrder::holesFirstKeepingOrder(rough);
    else if (shortest) order = ToolpathGenerator::orderNearest(rough, p, true);
    else order = rough;

    bool fewer = false, none = false;
    for (const Loop& loop : order) {
        std::optional<std::size_t> group;
        std::size_t position = 0;
        if (!plan.groups.empty()) {
            auto it = positions.find(loop);
            if (it != positions.end() && !it->second.empty()) {
                // Equal loops share one entry, so each takes the first free position and removes
                // it; otherwise two copies would count towards the same group place.
                position = it->second.front();
                it->second.erase(it->second.begin());
                // A position past the end of the table, or a loop not found at all, leaves the
                // group empty, and the loop is cut on its own below.
                if (position < plan.groupOf.size()) group = plan.groupOf[position];
            }
        }
        if (group) {
            auto& g = plan.groups[*group];
            // The first rough loop of a group fixes the starts and tabs of its final loops, from
            // where the tool stands now. Later rough loops of the group take their tab places from
            // there.
            if (!g.begun) {
                plan.begin(*group, builder.pos.xy(), w.tabs, w.tool.diameter, relieved);
                if (tabsOn)
                    for (const auto& sf : plan.groups[*group].started) {
                        if (sf.tabs.empty()) none = true;
                        else if (static_cast<std::int64_t>(sf.tabs.size()) < asked) fewer = true;
                    }
            }
            const Loop start = startNear(loop, builder.pos.xy(), relieved);
            std::vector<Vec2> centres = plan.centers(position, *group).value_or(std::vector<Vec2>{});
            // With no places from the plan, the loop chooses its own tabs and reports them, so the
            // final pass can leave the same spots standing.
            if (centres.empty() && tabsOn) {
                centres = tabCentres(start, tabIntervals(start, w.tabs, w.tool.diameter));
                plan.addTabs(centres, *group, half, relieved);
            }
            // The loop and its tabs belong together: tab positions are measured from the start
            // point chosen here, so neither may be swapped for an earlier one.
            const auto clear = startClearOfTabs(start, centres, half, relieved);
            pass.cut(builder, clear.loop, clear.tabs, depths);
            auto& grp = plan.groups[*group];
            // The final loops wait until the group's last rough loop is cut, as the single
            // full-depth pass relies on the material beside them being gone.
            if (--grp.remaining == 0) {
                for (const std::size_t m : plan.finalOrder(*group, builder.pos.xy())) {
                    const auto& sf = grp.started[m];
                    // A loop without an entry counts as uncovered and gets the full list of
                    // depths.
                    const bool covered = m < grp.covered.size() && grp.covered[m];
                    pass.cut(builder, sf.loop, sf.tabs, covered ? finalDepths : depths);
                }
            }
        } else {
            const Loop start = startNear(loop, builder.pos.xy(), relieved);
            std::vector<ToolpathGenerator::Tab> tabs;
            if (tabsOn) {
                tabs = tabIntervals(start, w.tabs, w.tool.diameter, relieved);
                if (tabs.empty()) none = true;
                else if (static_cast<std::int64_t>(tabs.size()) < asked) fewer = true;
            }
            pass.cut(builder, start, tabs, depths);
        }
    }

    // Tabs matter only when the cut goes through the material, so a depth of 10 in 12 mm stock
    // gives no tab warnings even if the flags are set.
    if (input.job().thickness - 1e-6 <= w.cutDepth)
        for (auto& text : tabFitWarnings(fewer, none, asked)) warnings.push_back(std::move(text));

    // Ordered from where the loops left the tool, not from the position they were ordered by.
    if (onLine && !input.open.empty()) {
        std::vector<Loop> paths = input.open;
        if (shortest) paths = ToolpathGenerator::orderNearest(paths, builder.pos.xy(), false);
        for (const Loop& path : paths) cutOpenPath(builder, path, depths, w.startDepth, ramp);
    }
}

} // namespace quarn
