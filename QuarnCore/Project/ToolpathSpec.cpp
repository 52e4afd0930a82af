/*
 * Writes toolpath specs to JSON, reads them back and hashes them. toJson and fromJson mirror each
 * other key by key; the tool, the tabs and the parameters convert themselves, and sides and
 * directions travel as raw text. A new field has to be added to both directions and to the hash,
 * while the defaulted equality picks it up unaided. If it is read as required, documents saved
 * without it no longer load.
 */
#include "QuarnCore/Project/ToolpathSpec.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/detail/EnumJson.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

using json::Json;

namespace {
// Both tables are indexed by the enum's number, so their order must stay outside, inside, on.
constexpr std::array<std::string_view, 3> sideRaw{"outside", "inside", "on"};
constexpr std::array<std::string_view, 3> sideLabels{"Outside", "Inside", "On"};

} // namespace

std::optional<ProfileSide> ProfileSide::fromRawValue(std::string_view text) {
    return detail::findRawValue<ProfileSide>(text);
}
std::string_view ProfileSide::rawValue() const { return sideRaw[value]; }
std::string_view ProfileSide::label() const { return sideLabels[value]; }

std::optional<CutDirection> CutDirection::fromRawValue(std::string_view text) {
    return detail::findRawValue<CutDirection>(text);
}

Json TabSettings::toJson() const {
    return Json{{"enabled", enabled},
                {"countPerShape", countPerShape},
                {"width", json::number(width)},
                {"thickness", json::number(thickness)}};
}

TabSettings TabSettings::fromJson(const Json& j) {
    json::requireObject(j, "tabs");
    // Filled by position, so this must follow the field order. Width and thickness are both
    // doubles, and swapping them would still compile.
    return {json::requireBool(j, "enabled"), json::requireInt(j, "countPerShape"), json::requireDouble(j, "width"),
            json::requireDouble(j, "thickness")};
}

ParameterValue ToolpathSpec::parameter(const ParameterDescriptor& d) const { return parameters.value(d); }

Json ToolpathSpec::toJson() const {
    Json ids = Json::array();
    for (const Uuid& id : pathIDs) ids.push_back(id.string());
    Json j{{"id", id.string()},
           {"name", name},
           {"kind", kind.rawValue},
           {"tool", tool.toJson()},
           {"pathIDs", std::move(ids)},
           {"startDepth", json::number(startDepth)},
           {"cutDepth", json::number(cutDepth)},
           {"side", side.rawValue()},
           {"direction", direction.rawValue()},
           {"tabs", tabs.toJson()},
           {"peckDepth", json::number(peckDepth)},
           {"vStepover", json::number(vStepover)},
           {"exportEnabled", exportEnabled},
           {"visible", visible},
           {"parameters", parameters.toJson()}};
    // Unset optional fields leave their key out instead of writing null, which keeps "no priority"
    // distinct from a priority of 0.
    if (layerID) j["layerID"] = layerID->string();
    if (priority) j["priority"] = *priority;
    if (fromLayer) j["fromLayer"] = true;
    return j;
}

ToolpathSpec ToolpathSpec::fromJson(const Json& j) {
    json::requireObject(j, "toolpath");
    ToolpathSpec s;
    s.id = json::requireUuid(j, "id");
    s.name = json::requireString(j, "name");
    // Any text is accepted here, so a kind that is not known still loads and is written back
    // unchanged.
    s.kind = ToolpathKind(json::requireString(j, "kind"));
    // The capture looks the key up before nested runs, so a missing "tool" fails outside it, while
    // errors within the tool arise inside it. The tabs below work the same way.
    s.tool = detail::nested("tool", [&v = json::require(j, "tool")] { return Tool::fromJson(v); });
    const Json& ids = json::requireArray(json::require(j, "pathIDs"), "pathIDs");
    s.pathIDs.reserve(ids.size());
    for (const Json& id : ids) s.pathIDs.push_back(json::asUuid(id, "pathIDs"));
    s.startDepth = json::requireDouble(j, "startDepth");
    s.cutDepth = json::requireDouble(j, "cutDepth");
    s.side = detail::requireEnum<ProfileSide>(j, "side");
    s.direction = detail::requireEnum<CutDirection>(j, "direction");
    s.tabs = detail::nested("tabs", [&v = json::require(j, "tabs")] { return TabSettings::fromJson(v); });
    s.peckDepth = json::requireDouble(j, "peckDepth");
    s.vStepover = json::requireDouble(j, "vStepover");
    s.exportEnabled = json::requireBool(j, "exportEnabled");
    s.visible = json::requireBool(j, "visible");
    // Without the key, the parameters stay empty as constructed, and parameter() then answers with
    // the descriptor's defaults.
    if (const Json* p = json::optional(j, "parameters")) s.parameters = ParameterValues::fromJson(*p);
    s.layerID = json::optionalUuid(j, "layerID");
    s.priority = json::optionalInt(j, "priority");
    // Absence means false, matching toJson, which writes the key only when true.
    s.fromLayer = json::optionalBool(j, "fromLayer").value_or(false);
    return s;
}

} // namespace quarn

std::size_t std::hash<quarn::CutKey>::operator()(const quarn::CutKey& k) const noexcept {
    return quarn::Hasher().add(k.priority).add(k.layer).value();
}

std::size_t std::hash<quarn::TabSettings>::operator()(const quarn::TabSettings& t) const noexcept {
    return quarn::Hasher().add(t.enabled).add(t.countPerShape).add(t.width).add(t.thickness).value();
}

// Covers the same fields as the defaulted equality, so equal specs hash alike. Leaving a field out
// would only cause more collisions; adding something equality ignores would break lookups.
std::size_t std::hash<quarn::ToolpathSpec>::operator()(const quarn::ToolpathSpec& s) const noexcept {
    return quarn::Hasher()
        .addHashed(s.id)
        .add(s.name)
        .add(s.kind.rawValue)
        .addHashed(s.tool)
        .add(s.pathIDs)
        .add(s.startDepth)
        .add(s.cutDepth)
        .add(static_cast<int>(s.side.value))
        .add(static_cast<int>(s.direction.value))
        .addHashed(s.tabs)
        .add(s.peckDepth)
        .add(s.vStepover)
        .add(s.exportEnabled)
        .add(s.visible)
        .addHashed(s.parameters)
        .add(s.layerID)
        .add(s.fromLayer)
        .add(s.priority)
        .value();
}
