/*
 * Keeps a project's text counter and job field positions in step with the placeholders in its text
 * blocks and barcodes. The contents of both are gathered as plain strings and handed to JobFields
 * or TextFields, which tell which fields occur. Renaming ends in setJobFields, which rewrites the
 * placeholders before it replaces the field list. Advancing adds a step to the position of each
 * used field and returns notes for lists that wrapped. The counter lives in the plugin data, the
 * positions in jobFields, and keepTextCounter takes over both from another project.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

// Falls back to 1 when the key is absent, the value is not a JSON integer, or it does not fit into
// a signed 64-bit number.
std::int64_t Project::textCounter() const {
    const std::optional<nlohmann::json> v = pluginValue(std::string(TextFields::counterKey));
    if (!v || !v->is_number_integer()) return 1;
    // A stored 9223372036854775808 would otherwise turn into a negative number in the conversion
    // below.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 1;
    return v->get<std::int64_t>();
}

void Project::setTextCounter(std::int64_t counter) {
    setPluginValue(std::string(TextFields::counterKey), nlohmann::json(counter));
}

} // namespace quarn

namespace quarn {

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty search string is found at each position without moving `at`, so the loop would
    // never end.
    if (from.empty()) return text;
    std::string out;
    std::size_t at = 0;
    // The search resumes behind the hit in the source text, so inserted text is never scanned,
    // even if it contains `from`.
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
        out.append(text, at, hit - at).append(to);
    out.append(text, at);
    return out;
}

} // namespace

std::vector<std::string> Project::fieldTexts() const {
    std::vector<std::string> out;
    for (const TextBlock& t : *textBlocks) out.push_back(t.text);
    for (const BarcodeBlock& b : barcodes()) out.push_back(b.settings.content);
    return out;
}

std::vector<JobField> Project::usedJobFields() const { return JobFields::used(fieldTexts(), *jobFields); }

// Goes from paths to their groups, then from groups to the text blocks and barcodes whose id
// equals a group id.
std::vector<JobField> Project::jobFieldsUsedByPaths(const IDSet& usedByPaths) const {
    IDSet groups;
    for (const VectorPath& p : *paths)
        if (p.groupID && usedByPaths.contains(p.id)) groups.insert(*p.groupID);
    for (const PathArray& a : *arrays) {
        if (groups.empty()) break;
        const auto& copies = a.copyGroupIDs();
        // One used copy is enough to bring in all source groups of its array, so fields in the
        // source's text count for its copies too.
        if (std::any_of(copies.begin(), copies.end(), [&](const Uuid& g) { return groups.contains(g); }))
            groups.insert(a.sourceGroupIDs.begin(), a.sourceGroupIDs.end());
    }
    std::vector<std::string> texts;
    for (const TextBlock& t : *textBlocks)
        if (groups.contains(t.id)) texts.push_back(t.text);
    for (const BarcodeBlock& b : barcodes())
        if (groups.contains(b.id)) texts.push_back(b.settings.content);
    return JobFields::used(texts, *jobFields);
}

// Fields are matched by id, so a changed name under the same id is a rename. Placeholders of
// removed fields stay in the texts as they are.
void Project::setJobFields(std::vector<JobField> fields) {
    struct Rename {
        std::string from, to, temporary;
    };
    std::vector<Rename> renames;
    for (const JobField& f : fields)
        for (const JobField& old : *jobFields)
            if (old.id == f.id && old.name != f.name) {
                // The id makes each temporary distinct, and the control character keeps it apart
                // from ordinary typed text.
                renames.push_back({old.name, f.name, "{\x01" + f.id.string() + "}"});
                break;
            }
    if (!renames.empty()) {
        auto rewrite = [&](std::string text) {
            // Two passes let names be swapped. With A to B and B to A, "{A} {B}" becomes "{B}
            // {A}"; replacing directly would turn it into "{B} {B}" and then "{A} {A}".
            for (const Rename& r : renames) text = replaceAll(std::move(text), "{" + r.from + "}", r.temporary);
            for (const Rename& r : renames) text = replaceAll(std::move(text), r.temporary, "{" + r.to + "}");
            return text;
        };
        for (std::size_t i = 0; i < textBlocks->size(); ++i) {
            std::string next = rewrite((*textBlocks)[i].text);
            if (next != (*textBlocks)[i].text) textBlocks.mutate()[i].text = std::move(next);
        }
        std::vector<BarcodeBlock> blocks = barcodes();
        if (!blocks.empty()) {
            for (BarcodeBlock& b : blocks) b.settings.content = rewrite(b.settings.content);
            setBarcodes(blocks);
        }
    }
    // The list is replaced last because the old names, needed to collect the renames, exist only
    // in it.
    jobFields = Cow<std::vector<JobField>>(std::move(fields));
}

bool Project::renameJobField(const Uuid& id, const std::string& name) {
    const auto it = std::find_if(jobFields->begin(), jobFields->end(), [&](const JobField& f) { return f.id == id; });
    if (it == jobFields->end() || JobFields::nameProblem(name, *jobFields, id)) return false;
    // The new name goes into a copy, so setJobFields still finds the old one in jobFields and can
    // detect the rename.
    std::vector<JobField> next = *jobFields;
    next[static_cast<std::size_t>(it - jobFields->begin())].name = name;
    setJobFields(std::move(next));
    return true;
}

// Counts texts, not occurrences: a text naming the field twice adds 1.
std::int64_t Project::jobFieldUseCount(const JobField& field) const {
    std::int64_t n = 0;
    for (const std::string& text : fieldTexts()) n += TextFields::jobFieldNames(text, {field}).empty() ? 0 : 1;
    return n;
}

// Matches fields by id and copies only the position. Fields that `other` lacks keep theirs, and
// the result tells whether a position really changed.
bool Project::keepJobFieldPositions(const Project& other) {
    bool changed = false;
    for (std::size_t i = 0; i < jobFields->size(); ++i)
        for (const JobField& o : *other.jobFields)
            if (o.id == (*jobFields)[i].id) {
                if (o.position != (*jobFields)[i].position) {
                    jobFields.mutate()[i].position = o.position;
                    changed = true;
                }
                break;
            }
    return changed;
}

std::vector<std::string> Project::advanceJobFields(std::int64_t step) {
    return advanceJobFields([step](const JobField&) { return step; });
}

std::vector<std::string> Project::advanceJobFields(const std::function<std::int64_t(const JobField&)>& step) {
    IDSet used;
    for (const JobField& f : usedJobFields()) used.insert(f.id);
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < jobFields->size(); ++i) {
        // `f` refers into the list itself, so the note and the comparison are done with it before
        // mutate() is called.
        const JobField& f = (*jobFields)[i];
        if (!used.contains(f.id) || !JobField::hasPosition(f.kind)) continue;
        std::int64_t next = numbers::wrappingAdd(f.position, step(f));
        // Going back stops at the start: position 3 with step -5 gives -2, which becomes 0.
        if (next < 1) next = 0;
        const std::int64_t n = static_cast<std::int64_t>(f.entries().size());
        std::optional<std::string> note;
        // Positions count from 0. With 5 entries, position 4 and step 1 give 5, which is past the
        // end and wraps. An empty list has nothing to wrap to and simply counts on.
        if (f.kind == JobField::Kind::list && n > 0 && next >= n) {
            next = JobFields::wrap(next, n);
            note = JobFields::wrapNote(f);
        }
        if (next != f.position) jobFields.mutate()[i].position = next;
        if (note) notes.push_back(std::move(*note));
    }
    return notes;
}

std::vector<std::string> Project::advanceJobFieldsAfterRun() {
    // One value for the sources and one for each copy of the arrays using the field.
    std::map<Uuid, std::int64_t> steps;
    // Filled for every field, used or not, so the at() lookup below cannot miss.
    for (const JobField& f : *jobFields) steps[f.id] = runCopies(f);
    return advanceJobFields([&](const JobField& f) { return steps.at(f.id); });
}

bool Project::usesTextCounter() const {
    for (const std::string& t : fieldTexts())
        if (TextFields::usesCounter(t)) return true;
    return false;
}

bool Project::showsClock() const {
    for (const std::string& t : fieldTexts())
        if (TextFields::usesClock(t)) return true;
    // A date field counts only if some text uses it; its mere presence in the list does not.
    const std::vector<JobField> used = usedJobFields();
    return std::any_of(used.begin(), used.end(), [](const JobField& f) { return f.kind == JobField::Kind::date; });
}

bool Project::keepTextCounter(const Project& other) {
    const std::string key(TextFields::counterKey);
    const auto mine = pluginData->find(key);
    const auto theirs = other.pluginData->find(key);
    bool counterChanged = false;
    // No counter in `other` is a state to take over as well, so the own key is erased instead of
    // kept.
    if (theirs == other.pluginData->end()) {
        if (mine != pluginData->end()) {
            pluginData.mutate().erase(key);
            counterChanged = true;
        }
    } else if (mine == pluginData->end() || mine->second.get() != theirs->second.get()) {
        pluginData.mutate()[key] = theirs->second;
        counterChanged = true;
    }
    // Called on its own line because || would skip the positions whenever the counter had already
    // changed.
    const bool positionChanged = keepJobFieldPositions(other);
    return counterChanged || positionChanged;
}

} // namespace quarn
