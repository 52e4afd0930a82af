/*
 * Converts a job's named fields to and from JSON, supplies the words for the field kinds, hashes a
 * field, and works out at which position a number field shows a given number. The stored kind
 * words come from one function, and the reader searches that same function's results, so writing
 * and reading cannot drift apart. Reading demands a name and fills in or limits the other values.
 */
#include "QuarnCore/Project/JobField.h"

#include <algorithm>
#include <climits>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Numbers.h"

namespace quarn {

// These words are stored in files. After a change to one, fields saved under the old word would
// read as text fields.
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

// Compares exactly, case included. A kind left out of allKinds could be written but not read back.
std::optional<JobField::Kind> JobField::kindFromID(std::string_view text) {
    for (Kind k : allKinds)
        if (kindID(k) == text) return k;
    return std::nullopt;
}

// With start 10 and step 5, number 25 gives d = 15 and position 3, while 12 leaves a remainder of
// 2 and has no position.
std::optional<std::int64_t> JobField::positionFor(std::int64_t number) const {
    // A zero step repeats the start value forever, so position 0 answers for it. Returning here
    // also keeps the divisions below from dividing by zero.
    if (step == 0) return number == start ? std::optional<std::int64_t>(0) : std::nullopt;
    // Worked in 128 bits: the difference of two 64-bit numbers, or the position
    // it gives, may not fit 64 bits, and such a number is refused.
    const __int128 d = static_cast<__int128>(number) - start;
    if (d % step != 0) return std::nullopt;
    const __int128 p = d / step;
    // Negative means the number lies before the start: start 10, step 5, number 5 gives -1. With
    // step -5 the same number gives 1.
    if (p < 0 || p > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(p);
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
    // A record without an id gets a new random one, so reading it twice yields two unequal fields.
    f.id = json::optionalUuid(j, "id").value_or(Uuid::random());
    f.name = json::requireString(j, "name");
    if (auto type = json::optionalString(j, "type")) f.kind = kindFromID(*type).value_or(Kind::text);
    f.askBeforeRunning = json::optionalBool(j, "askBeforeRunning").value_or(false);
    f.text = json::optionalString(j, "text").value_or("");
    f.values = json::optionalString(j, "values").value_or("");
    f.chosen = json::optionalString(j, "chosen").value_or("");
    f.start = json::optionalInt(j, "start").value_or(1);
    f.step = json::optionalInt(j, "step").value_or(1);
    f.digits = json::optionalInt(j, "digits").value_or(0);
    f.datePattern = json::optionalString(j, "datePattern").value_or("yyyy-MM-dd");
    f.shiftDays = std::clamp<std::int64_t>(json::optionalInt(j, "shiftDays").value_or(0), -maxShiftDays, maxShiftDays);
    f.position = std::max<std::int64_t>(json::optionalInt(j, "position").value_or(0), 0);
    return f;
}

} // namespace quarn

std::size_t std::hash<quarn::JobField>::operator()(const quarn::JobField& f) const noexcept {
    quarn::Hasher h;
    // Covers the thirteen members that the defaulted equality compares, so equal fields hash
    // alike.
    h.addHashed(f.id).add(f.name).add(static_cast<std::int64_t>(f.kind)).add(f.askBeforeRunning).add(f.text);
    h.add(f.values).add(f.chosen).add(f.start).add(f.step).add(f.digits).add(f.datePattern).add(f.shiftDays);
    h.add(f.position);
    return h.value();
}
