/*
 * Writes job fields to JSON, reads them back, and maps each kind to its stored id and its label.
 * Saving goes through kindID and loading through kindFromID, which searches the same ids, so the
 * two directions cannot drift apart. Loading demands a name and fills other absent keys with
 * defaults. A new member has to be added to toJson, fromJson and the hash together.
 */
#include "QuarnCore/Arrays/JobField.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

// These ids are stored in the JSON; a changed id would make fields saved with the old one load as
// text.
std::string_view JobField::kindID(Kind kind) {
    switch (kind) {
    case Kind::text: return "text";
    case Kind::list: return "list";
    case Kind::number: return "number";
    case Kind::choice: return "choice";
    case Kind::date: return "date";
    }
    return "text";
}

std::string_view JobField::label(Kind kind) {
    switch (kind) {
    case Kind::text: return "Text";
    case Kind::list: return "List";
    case Kind::number: return "Number";
    case Kind::choice: return "Choice";
    case Kind::date: return "Date";
    }
    return "Text";
}

// Compares exactly, letter case included.
std::optional<JobField::Kind> JobField::kindFromID(std::string_view text) {
    for (Kind k : allKinds)
        if (kindID(k) == text) return k;
    return std::nullopt;
}

nlohmann::json JobField::toJson() const {
    return {{"id", json::uuid(id)},
            {"name", name},
            {"type", std::string(kindID(kind))},
            {"askBeforeRunning", askBeforeRunning},
            {"text", text},
            {"values", values},
            {"chosen", chosen},
            {"start", start},
            {"step", step},
            {"digits", digits},
            {"datePattern", datePattern},
            {"shiftDays", shiftDays},
            {"position", position}};
}

JobField JobField::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "jobFields[]");
    JobField f;
    // A field without an id gets a new random one, so loading the same JSON twice gives two
    // different ids.
    f.id = json::optionalUuid(j, "id").value_or(Uuid::random());
    f.name = json::requireString(j, "name");
    // An unknown kind becomes text; an absent one keeps the member's own default.
    if (auto type = json::optionalString(j, "type")) f.kind = kindFromID(*type).value_or(Kind::text);
    f.askBeforeRunning = json::optionalBool(j, "askBeforeRunning").value_or(false);
    f.text = json::optionalString(j, "text").value_or("");
    f.values = json::optionalString(j, "values").value_or("");
    f.chosen = json::optionalString(j, "chosen").value_or("");
    // With start and step both 1, a number field that lacks these keys counts 1, 2, 3.
    f.start = json::optionalInt(j, "start").value_or(1);
    f.step = json::optionalInt(j, "step").value_or(1);
    f.digits = json::optionalInt(j, "digits").value_or(0);
    f.datePattern = json::optionalString(j, "datePattern").value_or("yyyy-MM-dd");
    f.shiftDays = json::optionalInt(j, "shiftDays").value_or(0);
    // A negative position such as -3 is raised to 0.
    f.position = std::max<std::int64_t>(json::optionalInt(j, "position").value_or(0), 0);
    return f;
}

} // namespace quarn

std::size_t std::hash<quarn::JobField>::operator()(const quarn::JobField& f) const noexcept {
    quarn::Hasher h;
    h.addHashed(f.id).add(f.name).add(static_cast<std::int64_t>(f.kind)).add(f.askBeforeRunning).add(f.text);
    h.add(f.values).add(f.chosen).add(f.start).add(f.step).add(f.digits).add(f.datePattern).add(f.shiftDays);
    h.add(f.position);
    return h.value();
}
