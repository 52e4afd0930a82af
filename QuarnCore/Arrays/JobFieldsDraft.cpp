/*
 * Holds the working copy of a project's job fields while they are edited, along with the texts
 * that present them. The constructor copies the saved fields into drafts, and the editing methods
 * change only the drafts. The saved project is kept to tell how many texts use a field. Deleting
 * starts with requestDelete and needs confirmDelete only when the field is in use. The selection
 * is an id rather than an index, so it stays with its field when others are removed.
 */
#include "QuarnCore/Arrays/JobFieldsDraft.h"

#include <algorithm>
#include <cstdlib>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Tools/DisplayOrder.h"

namespace quarn {

namespace JobFieldTexts {

// Starting names for new fields. Each must pass nameProblem with a number added, because freshName
// keeps counting until one does.
std::string_view baseName(JobField::Kind kind) {
    switch (kind) {
    case JobField::Kind::text: return "Message";
    case JobField::Kind::list: return "Names";
    case JobField::Kind::number: return "Number";
    case JobField::Kind::choice: return "Choice";
    case JobField::Kind::date: return "Due date";
    }
    return "Message";
}

std::string_view symbol(JobField::Kind kind) {
    switch (kind) {
    case JobField::Kind::text: return "textformat";
    case JobField::Kind::list: return "list.bullet";
    case JobField::Kind::number: return "number";
    case JobField::Kind::choice: return "checklist";
    case JobField::Kind::date: return "calendar";
    }
    return "textformat";
}

std::vector<JobField::Kind> addMenuKinds() {
    return DisplayOrder::sorted(JobField::allKinds, [](JobField::Kind k) { return JobField::label(k); });
}

std::string shiftLabel(std::int64_t days) {
    if (days == -1) return "Yesterday";
    if (days == 0) return "Today";
    if (days == 1) return "Tomorrow";
    if (days > 1) return "Today + " + std::to_string(days) + " days";
    // The size of the most negative number has no signed form; written unsigned.
    const auto size = static_cast<std::uint64_t>(-(days + 1)) + 1;
    return "Today \u2212 " + std::to_string(size) + " days";
}

std::string previewText(const JobField& field, const TextFieldValues& values) {
    const std::vector<std::string> shown = field.preview(3, values);
    if (shown.empty()) return "\u2014";
    std::string out;
    for (const std::string& s : shown) out += (out.empty() ? "" : " \u00b7 ") + s;
    // Fewer than three values means the list has been shown in full, so no ellipsis follows.
    if (JobField::hasPosition(field.kind) && shown.size() == 3) out += " \u2026";
    return out;
}

std::string rowCaption(const JobField& field, const TextFieldValues& values) {
    return std::string(JobField::label(field.kind)) + " \u00b7 " + field.nextValueLabel(values);
}

std::string rowTitle(const JobField& field) { return field.name.empty() ? "Untitled" : field.name; }

// Numbered from 1 in list order, while nextValueIndex counts from 0 over the same entries: index 2
// is the row marked 3.
std::vector<std::string> nextValueItems(const JobField& field) {
    std::vector<std::string> out;
    const std::vector<std::string> entries = field.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) out.push_back(std::to_string(i + 1) + ". " + entries[i]);
    return out;
}

std::optional<std::int64_t> nextValueIndex(const JobField& field) {
    const auto n = static_cast<std::int64_t>(field.entries().size());
    if (n == 0) return std::nullopt;
    return JobFields::wrap(field.position, n);
}

std::string startsAt(const JobField& field, const TextFieldValues& values) {
    // A list adds its place, as in Ann (1 of 5); other kinds show the bare value.
    return "Starts at " + (field.kind == JobField::Kind::list ? field.nextValueLabel(values) : field.value(0, values));
}

std::optional<std::int64_t> nextNumber(const JobField& field) {
    // In 128 bits neither the product nor the sum can overflow, so a result outside 64 bits is
    // found and gives none, where numberValue would wrap. Start 10, step 5 and position 2 give 20.
    const __int128 v = static_cast<__int128>(field.start) + static_cast<__int128>(field.step) * field.position;
    if (v < INT64_MIN || v > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::vector<std::string> datePatternChoices(const TextFieldValues& values) {
    std::vector<std::string> patterns(JobFields::datePatterns.begin(), JobFields::datePatterns.end());
    // Sorted by how the current date reads in each pattern, not by the pattern's own letters.
    return DisplayOrder::sorted(patterns, [&](const std::string& p) { return TextFields::format(values, p); });
}

// Sorted for display only; chosenOption still falls back to the first entry in typed order.
std::vector<std::string> choiceOptions(const JobField& field) { return DisplayOrder::sorted(field.entries()); }

} // namespace JobFieldTexts

JobFieldsDraft::JobFieldsDraft(Project saved) : saved_(std::move(saved)) {
    // Reads from saved_, since the parameter has already been moved from.
    drafts = *saved_.jobFields;
    if (!drafts.empty()) selected = drafts.front().id;
}

const JobField& JobFieldsDraft::add(JobField::Kind kind) {
    JobField f;
    f.id = Uuid::random();
    // Chosen before the field joins the drafts, so the name is compared only with the others.
    f.name = JobFields::freshName(JobFieldTexts::baseName(kind), drafts);
    f.kind = kind;
    f.digits = kind == JobField::Kind::number ? 3 : 0;
    drafts.push_back(f);
    selected = f.id;
    // The reference points into drafts and is valid only until a field is next added or removed.
    return drafts.back();
}

std::int64_t JobFieldsDraft::uses(const JobField& field) const {
    for (const JobField& s : *saved_.jobFields)
        if (s.id == field.id) return saved_.jobFieldUseCount(s);
    return 0;
}

void JobFieldsDraft::remove(Uuid id) {
    std::erase_if(drafts, [&](const JobField& f) { return f.id == id; });
    // The selection moves to the first remaining field only when the selected one was removed.
    if (selected == id) selected = drafts.empty() ? std::nullopt : std::optional<Uuid>(drafts.front().id);
}

void JobFieldsDraft::requestDelete(std::size_t index) {
    if (index >= drafts.size()) return;
    // A copy, because remove changes the vector this element lives in.
    const JobField field = drafts[index];
    if (uses(field) < 1)
        remove(field.id);
    else
        pendingDelete = field;
}

void JobFieldsDraft::confirmDelete() {
    if (!pendingDelete) return;
    remove(pendingDelete->id);
    pendingDelete.reset();
}

std::string JobFieldsDraft::deleteTitle() const {
    std::string name;
    if (pendingDelete)
        for (const JobField& f : drafts)
            if (f.id == pendingDelete->id) name = f.name;
    return "Delete \u201c" + name + "\u201d?";
}

std::string JobFieldsDraft::deleteMessage() const {
    if (!pendingDelete) return {};
    const std::int64_t n = uses(*pendingDelete);
    std::string name = pendingDelete->name;
    for (const JobField& s : *saved_.jobFields)
        if (s.id == pendingDelete->id) name = s.name;
    const std::string s = n == 1 ? "" : "s";
    return "It's in " + std::to_string(n) + " text" + s + " or barcode" + s + ". They'll show {" + name +
           "} as typed.";
}

std::optional<std::string> JobFieldsDraft::problem(const JobField& field) const {
    // Passes the field's own id, or each draft would clash with itself.
    return JobFields::nameProblem(field.name, drafts, field.id);
}

bool JobFieldsDraft::hasProblem() const {
    return std::any_of(drafts.begin(), drafts.end(), [&](const JobField& f) { return problem(f).has_value(); });
}

JobField* JobFieldsDraft::selectedField() {
    const auto i = selectedIndex();
    // Points into drafts, so it must not be kept across an add or remove. Null when nothing is
    // selected.
    return i ? &drafts[*i] : nullptr;
}

std::optional<std::size_t> JobFieldsDraft::selectedIndex() const {
    for (std::size_t i = 0; i < drafts.size(); ++i)
        if (drafts[i].id == selected) return i;
    return std::nullopt;
}

} // namespace quarn
