/*
 * Stores a text block as JSON, reads it back and hashes it. The two JSON methods mirror each
 * other: what toJson writes unconditionally fromJson demands, and what it writes under an if may
 * be missing. A new field needs a place in both, and in the hash, which covers the fields that
 * equality compares.
 */
#include "QuarnCore/Project/TextBlock.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/TextLook.h"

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
    // An empty point list is still written, as [], and reads back as present, so it stays distinct
    // from no list.
    if (curvePoints) j["curvePoints"] = pointsJson(*curvePoints);
    // Written for straight text as well, since fromJson requires the key.
    j["curveClosed"] = curveClosed;
    if (curvePosition) j["curvePosition"] = *curvePosition;
    j["reverse"] = reverse;
    j["letterSpacing"] = json::number(letterSpacing);
    // Tests for presence, not content: displayText() prefers even an empty rendered text to the
    // typed one, so an empty one must survive saving.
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
    quarn::Hasher h;
    h.addHashed(t.id);
    // addTextLook feeds the shared fields into h and returns that same hasher, so the chain goes
    // on with the remaining fields.
    return quarn::addTextLook(h, t)
        .add(t.origin.x)
        .add(t.origin.y)
        .add(t.curveID)
        .add(t.curvePoints)
        .add(t.curveClosed)
        .add(t.curvePosition)
        .add(t.reverse)
        .add(t.letterSpacing)
        .add(t.renderedText)
        .value();
}
