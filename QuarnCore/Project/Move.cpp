/*
 * Times a move by its kind and carries moves to and from JSON. Writing leaves out absent options;
 * reading checks the kind and the float range before any narrowing cast, so a number out of range
 * raises a DecodingError instead of turning into another value. The hash takes in the same five
 * fields that equality compares.
 */
#include "QuarnCore/Project/Move.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/Tool.h"

namespace quarn {

using json::Json;

namespace {

// The shortest decimal that reads back as the same float, so 0.3f is written as
// 0.3 rather than 0.30000001192092896.
Json floatNumber(float v) {
    if (!std::isfinite(v)) return json::number(v); // throws
    char buffer[32];
    // The shortest form of a finite float fits well within 32 characters, so the error code is not
    // looked at.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    double d = 0;
    std::from_chars(buffer, end, d);
    return json::number(d);
}

std::optional<float> optionalFloat(const Json& j, const char* key) {
    const auto d = json::optionalDouble(j, key);
    if (!d) return std::nullopt;
    // Past the float range the conversion is undefined; refuse instead.
    if (std::abs(*d) > static_cast<double>(std::numeric_limits<float>::max()))
        throw DecodingError::typeMismatch(key, "a number in single-precision range");
    return static_cast<float>(*d);
}

} // namespace

std::optional<MoveKind> moveKindFromRawValue(std::uint8_t raw) {
    if (raw > 2) return std::nullopt;
    return static_cast<MoveKind>(raw);
}

double Move::rate(const Tool& tool, double rapidRate) const {
    switch (kind) {
    case MoveKind::rapid: return rapidRate;
    case MoveKind::plunge: return tool.plungeRate;
    case MoveKind::feed: break;
    }
    // Only a feed gets here: scale 0.5 on a feed rate of 1200 gives 600, and no scale gives the
    // full 1200.
    return static_cast<double>(feedScale.value_or(1.0f)) * tool.feedRate;
}

Json Move::toJson() const {
    Json j{{"kind", static_cast<int>(kind)}, {"to", to.toJson()}};
    if (power) j["power"] = floatNumber(*power);
    if (feedScale) j["feedScale"] = floatNumber(*feedScale);
    if (dwell) j["dwell"] = json::number(*dwell);
    return j;
}

Move Move::fromJson(const Json& j) {
    json::requireObject(j, "move");
    Move m;
    const std::int64_t raw = json::requireInt(j, "kind");
    // The range is checked on the wide integer, since 256 cast to eight bits would wrap to 0 and
    // read as a rapid.
    const auto kind = raw >= 0 && raw <= 255 ? moveKindFromRawValue(static_cast<std::uint8_t>(raw)) : std::nullopt;
    if (!kind) throw DecodingError::dataCorrupted("kind", "The data couldn't be read because the move kind is unknown.");
    m.kind = *kind;
    try {
        m.to = Vec3::fromJson(json::require(j, "to"));
    } catch (const DecodingError& e) {
        // The inner path is relative to the point, so it is prefixed: x becomes to.x.
        throw DecodingError(e.kind(), "to." + e.path(), e.description());
    }
    m.power = optionalFloat(j, "power");
    m.feedScale = optionalFloat(j, "feedScale");
    m.dwell = json::optionalDouble(j, "dwell");
    return m;
}

} // namespace quarn

std::size_t std::hash<quarn::Move>::operator()(const quarn::Move& m) const noexcept {
    return quarn::Hasher()
        .add(static_cast<int>(m.kind))
        .addHashed(m.to)
        .add(m.power)
        .add(m.feedScale)
        .add(m.dwell)
        .value();
}
