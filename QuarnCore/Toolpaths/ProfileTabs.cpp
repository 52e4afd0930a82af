/*
 * Places tabs on a closed loop as arc ranges measured from its first point, and builds the moves
 * that rise over them. Tabs come either from a count, spread evenly, or from chosen centres
 * projected onto the loop; both kinds are moved off relief notches where a free spot exists. A
 * chosen centre may cover the loop's start, so startClearOfTabs turns the loop and shifts the
 * ranges to match. Ranges hold for one starting point only, so applyTabs needs the loop and tabs
 * that belong together.
 */
#include "QuarnCore/Toolpaths/ProfileStrategy.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/CornerRelief.h"

namespace quarn {

namespace {

using Tab = ProfileStrategy::Tab;

// The range a to b may run past either end of the loop, so it is also tried one lap back and one
// lap on. With total 100, a tab at -3 to 5 meets a notch at 96 to 98 once shifted to 97 to 105.
// Ranges that merely touch don't count as overlapping.
bool overlapsAny(double a, double b, const std::vector<Tab>& ranges, double total) {
    for (const Tab& r : ranges)
        for (const double shift : {-total, 0.0, total})
            if (a + shift < r.hi - 1e-9 && b + shift > r.lo + 1e-9) return true;
    return false;
}

// fmod keeps the sign of v, so -3 on a loop of 100 stays -3 and becomes 97 after adding the total.
// A tiny negative value can round up to the total itself, which the last line turns into 0. The
// total must be above zero.
double wrapInto(double v, double total) {
    double w = std::fmod(v, total);
    if (w < 0) w += total;
    return w >= total ? 0 : w;
}

// The centre nearest t (circularly) whose footprint clears every range; none
// when no candidate is valid. `keepClearOfStart` also refuses footprints that
// cross the loop's start.
std::optional<double> centreOffRanges(double t, double half, const std::vector<Tab>& ranges, double total,
                                      bool keepClearOfStart) {
    std::optional<double> best;
    double bestDistance = 0;
    for (const Tab& r : ranges) {
        // The nearest free spot for a blocked tab touches the end of some range, so just those
        // positions are tried. For t = 50, half = 4 and a notch at 48 to 53 they are 57 and 44,
        // and 44 wins at distance 6 against 7.
        for (const double raw : {r.hi + half, r.lo - half}) {
            const double c = wrapInto(raw, total);
            if (keepClearOfStart && (c - half < -1e-9 || c + half > total + 1e-9)) continue;
            if (overlapsAny(c - half, c + half, ranges, total)) continue;
            // Measured the short way round: on a loop of 100, positions 98 and 2 are 4 apart, not
            // 96.
            const double d = std::min(std::abs(c - t), total - std::abs(c - t));
            if (!best || d < bestDistance - 1e-12) {
                best = c;
                bestDistance = d;
            }
        }
    }
    return best;
}

std::vector<Tab> reliefRangesOf(const ProfileStrategy::Loop& loop, bool relieved) {
    std::vector<Tab> out;
    if (!relieved) return out;
    for (const auto& [lo, hi] : CornerRelief::moveRanges(loop)) out.push_back({lo, hi});
    return out;
}

} // namespace

std::vector<Tab> ProfileStrategy::tabIntervals(const Loop& loop, const TabSettings& settings, double toolDiameter,
                                               bool relieved) {
    // Only loops that got tabs pay for finding the notches.
    if (!relieved) return tabIntervals(loop, settings, toolDiameter);
    return tabIntervals(loop, settings, toolDiameter, reliefRangesOf(loop, true));
}

std::vector<Tab> ProfileStrategy::tabIntervals(const Loop& loop, const std::vector<Vec2>& centers, double half,
                                               bool relieved) {
    // With no centres there is nothing to place, so the search for notches is skipped.
    return tabIntervals(loop, centers, half, reliefRangesOf(loop, relieved && !centers.empty()));
}

ProfileStrategy::TabbedLoop ProfileStrategy::startClearOfTabs(const Loop& loop, const std::vector<Vec2>& centers,
                                                              double half, bool relieved) {
    return startClearOfTabs(loop, centers, half, reliefRangesOf(loop, relieved && !centers.empty()));
}

// Each tab needs 1.5 footprints of loop, a footprint being tab width plus bit diameter. With a
// footprint of 12, a loop of 80 holds 4, since 80 > 72, while one of exactly 72 holds 3. A loop
// between 12 and 18 still gets one, and one of 12 or less gets none. A count below 1 is treated as
// 1.
std::int64_t ProfileStrategy::tabsThatFit(double total, const TabSettings& settings, double toolDiameter) {
    const std::int64_t asked = std::max<std::int64_t>(settings.countPerShape, 1);
    const double footprint = settings.width + toolDiameter;
    // Bounded by the loop: more tabs than footprints cannot fit, whatever was asked.
    const double most = footprint > 0 ? std::floor(total / (footprint * 1.5)) : static_cast<double>(asked);
    std::int64_t k = asked;
    if (std::isfinite(most) && most < static_cast<double>(asked)) k = std::max<std::int64_t>(static_cast<std::int64_t>(most), 1);
    for (; k >= 1; --k)
        if (total > static_cast<double>(k) * footprint * 1.5) return k;
    return total > footprint ? 1 : 0;
}

std::vector<Tab> ProfileStrategy::tabIntervals(const Loop& loop, const TabSettings& settings, double toolDiameter) {
    const double total = points::length(loop, true);
    const std::int64_t n = tabsThatFit(total, settings, toolDiameter);
    std::vector<Tab> out;
    if (n <= 0) return out;
    const double half = (settings.width + toolDiameter) * 0.5;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        // Centres sit in the middle of n equal shares: 12.5, 37.5, 62.5 and 87.5 for four tabs on
        // 100. As tabsThatFit makes each share longer than a footprint, no range reaches past
        // either end of the loop.
        const double centre = (static_cast<double>(i) + 0.5) * total / static_cast<double>(n);
        out.push_back({centre - half, centre + half});
    }
    return out;
}

std::vector<Tab> ProfileStrategy::tabIntervals(const Loop& loop, const TabSettings& settings, double toolDiameter,
                                               const std::vector<Tab>& reliefRanges) {
    std::vector<Tab> out = tabIntervals(loop, settings, toolDiameter);
    const double total = points::length(loop, true);
    if (out.empty() || reliefRanges.empty() || total <= 0) return out;
    const double half = (settings.width + toolDiameter) * 0.5;
    for (Tab& tab : out) {
        const double t = (tab.lo + tab.hi) * 0.5;
        if (!overlapsAny(t - half, t + half, reliefRanges, total)) continue;
        // Passing true refuses spots across the loop's start, so the ranges never need splitting
        // here. If no spot is free, the tab stays where it was.
        if (const auto c = centreOffRanges(t, half, reliefRanges, total, true)) tab = {*c - half, *c + half};
    }
    return out;
}

// One centre can give two ranges, so the size of the result is not the number of tabs.
std::vector<Tab> ProfileStrategy::tabIntervals(const Loop& loop, const std::vector<Vec2>& centers, double half,
                                               const std::vector<Tab>& reliefRanges) {
    std::vector<Tab> out;
    if (centers.empty() || loop.empty()) return out;
    const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(loop, true);
    const double total = loop.size() < 2 ? 0.0 : cum.back();
    const std::size_t n = loop.size();
    for (const Vec2 c : centers) {
        double bestD = INFINITY, m = 0;
        // Projects the centre onto each edge, the closing one included, and keeps the arc position
        // of the closest point. On a tie the earlier edge stays.
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = loop[i], b = loop[(i + 1) % n];
            const Vec2 ab = b - a;
            const double len2 = ab.lengthSquared();
            // A repeated point makes an edge of zero length; using its start avoids dividing by
            // zero.
            const double t = len2 <= 0 ? 0.0 : std::clamp((c - a).dot(ab) / len2, 0.0, 1.0);
            const double d = (c - (a + ab * t)).lengthSquared();
            if (d < bestD) {
                bestD = d;
                m = cum[i] + t * std::sqrt(len2);
            }
        }
        // Crossing the start is allowed here, as the code below splits such a tab. Without a free
        // spot the centre keeps its projected place.
        if (!reliefRanges.empty() && total > 0 && overlapsAny(m - half, m + half, reliefRanges, total))
            if (const auto moved = centreOffRanges(m, half, reliefRanges, total, false)) m = *moved;
        const double lo = m - half, hi = m + half;
        // A footprint as long as the loop covers all of it, so one full range replaces pieces that
        // would overlap themselves.
        if (hi - lo >= total) {
            out.push_back({0, total});
        } else if (lo < 0) {
            // With total 100, centre 2 and half 5, the tab runs from -3 to 7 and becomes 97 to 100
            // and 0 to 7.
            out.push_back({lo + total, total});
            out.push_back({0, hi});
        } else if (hi > total) {
            out.push_back({lo, total});
            out.push_back({0, hi - total});
        } else {
            out.push_back({lo, hi});
        }
    }
    return out;
}

ProfileStrategy::TabbedLoop ProfileStrategy::startClearOfTabs(const Loop& loop, const std::vector<Vec2>& centers,
                                                              double half, const std::vector<Tab>& reliefRanges) {
    std::vector<Tab> tabs = tabIntervals(loop, centers, half, reliefRanges);
    if (tabs.empty()) return {loop, {}};
    const double total = points::length(loop, true);

    // e moves from the start to the end of whichever tab covers it until none does. Tabs at 0 to 7
    // and 5 to 12 take it to 7 and then 12. The outer loop repeats because tabs are in no set
    // order, so a later hop may land in one already passed.
    double e = 0;
    // Each change moves e to a strictly larger upper bound, so this ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (const Tab& t : tabs) {
            if (e + 1e-9 >= t.lo && e + 1e-9 < t.hi) {
                e = t.hi;
                changed = true;
            }
        }
    }
    // Either no tab covers the start, or the tabs cover the whole loop and no clear point exists.
    // Both cases keep the loop as it is.
    if (!(e > 1e-9 && e < total - 1e-9)) return {loop, tabs};

    Loop turned = rotated(loop, e);
    const double newTotal = points::length(turned, true);
    for (Tab& t : tabs) {
        // No range straddles e, or the search would have gone on, so each lies wholly before or
        // after it. With e = 12 on a loop of 100, 0 to 7 becomes -12 to -5 and wraps to 88 to 95,
        // while 97 to 100 becomes 85 to 88. The clamps just absorb rounding.
        const Tab shifted{t.lo - e, t.hi - e};
        if (shifted.hi <= 1e-9) {
            t = {std::min(shifted.lo + newTotal, newTotal), std::min(shifted.hi + newTotal, newTotal)};
        } else {
            t = {std::max(shifted.lo, 0.0), std::max(shifted.hi, 0.0)};
        }
    }
    return {std::move(turned), std::move(tabs)};
}

ProfileStrategy::Loop ProfileStrategy::rotated(const Loop& loop, double arc) {
    if (loop.size() < 2) return loop;
    const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(loop, true);
    const std::size_t n = loop.size();
    // Ends as the last vertex at or before the arc position, so the new start lies on the edge
    // from i to i + 1.
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (cum[k] <= arc) i = k;
    const Vec2 p = ToolpathGenerator::point(loop, cum, arc);
    auto restartAt = [&](std::size_t start) {
        Loop out;
        out.reserve(n);
        for (std::size_t k = 0; k < n; ++k) out.push_back(loop[(start + k) % n]);
        return out;
    };
    // Reusing a vertex at either end of the edge avoids a second point in the same place and an
    // edge of almost no length.
    if (p.distance(loop[i]) <= 1e-9) return restartAt(i);
    if (p.distance(loop[(i + 1) % n]) <= 1e-9) return restartAt((i + 1) % n);
    Loop out;
    out.reserve(n + 1);
    out.push_back(p);
    // Runs from vertex i + 1 round to i, so the closing edge leads from i back to p. On a square
    // cut at edge 1 the order is p, 2, 3, 0, 1.
    for (std::size_t k = 1; k <= n; ++k) out.push_back(loop[(i + k) % n]);
    return out;
}

// The depth function returns the same z all the way round, so height changes come from the tabs
// alone.
std::vector<Vec3> ProfileStrategy::applyTabs(const Loop& loop, const std::vector<Tab>& tabs, double z, double tabZ) {
    const double total = points::length(loop, true);
    return ToolpathGenerator::pathMoves(loop, true, 0, total, [z](double) { return z; }, tabs, tabZ);
}

// The two flags are independent, since one job can have shapes with fewer tabs and others with
// none; both messages may be returned.
std::vector<std::string> ProfileStrategy::tabFitWarnings(bool fewer, bool none, std::int64_t asked) {
    std::vector<std::string> out;
    if (fewer) out.push_back(fmt::format("Some shapes are too small for {} tabs, so they get fewer.", asked));
    if (none)
        out.push_back("Some shapes are too small for a tab, so they will come loose. Hold them down with tape or screws.");
    return out;
}

} // namespace quarn
