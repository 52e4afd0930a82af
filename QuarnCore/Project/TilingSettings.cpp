/*
 * Builds, limits, stores and hashes the settings that split a job into tiles and pin those tiles
 * together. Reading keeps numbers as they come, even out of range; only sanitized() limits the pin
 * values, and it returns a changed copy. The pin settings are nested in the tiling as an optional
 * part, and writing, reading and hashing each hand that part on.
 */
#include "QuarnCore/Project/TilingSettings.h"

#include <algorithm>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

RegistrationSettings RegistrationSettings::sanitized() const {
    RegistrationSettings s = *this;
    s.pinDiameter = std::clamp(pinDiameter, pinDiameterMin, pinDiameterMax);
    s.inset = std::clamp(inset, insetMin, insetMax);
    s.holeDepth = std::clamp(holeDepth, holeDepthMin, holeDepthMax);
    // The stored count is overridden here, so a file that asks for 4 pins still reads back as 4
    // but is sanitized to 2.
    s.pinsPerSeam = 2;
    return s;
}

Json RegistrationSettings::toJson() const {
    Json j{{"pinDiameter", json::number(pinDiameter)},
           {"inset", json::number(inset)},
           {"holeDepth", json::number(holeDepth)},
           {"pinsPerSeam", pinsPerSeam}};
    if (pinBitID) j["pinBitID"] = pinBitID->string();
    return j;
}

RegistrationSettings RegistrationSettings::fromJson(const Json& j) {
    json::requireObject(j, "registration");
    RegistrationSettings r;
    // A missing key falls back on the member's own default, so an empty object reads as a default
    // RegistrationSettings.
    r.pinDiameter = json::optionalDouble(j, "pinDiameter").value_or(r.pinDiameter);
    r.inset = json::optionalDouble(j, "inset").value_or(r.inset);
    r.holeDepth = json::optionalDouble(j, "holeDepth").value_or(r.holeDepth);
    r.pinsPerSeam = json::optionalInt(j, "pinsPerSeam").value_or(r.pinsPerSeam);
    r.pinBitID = json::optionalUuid(j, "pinBitID");
    return r;
}

TilingSettings TilingSettings::jobDefault() {
    TilingSettings t;
    // 12 inches computed, not written as 304.8: files carry the computed double.
    t.tileWidth = 12 * 25.4;
    t.tileHeight = 12 * 25.4;
    t.overlap = 12.7;
    return t;
}

Json TilingSettings::toJson() const {
    Json j{{"enabled", enabled},
           {"tileWidth", json::number(tileWidth)},
           {"tileHeight", json::number(tileHeight)},
           {"overlap", json::number(overlap)}};
    // A value left out here must equal the fallback in fromJson: 0 for the offsets, 10 for the
    // margin. Changing one side alone would alter such settings on a round trip.
    if (offsetX != 0) j["offsetX"] = json::number(offsetX);
    if (offsetY != 0) j["offsetY"] = json::number(offsetY);
    if (tileMargin != 10) j["tileMargin"] = json::number(tileMargin);
    if (registration) j["registration"] = registration->toJson();
    return j;
}

TilingSettings TilingSettings::fromJson(const Json& j) {
    json::requireObject(j, "tiling");
    TilingSettings t;
    t.enabled = json::requireBool(j, "enabled");
    t.tileWidth = json::requireDouble(j, "tileWidth");
    t.tileHeight = json::requireDouble(j, "tileHeight");
    t.overlap = json::requireDouble(j, "overlap");
    t.offsetX = json::optionalDouble(j, "offsetX").value_or(0);
    t.offsetY = json::optionalDouble(j, "offsetY").value_or(0);
    t.tileMargin = json::optionalDouble(j, "tileMargin").value_or(10);
    // Without the key the registration stays unset, which is not the same as an object holding the
    // defaults.
    if (const Json* r = json::optional(j, "registration")) t.registration = RegistrationSettings::fromJson(*r);
    return t;
}

} // namespace quarn

// Takes the same fields as the defaulted ==. A new field belongs here too, or settings differing
// only in it would collide.
std::size_t std::hash<quarn::RegistrationSettings>::operator()(const quarn::RegistrationSettings& r) const noexcept {
    return quarn::Hasher()
        .add(r.pinDiameter)
        .add(r.inset)
        .add(r.holeDepth)
        .add(r.pinsPerSeam)
        .add(r.pinBitID)
        .value();
}

std::size_t std::hash<quarn::TilingSettings>::operator()(const quarn::TilingSettings& t) const noexcept {
    return quarn::Hasher()
        .add(t.enabled)
        .add(t.tileWidth)
        .add(t.tileHeight)
        .add(t.overlap)
        .add(t.offsetX)
        .add(t.offsetY)
        .add(t.tileMargin)
        .add(t.registration)
        .value();
}
