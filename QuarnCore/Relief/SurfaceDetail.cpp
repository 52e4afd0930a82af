/*
 * Turns a SurfaceDetail into JSON and back, and hashes it. The enum fields travel as text through
 * name tables shared by both directions, so what toJson writes, fromJson reads back to the same
 * value. Keys missing on reading take defaults, while unknown enum text raises a decoding error.
 * The hash runs through the same fields as the JSON, combining them one by one in a fixed order.
 */
#include "QuarnCore/Relief/SurfaceDetail.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

namespace {

// The position in each table is the enum's numeric value, so a changed order here would change the
// meaning of saved text.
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
    // The index is not checked: e must be one of the values the table covers.
    return std::string(names[static_cast<std::size_t>(e)]);
}

std::size_t mix(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
std::size_t mixDouble(std::size_t seed, double v) {
    // -0.0 equals 0.0, so both are brought to the same bits before hashing.
    if (v == 0) v = 0;
    return mix(seed, std::hash<double>{}(v));
}

} // namespace

Json SurfaceDetail::toJson() const {
    Json ids = Json::array();
    for (const Uuid& p : pathIDs) ids.push_back(json::uuid(p));
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["pathIDs"] = std::move(ids);
    if (groupID) j["groupID"] = json::uuid(*groupID);
    j["carve"] = name(carve, carveNames);
    j["height"] = json::number(height);
    j["lineWidth"] = json::number(lineWidth);
    j["wall"] = name(wall, wallNames);
    j["wallAngle"] = json::number(wallAngle);
    // Left out when none, which fromJson restores as its fallback.
    if (laser != Laser::none) j["laser"] = name(laser, laserNames);
    return j;
}

SurfaceDetail SurfaceDetail::fromJson(const Json& j) {
    json::requireObject(j, "SurfaceDetail");
    SurfaceDetail d;
    // Without a stored id a new random one is made, so reading the same text twice gives two
    // different details.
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
    std::size_t h = std::hash<quarn::Uuid>{}(d.id);
    h = quarn::mix(h, d.pathIDs.size());
    for (const auto& p : d.pathIDs) h = quarn::mix(h, std::hash<quarn::Uuid>{}(p));
    // Presence is mixed in by itself, so a detail without a group still adds a step here.
    h = quarn::mix(h, d.groupID.has_value());
    if (d.groupID) h = quarn::mix(h, std::hash<quarn::Uuid>{}(*d.groupID));
    h = quarn::mix(h, static_cast<std::size_t>(d.carve));
    h = quarn::mixDouble(h, d.height);
    h = quarn::mixDouble(h, d.lineWidth);
    h = quarn::mix(h, static_cast<std::size_t>(d.wall));
    h = quarn::mixDouble(h, d.wallAngle);
    return quarn::mix(h, static_cast<std::size_t>(d.laser));
}
