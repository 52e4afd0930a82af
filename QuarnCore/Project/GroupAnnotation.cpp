#include "QuarnCore/Project/GroupAnnotation.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

namespace {
struct IntentRow {
    AssistantIntent intent;
    std::string_view raw;
    std::string_view label;
};
constexpr std::array<IntentRow, 9> intentRows{{
    {AssistantIntent::cutThrough, "cut_through", "Cut through"},
    {AssistantIntent::vcarve, "vcarve", "V-carve"},
    {AssistantIntent::pocket, "pocket", "Pocket"},
    {AssistantIntent::onLine, "on_line", "On the line"},
    {AssistantIntent::texture, "texture", "Texture"},
    {AssistantIntent::reliefRough, "relief_rough", "3D Roughing"},
    {AssistantIntent::reliefFinish, "relief_finish", "3D Finishing"},
    {AssistantIntent::reliefDetail, "relief_detail", "Detail Finishing"},
    {AssistantIntent::none, "none", "None"},
}};
const IntentRow& row(AssistantIntent intent) { return intentRows[static_cast<std::size_t>(intent)]; }

std::size_t mix(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
} // namespace

namespace assistantIntent {
std::string_view rawValue(AssistantIntent intent) { return row(intent).raw; }
std::string_view label(AssistantIntent intent) { return row(intent).label; }
std::optional<AssistantIntent> fromRawValue(std::string_view text) {
    for (const auto& r : intentRows)
        if (r.raw == text) return r.intent;
    return std::nullopt;
}
bool isRelief(AssistantIntent intent) {
    return intent == AssistantIntent::reliefRough || intent == AssistantIntent::reliefFinish ||
           intent == AssistantIntent::reliefDetail;
}
} // namespace assistantIntent

Json GroupAnnotation::toJson() const {
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["label"] = label;
    const bool keepUnknown = intent == AssistantIntent::none && unrecognizedIntent;
    j["intent"] = keepUnknown ? *unrecognizedIntent : std::string(assistantIntent::rawValue(intent));
    j["note"] = note;
    return j;
}

GroupAnnotation GroupAnnotation::fromJson(const Json& j) {
    json::requireObject(j, "GroupAnnotation");
    GroupAnnotation a;
    a.id = json::requireUuid(j, "id");
    a.label = json::requireString(j, "label");
    std::string raw = json::requireString(j, "intent");
    if (auto intent = assistantIntent::fromRawValue(raw)) {
        a.intent = *intent;
    } else {
        // A label from a newer assistant must not make the whole project unreadable.
        a.intent = AssistantIntent::none;
        a.unrecognizedIntent = std::move(raw);
    }
    a.note = json::requireString(j, "note");
    return a;
}

} // namespace quarn

std::size_t std::hash<quarn::GroupAnnotation>::operator()(const quarn::GroupAnnotation& a) const noexcept {
    std::size_t h = std::hash<quarn::Uuid>{}(a.id);
    h = quarn::mix(h, std::hash<std::string>{}(a.label));
    h = quarn::mix(h, std::hash<std::string_view>{}(quarn::assistantIntent::rawValue(a.intent)));
    h = quarn::mix(h, std::hash<std::string>{}(a.note));
    return h;
}

std::size_t std::hash<quarn::ArrayMadeFrom>::operator()(const quarn::ArrayMadeFrom& a) const noexcept {
    return quarn::mix(std::hash<std::int64_t>{}(a.fingerprint), std::hash<std::int64_t>{}(a.copyPaths));
}
