/*
 * Converts the operator's part of a run sheet to and from JSON, and hashes both that part and the
 * generated steps. RunSheet hands each added step to RunStep, so the key names in each toJson and
 * fromJson pair must change together. An empty sheet becomes {}, and reading {} gives an equal,
 * empty sheet. The hashes have to follow operator==: values that compare equal must hash alike.
 */
#include "QuarnCore/Project/RunSheet.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

nlohmann::json RunStep::toJson() const {
    nlohmann::json j = {{"id", json::uuid(id)}, {"title", title}, {"text", text}};
    if (afterStepID) j["afterStepID"] = *afterStepID;
    return j;
}

RunStep RunStep::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "extraSteps[]");
    // The braces fill RunStep in declaration order. A step without an id gets a random one, so
    // reading the same JSON twice then yields steps that compare unequal.
    return {json::optionalUuid(j, "id").value_or(Uuid::random()), json::optionalString(j, "afterStepID"),
            json::optionalString(j, "title").value_or(""), json::optionalString(j, "text").value_or("")};
}

nlohmann::json RunSheet::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    if (!notes.empty()) j["notes"] = notes;
    if (!extraSteps.empty()) {
        nlohmann::json steps = nlohmann::json::array();
        for (const RunStep& s : extraSteps) steps.push_back(s.toJson());
        j["extraSteps"] = std::move(steps);
    }
    if (!done.empty()) j["done"] = nlohmann::json(std::vector<std::string>(done.begin(), done.end()));
    return j;
}

RunSheet RunSheet::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "runSheet");
    RunSheet r;
    if (const auto* n = json::optional(j, "notes")) {
        for (const auto& [key, value] : json::requireObject(*n, "notes").items())
            r.notes[key] = json::asString(value, "notes." + key);
    }
    if (const auto* s = json::optional(j, "extraSteps")) {
        for (const auto& step : json::requireArray(*s, "extraSteps")) r.extraSteps.push_back(RunStep::fromJson(step));
    }
    if (const auto* d = json::optional(j, "done")) {
        // A key listed twice collapses into one entry of the set.
        for (const auto& key : json::requireArray(*d, "done")) r.done.insert(json::asString(key, "done[]"));
    }
    return r;
}

} // namespace quarn

std::size_t std::hash<quarn::RunSheet>::operator()(const quarn::RunSheet& r) const noexcept {
    quarn::Hasher h;
    // Notes and ticks sit in sorted containers, so the order of entry has no effect on the hash;
    // added steps are hashed in list order, which equality compares too.
    for (const auto& [k, v] : r.notes) h.add(k).add(v);
    for (const auto& s : r.extraSteps) h.addHashed(s.id).add(s.afterStepID).add(s.title).add(s.text);
    for (const auto& d : r.done) h.add(d);
    return h.value();
}

namespace quarn {

RunSheetStep::RunSheetStep(std::string id_, std::string title_, Tool tool_, std::vector<std::string> names,
                           std::vector<Uuid> ids, double seconds_, std::vector<std::string> lines_,
                           MachineKind machine_, std::optional<std::vector<Tool>> tools_)
    : id(std::move(id_)), title(std::move(title_)), tool(std::move(tool_)), toolpathNames(std::move(names)),
      toolpathIDs(std::move(ids)), seconds(seconds_), lines(std::move(lines_)), machine(machine_) {
    // The parameter tool_ has been moved from by now, so the fallback copies the member. A given
    // but empty list stays empty.
    tools = tools_ ? std::move(*tools_) : std::vector<Tool>{tool};
}

} // namespace quarn

std::size_t std::hash<quarn::RunSheetStep>::operator()(const quarn::RunSheetStep& s) const noexcept {
    quarn::Hasher h;
    h.add(s.id).add(s.title).addHashed(s.tool);
    h.add(static_cast<std::int64_t>(s.tools.size()));
    for (const auto& t : s.tools) h.addHashed(t);
    h.add(s.toolpathNames);
    for (const auto& id : s.toolpathIDs) h.addHashed(id);
    h.add(s.seconds).add(static_cast<int>(s.machine)).add(s.lines);
    return h.value();
}
