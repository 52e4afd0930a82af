#include "QuarnCore/Project/TextBlock.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

namespace {
Json pointsJson(const std::vector<Vec2>& pts) {
    Json a = Json::array();
    for (Vec2 p : pts) a.push_back(p.toJson());
    return a;
}
} // namespace

Json TextBlock::toJson() const {
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["text"] = text;
    j["family"] = family;
    j["bold"] = bold;
    j["italic"] = italic;
    j["capHeight"] = json::number(capHeight);
    j["alignment"] = alignment;
    j["origin"] = origin.toJson();
    if (curveID) j["curveID"] = json::uuid(*curveID);
    if (curvePoints) j["curvePoints"] = pointsJson(*curvePoints);
    j["curveClosed"] = curveClosed;
    if (curvePosition) j["curvePosition"] = *curvePosition;
    j["reverse"] = reverse;
    j["letterSpacing"] = json::number(letterSpacing);
    if (renderedText) j["renderedText"] = *renderedText;
    return j;
}

TextBlock TextBlock::fromJson(const Json& j) {
    json::requireObject(j, "TextBlock");
    TextBlock t;
    t.id = json::requireUuid(j, "id");
    t.text = json::requireString(j, "text");
    t.family = json::requireString(j, "family");
    t.bold = json::requireBool(j, "bold");
    t.italic = json::requireBool(j, "italic");
    t.capHeight = json::requireDouble(j, "capHeight");
    t.alignment = json::requireString(j, "alignment");
    t.origin = Vec2::fromJson(json::require(j, "origin"));
    t.curveID = json::optionalUuid(j, "curveID");
    if (const Json* pts = json::optional(j, "curvePoints")) {
        json::requireArray(*pts, "curvePoints");
        std::vector<Vec2> list;
        list.reserve(pts->size());
        for (const Json& p : *pts) list.push_back(Vec2::fromJson(p));
        t.curvePoints = std::move(list);
    }
    t.curveClosed = json::requireBool(j, "curveClosed");
    t.curvePosition = json::optionalString(j, "curvePosition");
    t.reverse = json::requireBool(j, "reverse");
    t.letterSpacing = json::requireDouble(j, "letterSpacing");
    t.renderedText = json::optionalString(j, "renderedText");
    return t;
}

} // namespace quarn

std::size_t std::hash<quarn::TextBlock>::operator()(const quarn::TextBlock& t) const noexcept {
    using quarn::detail::hashCombine;
    auto mix = [](std::size_t seed, std::size_t h) {
        return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    auto optional = [&](std::size_t h, bool present, auto&& value) {
        h = mix(h, present);
        return present ? mix(h, value()) : h;
    };
    std::hash<std::string> str;
    std::hash<quarn::Uuid> uuid;
    std::size_t h = uuid(t.id);
    h = mix(h, str(t.text));
    h = mix(h, str(t.family));
    h = mix(h, t.bold);
    h = mix(h, t.italic);
    h = hashCombine(h, t.capHeight);
    h = mix(h, str(t.alignment));
    h = hashCombine(hashCombine(h, t.origin.x), t.origin.y);
    h = optional(h, t.curveID.has_value(), [&] { return uuid(*t.curveID); });
    h = optional(h, t.curvePoints.has_value(), [&] {
        std::size_t p = t.curvePoints->size();
        for (quarn::Vec2 v : *t.curvePoints) p = hashCombine(hashCombine(p, v.x), v.y);
        return p;
    });
    h = mix(h, t.curveClosed);
    h = optional(h, t.curvePosition.has_value(), [&] { return str(*t.curvePosition); });
    h = mix(h, t.reverse);
    h = hashCombine(h, t.letterSpacing);
    h = optional(h, t.renderedText.has_value(), [&] { return str(*t.renderedText); });
    return h;
}
