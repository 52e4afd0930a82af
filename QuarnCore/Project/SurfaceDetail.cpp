/*
 * Turns a detail's settings into a height change at a given distance from its edge, and reads,
 * writes, hashes and range-limits those settings. DetailProfile::offset takes the slope's width
 * from bevel() and lets shapesSurface() rule out details with no effect. Neither fromJson nor
 * offset limits the numbers; that happens in sanitized(), which leaves the original as it was.
 */
#include "QuarnCore/Project/SurfaceDetail.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

namespace {

// Indexed by the enumerator's value, so the order must match the enums in the header. The texts
// are also the stored form: after renaming one, readEnum throws on data holding the old text.
constexpr std::array<std::string_view, 3> carveNames{"none", "emboss", "engrave"};
constexpr std::array<std::string_view, 2> wallNames{"straight", "sloped"};
constexpr std::array<std::string_view, 3> laserNames{"none", "line", "fill"};

template <class E, std::size_t N>
E readEnum(const Json& j, const char* key, const std::array<std::string_view, N>& names, E fallback) {
    const auto text = json::optionalString(j, key);
    if (!text) return fallback;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *text) return static_cast<E>(i);
    throw DecodingError::dataCorrupted(key, "The data couldn't be read because \"" + *text +
                                                "\" is not a valid value for \"" + key + "\".");
}

template <class E, std::size_t N>
std::string name(E e, const std::array<std::string_view, N>& names) {
    return std::string(names[static_cast<std::size_t>(e)]);
}

} // namespace

double SurfaceDetail::bevel() const {
    // A wall 2 mm high at 60 degrees is 2 * tan 60 = 3.46 mm wide.
    return wall == Wall::sloped ? std::tan(wallAngle * std::numbers::pi / 180) * height : 0.0;
}

double DetailProfile::offset(double distance, bool open, const SurfaceDetail& detail) {
    if (!detail.shapesSurface()) return 0;
    const double ramp = open ? detail.halfLineWidth() - std::abs(distance) : distance;
    // Negated so that a NaN distance gives 0 too, like a point on or beyond the edge.
    if (!(ramp > 0)) return 0;
    const double bevel = detail.bevel();
    // A NaN bevel (from a NaN angle) also counts as a straight wall.
    const double f = detail.wall == SurfaceDetail::Wall::sloped && bevel > 0 ? std::min(ramp / bevel, 1.0) : 1.0;
    return detail.carve == SurfaceDetail::Carve::emboss ? detail.height * f : -detail.height * f;
}

Json SurfaceDetail::toJson() const {
    Json ids = Json::array();
    for (const Uuid& p : pathIDs) ids.push_back(json::uuid(p));
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["pathIDs"] = std::move(ids);
    if (groupID) j["groupID"] = json::uuid(*groupID);
    // Written even for none, because a missing carve reads back as emboss.
    j["carve"] = name(carve, carveNames);
    j["height"] = json::number(height);
    j["lineWidth"] = json::number(lineWidth);
    j["wall"] = name(wall, wallNames);
    j["wallAngle"] = json::number(wallAngle);
    if (laser != Laser::none) j["laser"] = name(laser, laserNames);
    return j;
}

SurfaceDetail SurfaceDetail::fromJson(const Json& j) {
    json::requireObject(j, "SurfaceDetail");
    SurfaceDetail d;
    d.id = json::optionalUuid(j, "id").value_or(Uuid::random());
    if (const Json* ids = json::optional(j, "pathIDs")) {
        json::requireArray(*ids, "pathIDs");
        d.pathIDs.reserve(ids->size());
        for (const Json& v : *ids) d.pathIDs.push_back(json::asUuid(v, "pathIDs"));
    }
    d.groupID = json::optionalUuid(j, "groupID");
    d.carve = readEnum(j, "carve", carveNames, Carve::emboss);
    d.height = json::optionalDouble(j, "height").value_or(defaultHeight);
    d.lineWidth = json::optionalDouble(j, "lineWidth").value_or(defaultLineWidth);
    d.wall = readEnum(j, "wall", wallNames, Wall::straight);
    d.wallAngle = json::optionalDouble(j, "wallAngle").value_or(defaultWallAngle);
    d.laser = readEnum(j, "laser", laserNames, Laser::none);
    return d;
}

} // namespace quarn

std::size_t std::hash<quarn::SurfaceDetail>::operator()(const quarn::SurfaceDetail& d) const noexcept {
    return quarn::Hasher()
        .addHashed(d.id)
        .add(d.pathIDs)
        .add(d.groupID)
        .add(static_cast<std::int64_t>(d.carve))
        .add(d.height)
        .add(d.lineWidth)
        .add(static_cast<std::int64_t>(d.wall))
        .add(d.wallAngle)
        .add(static_cast<std::int64_t>(d.laser))
        .value();
}

namespace quarn {

SurfaceDetail SurfaceDetail::sanitized() const {
    auto clamp = [](double v, double fallback, double lo, double hi) {
        // std::clamp would let a NaN through, so the fallback goes in first. An infinite height
        // also becomes 0.5, not 20. A height of 0 becomes 0.05, so an embossed detail that had no
        // effect then has one.
        return std::clamp(std::isfinite(v) ? v : fallback, lo, hi);
    };
    SurfaceDetail d = *this;
    d.height = clamp(height, 0.5, minHeight, maxHeight);
    d.lineWidth = clamp(lineWidth, 0.5, minLineWidth, maxLineWidth);
    d.wallAngle = clamp(wallAngle, 45, minWallAngle, maxWallAngle);
    return d;
}

} // namespace quarn
