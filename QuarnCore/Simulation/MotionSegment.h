#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Geometry/ArcPlane.h"

namespace quarn {

// One piece of timed motion read back from G-code: a straight move, an arc
// (possibly a helix) in one of the three planes, or a dwell in place.
struct MotionSegment {
    enum class Kind : std::uint8_t { rapid = 0, cut = 1, dwell = 2 };

    Kind kind = Kind::rapid;
    Vec3 start;                 // mm
    Vec3 end;                   // mm; equal to start for a dwell
    std::optional<Vec3> center; // mm; arcs only
    ArcPlane plane = ArcPlane::xy;
    bool clockwise = false;     // G2
    double feed = 0;            // mm/min used for the timing; 0 for a dwell and for a move
                                // made before any feed rate, which takes no time
    double power = 0;           // fraction 0…1 of the program's full power
    double seconds = 0;
    std::int64_t line = 0;      // zero-based index of the text line

    bool operator==(const MotionSegment&) const = default;

    // Signed turn in radians, measured from the plane's first axis towards its
    // second: negative for clockwise, ±2π for an arc that ends where it starts;
    // 0 without a centre.
    double sweep() const;
    // mm; a helix length for arcs.
    double length() const;
    // The fraction is clamped to 0…1. An arc whose end is off its circle
    // becomes a short spiral, so fraction 1 is always the end.
    Vec3 point(double at) const;
    // Points along the segment without its start, the last being `end`; arcs
    // are cut into chords within the tolerance (mm, at least 1e-4).
    std::vector<Vec3> polyline(double tolerance) const;
};

} // namespace quarn

template <> struct std::hash<quarn::MotionSegment> {
    std::size_t operator()(const quarn::MotionSegment& s) const noexcept;
};
