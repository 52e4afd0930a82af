/*
 * Measures how far a job's lines reach and decides whether it may start, needs a warning or is
 * blocked. check() derives the travel from the controller's settings, has JobExtents read the
 * lines from the known head position, and turns each axis extreme beyond its range into an
 * overrun. The job's X and Y span is then weighed against a work area, which works even when the
 * position is unknown. Overruns shape the verdict only while soft limits are on; otherwise they
 * reach just the log line, which the helpers at the top put together.
 */
#include "QuarnCore/JobRun/TravelCheck.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/JobRun/TravelCheckText.h"
#include "QuarnCore/Machine/GrblSettings.h"

namespace quarn {

namespace {

std::string oneDecimal(double v) { return TravelCheckText::number(v); }
std::string timeText(double seconds) { return TravelCheckText::minutes(seconds); }

// Lines are stored from 0 and shown from 1. The trailing clause marks an overrun that holds under
// only one of the two ranges the travel allows.
std::string overrunText(const TravelOverrun& o) {
    std::string s = std::string(TravelAxes::letter(o.axis)) + " goes " + oneDecimal(o.distance) + " mm past travel" +
                    (o.high ? " (high end)" : " (low end)") + " at line " + std::to_string(o.line + 1) + " (~" +
                    timeText(o.seconds) + ")";
    if (!o.sure) s += ", if the firmware counts that way";
    return s;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Parts follow a fixed order: verdict, job extents, travel, stored-position moves, overruns that
// didn't count, then OK. The verdict parts bring their own "; " at the end, so the extents can
// follow directly, with or without them.
std::string logLine(const JobExtents& extents, const std::optional<MachineTravel>& travel, bool positioned,
                    const TravelVerdict& verdict, const std::vector<TravelOverrun>& noted) {
    std::string s = "preflight: ";
    if (const auto* b = std::get_if<TravelVerdict::Blocked>(&verdict.value)) {
        std::vector<std::string> parts;
        for (const auto& o : b->overruns) parts.push_back(overrunText(o));
        s += "blocked: " + join(parts, "; ") + "; ";
    } else if (const auto* w = std::get_if<TravelVerdict::Warning>(&verdict.value)) {
        std::vector<std::string> parts;
        for (const auto& o : w->overruns) parts.push_back(overrunText(o));
        if (w->oversize) {
            std::string o = "job " + oneDecimal(w->oversize->x) + " \u00D7 " + oneDecimal(w->oversize->y) +
                            " mm is bigger than " + (w->storedArea ? "the controller's travel" : "the work area");
            // This is the area the job was judged by. The stored or reported size follows in
            // brackets only when check() found that the two differ.
            if (w->workArea) o += " " + oneDecimal(w->workArea->x) + " \u00D7 " + oneDecimal(w->workArea->y) + " mm";
            if (w->reportedArea)
                o += " (the controller reports " + oneDecimal(w->reportedArea->x) + " \u00D7 " +
                     oneDecimal(w->reportedArea->y) + " mm)";
            if (w->storedArea)
                o += " (the stored work area is " + oneDecimal(w->storedArea->x) + " \u00D7 " +
                     oneDecimal(w->storedArea->y) + " mm)";
            parts.push_back(o);
        }
        s += "warning: " + join(parts, "; ") + "; ";
    }
    std::vector<std::string> axes;
    for (TravelAxis a : TravelAxes::allCases) {
        const auto i = static_cast<std::size_t>(a);
        // An axis needs both extremes to be listed. When none has them, the text says the job
        // doesn't move.
        if (extents.low[i] && extents.high[i]) {
            axes.push_back(std::string(TravelAxes::letter(a)) + " " + oneDecimal(extents.low[i]->value) + "\u2026" +
                           oneDecimal(extents.high[i]->value));
        }
    }
    s += "job " + (axes.empty() ? std::string("doesn't move") : join(axes, ", "));
    s += positioned ? " in machine coords" : " in work coords (head position unknown)";
    if (travel) {
        std::vector<std::string> known;
        for (TravelAxis a : TravelAxes::allCases) {
            const auto& axis = travel->axes[static_cast<std::size_t>(a)];
            if (!axis) continue;
            std::string t = std::string(TravelAxes::letter(a)) + " " + axis->range.text();
            if (axis->other) t += " (or " + axis->other->text() + ")";
            known.push_back(t);
        }
        s += "; travel " + join(known, ", ") + " (soft limits " + (travel->softLimits ? "on" : "off") + ", homing " +
             (travel->homing ? "on" : "off") + ")";
    } else {
        s += "; travel unknown";
    }
    // Only the first such line is named, even when there are several.
    if (!extents.storedPositionLines.empty()) {
        s += "; G28/G30 at line " + std::to_string(extents.storedPositionLines.front() + 1) + " not checked";
    }
    if (!noted.empty()) {
        std::vector<std::string> parts;
        for (const auto& o : noted) parts.push_back(overrunText(o));
        s += "; not asked (soft limits off): " + join(parts, "; ");
    }
    if (std::holds_alternative<TravelVerdict::Ok>(verdict.value)) s += "; OK";
    return s;
}

} // namespace

namespace TravelCheck {

// Missing inputs narrow the check instead of failing it: without settings there is no travel to
// compare with, and without both position and offset there are no overruns, only the size
// comparison.
TravelReport check(const std::vector<std::string>& lines, std::optional<Vec3> machinePosition,
                   std::optional<Vec3> workOffset, const std::optional<GrblSettings>& settings,
                   std::optional<bool> homingSetsOrigin, std::optional<Vec2> workArea, double rapidRate,
                   double timeFactor) {
    const bool positioned = machinePosition && workOffset;
    std::vector<Vec3> evidence;
    if (positioned) evidence = {*machinePosition, *workOffset};
    std::optional<MachineTravel> travel;
    if (settings) travel = MachineTravel::from(*settings, evidence, homingSetsOrigin);
    // Overruns need real machine coordinates, so both position and offset must be known, and the
    // controller must have soft limits or homing on. With neither on, the travel is still reported
    // but not compared.
    const bool enforced = travel && positioned && (travel->softLimits || travel->homing);

    // With only one of the two values known, the extents still have the right span but no reliable
    // place in the machine. Given just the offset, the head is taken to stand at the work origin.
    Vec3 start, offset;
    if (positioned) {
        start = *machinePosition;
        offset = *workOffset;
    } else if (machinePosition) {
        start = *machinePosition;
    } else if (workOffset) {
        start = *workOffset;
        offset = *workOffset;
    }
    // Left empty unless enforced. Otherwise it holds one entry per axis in axis order, with an
    // empty entry for an axis whose travel isn't known, so that the indexes still match.
    std::vector<std::optional<TravelRange>> ranges;
    if (enforced) {
        for (const auto& axis : travel->axes) ranges.push_back(axis ? std::optional(axis->range) : std::nullopt);
    }
    TravelReport report;
    // The stored offsets only mean something beside the reported offset they make up.
    const WorkOffsets stored = settings && positioned ? WorkOffsets::from(*settings) : WorkOffsets{};
    report.extents = JobExtents::read(lines, start, offset, rapidRate, ranges, Units::millimeters, stored);
    report.travel = travel;
    const JobExtents& ex = report.extents;
    // A zero, negative, infinite or NaN factor counts as 1. A factor of 1.2 turns 100 s into 120
    // s.
    const double factor = (timeFactor > 0 && std::isfinite(timeFactor)) ? timeFactor : 1.0;

    std::vector<TravelOverrun> overruns;
    if (enforced) {
        for (TravelAxis a : TravelAxes::allCases) {
            const auto i = static_cast<std::size_t>(a);
            const auto& axis = travel->axes[i];
            if (!axis) continue;
            const TravelRange range = axis->range;
            const auto& other = axis->other;
            // Distance beyond the other range, 0 inside it. It dereferences other, so callers test
            // !other first.
            auto outside = [&](double v) { return std::max({other->low - v, v - other->high, 0.0}); };
            // The lowest and highest the axis stands at any target, moved or not.
            auto lower = [](const auto& a, const auto& b) { return !b || (a && a->value <= b->value) ? a : b; };
            // With one side absent the other is taken, and on a tie the first argument wins, so a
            // moved extreme goes before a held one. Both lambdas return copies, which the
            // references lo and hi keep alive.
            auto higher = [](const auto& a, const auto& b) { return !b || (a && a->value >= b->value) ? a : b; };
            const auto& lo = lower(ex.low[i], ex.heldLow[i]);
            const auto& hi = higher(ex.high[i], ex.heldHigh[i]);
            bool lowMade = false, highMade = false;
            if (lo && range.low - lo->value > JobExtents::pastTolerance) {
                const auto& at = ex.firstBelow[i] ? *ex.firstBelow[i] : *lo;
                // The distance comes from the extreme, the line and time from the first place
                // beyond the range. With a low end of -300 and a lowest value of -302.5, the
                // overrun is 2.5 mm, reported where the job first crossed.
                overruns.push_back({a, false, range.low - lo->value, at.line, at.seconds * factor,
                                    !other || outside(lo->value) > JobExtents::pastTolerance});
                lowMade = true;
            }
            if (hi && hi->value - range.high > JobExtents::pastTolerance) {
                const auto& at = ex.firstAbove[i] ? *ex.firstAbove[i] : *hi;
                // Sure only if the other range, when there is one, is left as well. With ranges
                // -300 to 0 and 0 to 300, a highest value of 5 is past the first but inside the
                // second, so it isn't sure.
                overruns.push_back({a, true, hi->value - range.high, at.line, at.seconds * factor,
                                    !other || outside(hi->value) > JobExtents::pastTolerance});
                highMade = true;
            }
            // The other range is tried only on a side that has no overrun yet, so an axis gets at
            // most one per side. With the same two ranges, a lowest value of -5 fits the first but
            // is 5 mm below the second. The line is that of the extreme, because first crossings
            // were sought for the main range only.
            if (other) {
                if (lo && !lowMade && other->low - lo->value > JobExtents::pastTolerance) {
                    overruns.push_back({a, false, other->low - lo->value, lo->line, lo->seconds * factor, false});
                }
                if (hi && !highMade && hi->value - other->high > JobExtents::pastTolerance) {
                    overruns.push_back({a, true, hi->value - other->high, hi->line, hi->seconds * factor, false});
                }
            }
            // The list also holds the axes handled before, hence the filter. An overrun on a side
            // exists only if that side had an extreme, so the dereference always finds a value.
            for (auto& o : overruns) {
                if (o.axis != a) continue;
                const auto& extreme = *(o.high ? hi : lo);
                o.standing = extreme.standing;
                o.position = extreme.value;
                if (extreme.fixed) o.machineLine = extreme.line;
            }
        }
        // Puts overruns in the order the job meets them; the stable sort keeps axis order for
        // those on the same line.
        std::stable_sort(overruns.begin(), overruns.end(),
                         [](const TravelOverrun& x, const TravelOverrun& y) { return x.line < y.line; });
    }

    // Needs both X and Y. It doesn't depend on the position, so it is available when overruns
    // can't be judged.
    std::optional<Vec2> reported;
    if (travel && travel->axes[0] && travel->axes[1])
        reported = Vec2{travel->axes[0]->range.high - travel->axes[0]->range.low,
                        travel->axes[1]->range.high - travel->axes[1]->range.low};
    const bool differs = workArea && reported && (std::abs(reported->x - workArea->x) > oversizeTolerance ||
                                                  std::abs(reported->y - workArea->y) > oversizeTolerance);
    const double w = ex.span(TravelAxis::x), d = ex.span(TravelAxis::y);
    // X is compared with X and Y with Y, without trying the job turned. An area with a zero or
    // negative side is never exceeded.
    auto exceeds = [w, d](const std::optional<Vec2>& a) {
        return a && a->x > 0 && a->y > 0 && (w > a->x + oversizeTolerance || d > a->y + oversizeTolerance);
    };
    // The controller's travel is what the machine reaches: a job bigger than
    // it never fits, whatever size is stored. Otherwise the stored size
    // decides, as it does for every other check, and the controller's is
    // named beside it when the two disagree.
    std::optional<Vec2> area = workArea ? workArea : reported;
    std::optional<Vec2> reportedAside, storedAside;
    // With 600 × 600 stored and 400 × 400 reported, a 500 × 300 job is judged by the reported
    // size. With 300 × 300 stored and 400 × 400 reported, a 350 × 200 job fits the reported size,
    // so the stored one decides and the reported one is named beside it.
    if (differs && exceeds(reported)) {
        area = reported;
        storedAside = workArea;
    } else if (differs) {
        reportedAside = reported;
    }
    std::optional<Vec2> oversize;
    if (exceeds(area)) oversize = Vec2{w, d};
    const bool softKnown = travel && travel->softLimits;
    std::vector<TravelOverrun> considered = softKnown ? overruns : std::vector<TravelOverrun>{};
    std::vector<TravelOverrun> sure;
    for (const auto& o : considered)
        if (o.sure) sure.push_back(o);
    // One sure overrun is enough to block. The verdict then carries the sure ones alone, leaving
    // out unsure overruns and any oversize.
    if (!sure.empty()) {
        report.verdict.value = TravelVerdict::Blocked{sure};
    } else if (considered.empty() && !oversize) {
        report.verdict.value = TravelVerdict::Ok{};
    } else {
        // Reached with unsure overruns, an oversize or both. The second size is passed on only
        // with an oversize, since it explains nothing otherwise.
        report.verdict.value = TravelVerdict::Warning{considered, oversize, area,
                                                      oversize ? reportedAside : std::nullopt,
                                                      oversize ? storedAside : std::nullopt};
    }
    // Overruns exist only when soft limits or homing is on, so this list fills only with homing on
    // and soft limits off.
    const std::vector<TravelOverrun> noted = softKnown ? std::vector<TravelOverrun>{} : overruns;
    report.logLine = logLine(ex, travel, positioned, report.verdict, noted);
    return report;
}

} // namespace TravelCheck

} // namespace quarn
