#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// The plane an arc turns in. G-code names the in-plane axes in the order
// (X, Y) for G17, (Z, X) for G18 and (Y, Z) for G19.
enum class ArcPlane : std::uint8_t { xy = 0, zx = 1, yz = 2 };

constexpr std::string_view rawValue(ArcPlane p) {
    switch (p) {
    case ArcPlane::xy: return "xy";
    case ArcPlane::zx: return "zx";
    case ArcPlane::yz: return "yz";
    }
    return "xy";
}

// Any text but the three raw values gives none.
constexpr std::optional<ArcPlane> arcPlaneFromRaw(std::string_view raw) {
    if (raw == "xy") return ArcPlane::xy;
    if (raw == "zx") return ArcPlane::zx;
    if (raw == "yz") return ArcPlane::yz;
    return std::nullopt;
}

// The plane-select word.
constexpr std::string_view word(ArcPlane p) {
    switch (p) {
    case ArcPlane::xy: return "G17";
    case ArcPlane::zx: return "G18";
    case ArcPlane::yz: return "G19";
    }
    return "G17";
}

// A point split into the plane's in-plane coordinates (u, v) and its normal w.
struct PlanePoint {
    double u, v, w;
};

constexpr PlanePoint toPlane(const Vec3& p, ArcPlane plane) {
    switch (plane) {
    case ArcPlane::zx: return {p.z, p.x, p.y};
    case ArcPlane::yz: return {p.y, p.z, p.x};
    case ArcPlane::xy: break;
    }
    return {p.x, p.y, p.z};
}

constexpr Vec3 fromPlane(const PlanePoint& p, ArcPlane plane) {
    switch (plane) {
    case ArcPlane::zx: return {p.v, p.w, p.u};
    case ArcPlane::yz: return {p.w, p.u, p.v};
    case ArcPlane::xy: break;
    }
    return {p.u, p.v, p.w};
}

} // namespace quarn
