#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

namespace quarn {

struct MoveBuilder;

// The geometry and tracing of laser cuts: leads, burn intervals, the through
// path with overcut, and the moves of ramped, perforated and dotted burns.
namespace LaserCutStyle {

using Points = std::vector<Vec2>;

// A closed range of positions along a path (arc length from its first point).
using Interval = ToolpathGenerator::Tab;

struct Through {
    double pierce = 0;     // ms dwell where each stretch starts
    double rampLength = 0; // mm
    double rampStart = 0;  // share of the pass power at the ends
    double level = 0;      // pass power
};

struct ThroughPath {
    Points points;
    std::vector<Interval> on;
    std::vector<Interval> stretches;
};

struct Leads {
    std::optional<Vec2> in;
    std::optional<Vec2> out;
};

inline constexpr double minLead = 0.2;
inline constexpr double eps = 1e-9;

std::vector<Interval> subtract(std::vector<Interval> from, const std::vector<Interval>& gaps);
std::vector<Interval> burnIntervals(double total, bool perforate, double cut, double skip,
                                    const std::vector<Interval>& tabs);
Leads leads(const Points& loop, double leadIn, double leadOut, double angleDegrees, bool scrapOutside,
            std::vector<std::string>& warnings);
ThroughPath throughPath(const Points& loop, std::optional<Vec2> leadIn, std::optional<Vec2> leadOut, double overcut,
                        const std::vector<Interval>& burns, const std::vector<Interval>& tabs, bool perforate);
void traceThrough(MoveBuilder& builder, const Points& polyline, const std::vector<Interval>& on,
                  const std::vector<Interval>& stretches, const Through& through, double z);
void tracePowered(MoveBuilder& builder, const Points& polyline, bool closed, const std::vector<Interval>& on,
                  double z);
void traceDots(MoveBuilder& builder, const Points& polyline, bool closed, double spacing, double dwell,
               std::optional<float> power, double z);
Points rotated(const Points& loop, double toArc);

} // namespace LaserCutStyle

} // namespace quarn
