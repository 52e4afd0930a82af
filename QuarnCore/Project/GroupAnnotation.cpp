/*
 * Stores the assistant's notes on groups as JSON and translates machining intents to and from
 * text. One table holds the stored text and the display label of each intent, and the lookups in
 * both directions go through it. An intent text that is not in the table survives a read and a
 * write unchanged, carried beside the intent `none`.
 */
#include "QuarnCore/Project/GroupAnnotation.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

namespace {
struct IntentRow {
    AssistantIntent intent;
    std::string_view raw;
    std::string_view label;
};
// Rows must stand in enum order, because row() uses the enum value as the index: vcarve is 1 and
// has to be the second row. The raw texts are the stored form; the labels are for display only.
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
    // An unknown text "engrave" is written back as "engrave" while the intent is `none`; once the
    // intent is set to pocket, "pocket" is written instead.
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

// unrecognizedIntent is left out although == compares it. Annotations that differ only there share
// a hash, which a hash permits, and == still tells them apart.
std::size_t std::hash<quarn::GroupAnnotation>::operator()(const quarn::GroupAnnotation& a) const noexcept {
    return quarn::Hasher()
        .addHashed(a.id)
        .add(a.label)
        .add(quarn::assistantIntent::rawValue(a.intent))
        .add(a.note)
        .value();
}

std::size_t std::hash<quarn::ArrayMadeFrom>::operator()(const quarn::ArrayMadeFrom& a) const noexcept {
    return quarn::Hasher().add(a.fingerprint).add(a.copyPaths).value();
}
