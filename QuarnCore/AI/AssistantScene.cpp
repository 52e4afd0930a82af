/*
 * Describes a project's vectors and the current selection as text for a chat model, and turns the
 * references in its reply back into groups. groups() makes the list that the rest works from:
 * models(), selectionLine() and summary() read it, and resolve() searches it. Labels are positions
 * in that list, so a reply has to be resolved against the list its summary was written from; a
 * list built after paths were added or removed may number them differently. Nothing is stored
 * between calls.
 */
#include "QuarnCore/AI/AssistantScene.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/AI/AssistantPrompt.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Hasher.h"

namespace quarn::AssistantScene {

namespace {

using assistantText::oneDecimal;

// Caps the group lines in a summary, not the groups themselves. With 75 groups the summary lists
// G1 to G60 and then says "…and 15 more groups", while resolve() still finds G61 to G75.
constexpr std::size_t sceneGroupLines = 60;

// Gives edges, not a position and a size: a box from (10.5, 5.5) to (60.5, 25.5) reads "box x
// 10.5–60.5 y 5.5–25.5".
std::string sceneBox(const Rect2& b) {
    return "box x " + oneDecimal(b.minX) + "–" + oneDecimal(b.maxX) + " y " + oneDecimal(b.minY) + "–" +
           oneDecimal(b.maxY);
}

std::string sceneJoinedLabels(const std::vector<const SceneGroup*>& groups) {
    std::string out;
    for (const SceneGroup* g : groups) {
        if (!out.empty()) out += ", ";
        out += g->label;
    }
    return out;
}

// A typical result is "- G2: text “OAK”, 4 closed, 1 open, box x 10.5–60.5 y 5.5–25.5, SELECTED".
// Text takes the place of the note when a group has both, and each is cut to 40 characters so that
// a long one can't swamp the list.
std::string sceneGroupLine(const SceneGroup& g) {
    std::string line = "- " + g.label + ": ";
    if (g.text) {
        line += "text “" + std::string(assistantText::firstCharacters(*g.text, 40)) + "”, ";
    } else if (g.note && !g.note->empty()) {
        line += std::string(assistantText::firstCharacters(*g.note, 40)) + ", ";
    }
    // The closed count is printed even when it is zero, so a group of two open lines reads "0
    // closed, 2 open"; the open count appears only when there is something to count.
    line += std::to_string(g.closedCount) + " closed";
    if (g.openCount >= 1) line += ", " + std::to_string(g.openCount) + " open";
    line += ", " + sceneBox(g.bounds);
    if (g.intent && *g.intent != AssistantIntent::none) line += ", intent " + std::string(assistantIntent::rawValue(*g.intent));
    if (g.modelLabel) line += ", frame of 3D model " + *g.modelLabel;
    if (g.selected) line += ", SELECTED";
    return line;
}

// Spaces, tabs and the other horizontal spaces of Unicode; line feeds stay.
std::string_view sceneTrimmed(std::string_view text) {
    static constexpr std::array<std::string_view, 17> wide{
        "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\t"};
    // Returns the byte length of the space at the front, or 0 when there is none. The length
    // matters because most entries take several bytes and have to be removed whole, or a broken
    // character would be left behind.
    const auto leading = [&](std::string_view t) -> std::size_t {
        if (t.starts_with(' ')) return 1;
        for (std::string_view w : wide)
            if (t.starts_with(w)) return w.size();
        return 0;
    };
    const auto trailing = [&](std::string_view t) -> std::size_t {
        if (t.ends_with(' ')) return 1;
        for (std::string_view w : wide)
            if (t.ends_with(w)) return w.size();
        return 0;
    };
    // Each pass strips one space character. No entry in the table is empty, so empty text gives 0
    // and ends both loops.
    for (std::size_t n; (n = leading(text)) > 0;) text.remove_prefix(n);
    for (std::size_t n; (n = trailing(text)) > 0;) text.remove_suffix(n);
    return text;
}

// The form in which references are compared. Labels are lower-cased on the other side of the
// comparison, so " g3 " finds "G3".
std::string sceneKey(std::string_view reference) { return characters::lowerCased(sceneTrimmed(reference)); }

} // namespace

std::vector<SceneGroup> groups(const Project& project, const Project::IDSet& selection) {
    std::vector<SceneGroup> out;
    std::unordered_map<Uuid, std::size_t> byKey;
    for (const VectorPath& path : *project.paths) {
        // A path without a group is keyed by its own id and so becomes a group of one.
        const Uuid key = path.groupID.value_or(path.id);
        // out.size() is read before the new group is pushed, so it is that group's index. When two
        // groups exist, the next new key gets index 2 and the label "G3". Numbering therefore
        // follows the first appearance of each group in path order, even if its other paths come
        // much later.
        auto [at, added] = byKey.try_emplace(key, out.size());
        if (added) {
            SceneGroup g;
            g.id = key;
            g.label = "G" + std::to_string(out.size() + 1);
            out.push_back(std::move(g));
        }
        // Taken only after the push_back above, which may move the vector's elements and would
        // leave an earlier reference dangling.
        SceneGroup& g = out[at->second];
        g.pathIDs.push_back(path.id);
        g.bounds = g.bounds.unionWith(path.bounds());
        (path.closed() ? g.closedCount : g.openCount) += 1;
        if (!g.selected && selection.contains(path.id)) g.selected = true;
    }

    // The first model on a frame wins the frame.
    struct Framed {
        std::string label;
        const PlacedModel* model;
    };
    // Keyed by the frame's path id. The label counts all placed models, so when the first two
    // share a frame, that frame carries "M1" and the next model is still "M3".
    std::unordered_map<Uuid, Framed> frames;
    const auto& placed = project.models.get();
    for (std::size_t i = 0; i < placed.size(); ++i)
        frames.try_emplace(placed[i].frameID, Framed{"M" + std::to_string(i + 1), &placed[i]});
    // Text blocks and annotations by id, the first of each.
    std::unordered_map<Uuid, const TextBlock*> texts;
    for (const TextBlock& t : project.textBlocks.get()) texts.try_emplace(t.id, &t);
    std::unordered_map<Uuid, const GroupAnnotation*> notes;
    for (const GroupAnnotation& a : project.annotations.get()) notes.try_emplace(a.id, &a);

    // A text block or annotation belongs to the group whose id equals its own. Groups without a
    // match keep their optional fields empty.
    for (SceneGroup& g : out) {
        if (auto t = texts.find(g.id); t != texts.end()) g.text = t->second->text;
        if (auto a = notes.find(g.id); a != notes.end()) {
            g.intent = a->second->intent;
            g.note = a->second->note;
        }
        if (frames.empty()) continue;
        // A group holds one model label, so the first of its paths that frames a model decides,
        // and the search stops there.
        for (const Uuid& id : g.pathIDs) {
            if (auto f = frames.find(id); f != frames.end()) {
                g.modelLabel = f->second.label;
                g.modelName = f->second.model->name;
                break;
            }
        }
    }
    return out;
}

// A model whose frame path is in no group is left out, but the others keep their numbers: if the
// first model has no frame in the list, the result starts with "M2".
std::vector<SceneModel> models(const Project& project, const std::vector<SceneGroup>& groups) {
    std::vector<SceneModel> out;
    const auto& placed = project.models.get();
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (const SceneGroup& g : groups) {
            if (std::find(g.pathIDs.begin(), g.pathIDs.end(), placed[i].frameID) == g.pathIDs.end()) continue;
            out.push_back({"M" + std::to_string(i + 1), placed[i], g});
            break;
        }
    }
    return out;
}

std::optional<std::string> selectionLine(const Project& project, const Project::IDSet& selection,
                                         const std::vector<SceneGroup>& groups) {
    std::size_t count = 0, loose = 0;
    Rect2 bounds = Rect2::empty;
    // Holds real group ids only; loose paths are counted apart because they have a "G" label in
    // the list but no group in the project.
    std::unordered_set<Uuid> selectedGroupIDs;
    for (const VectorPath& path : *project.paths) {
        if (!selection.contains(path.id)) continue;
        ++count;
        bounds = bounds.unionWith(path.bounds());
        if (path.groupID) selectedGroupIDs.insert(*path.groupID);
        else ++loose;
    }
    // Also reached when the selection holds only ids that match no path.
    if (count == 0) return std::nullopt;

    std::vector<const SceneGroup*> touched;
    // A loose selected path also has a selected entry in `groups`, and the id test keeps it out.
    // With two paths of G1 and one loose path selected, the text becomes "group G1 and 1
    // ungrouped".
    for (const SceneGroup& g : groups)
        if (g.selected && selectedGroupIDs.contains(g.id)) touched.push_back(&g);
    std::string place = touched.empty()       ? "ungrouped"
                        : touched.size() == 1 ? "group " + touched.front()->label
                                              : "groups " + sceneJoinedLabels(touched);
    if (!touched.empty() && loose > 0) place += " and " + std::to_string(loose) + " ungrouped";

    return "Selected: " + std::to_string(count) + " vector" + (count == 1 ? "" : "s") + ", " +
           AssistantPrompt::size(bounds.width(), bounds.height(), project.job.units) + ", " + place + ". " +
           "pathRefs or ref \"selection\" targets exactly these vectors" +
           (loose > 0 ? " (they are grouped for you)." : ".");
}

std::optional<std::string> selectionLine(const Project& project, const Project::IDSet& selection) {
    return selectionLine(project, selection, groups(project, selection));
}

std::string summary(const Project& project, const Project::IDSet& selection, const std::vector<SceneGroup>& groups) {
    const JobSetup& job = project.job;
    std::string out = "DESIGN SUMMARY (mm, origin bottom-left, Y up)\n";
    out += "Material: " + oneDecimal(job.width) + " × " + oneDecimal(job.height) + " × " + oneDecimal(job.thickness) +
           " mm";
    // Inches are added beside the millimetres, not in their place, because the boxes and model
    // sizes that follow are in mm.
    if (job.units == Units::inches)
        out += " (" + assistantText::inches(job.width) + " × " + assistantText::inches(job.height) + " × " +
               assistantText::inches(job.thickness) + " in; the user works in inches)";
    if (groups.empty()) return out + "\nThe material is empty: nothing has been drawn yet.";

    out += "\nGroups (" + std::to_string(groups.size()) + "):";
    for (std::size_t i = 0; i < groups.size() && i < sceneGroupLines; ++i) out += "\n" + sceneGroupLine(groups[i]);
    if (groups.size() > sceneGroupLines)
        out += "\n- …and " + std::to_string(groups.size() - sceneGroupLines) + " more groups";

    // Searches all groups, so a model can name a frame group that the cap above left out of the
    // list.
    for (const SceneModel& m : models(project, groups)) {
        out += "\nModel " + m.label + ": " + std::string(assistantText::firstCharacters(m.model.name, 40)) + " " +
               oneDecimal(m.group.bounds.width()) + " × " + oneDecimal(m.group.bounds.height()) + " mm, " +
               oneDecimal(m.model.depth) + " mm deep, frame " + m.group.label;
    }

    std::vector<const SceneGroup*> selected;
    Rect2 box = Rect2::empty;
    for (const SceneGroup& g : groups) {
        if (!g.selected) continue;
        selected.push_back(&g);
        // Covers whole groups, including members that aren't selected; the selection line added
        // below measures the selected vectors alone.
        box = box.unionWith(g.bounds);
    }
    if (!selected.empty()) {
        out += "\nThe user has selected " + sceneJoinedLabels(selected) + " (" + sceneBox(box) +
               "). Focus modifications on the selection.";
        if (auto line = selectionLine(project, selection, groups)) out += "\n" + *line;
    }
    return out;
}

std::string summary(const Project& project, const Project::IDSet& selection) {
    return summary(project, selection, groups(project, selection));
}

bool isLastRef(std::string_view reference) {
    std::string_view t = reference;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    const std::string key = characters::lowerCased(t);
    return key == "last" || key == "latest" || key == "previous";
}

bool isModelRef(std::string_view reference) {
    std::string key = sceneKey(reference);
    std::string_view rest = key;
    // Each word is tried once, in this order. "The 3D Model" is lower-cased, loses "the " and
    // matches "3d model".
    for (std::string_view word : {"the ", "this ", "that "})
        if (rest.starts_with(word)) rest.remove_prefix(word.size());
    static constexpr std::array<std::string_view, 9> words{"model",     "models",     "relief",       "reliefs",
                                                           "3d model",  "3d models",  "3d relief",    "placed model",
                                                           "model frame"};
    return std::find(words.begin(), words.end(), rest) != words.end();
}

// Keywords are tried before labels, and a group id comes last. Anything unknown gives an empty
// list.
std::vector<SceneGroup> resolve(std::string_view reference, const std::vector<SceneGroup>& groups,
                                const std::vector<Uuid>& last) {
    const std::string key = sceneKey(reference);
    std::vector<SceneGroup> out;
    // Fills `out` and also returns a copy of it; the "last" branch ignores the copy because it
    // still has to check whether anything was found.
    const auto keep = [&](auto&& wanted) {
        for (const SceneGroup& g : groups)
            if (wanted(g)) out.push_back(g);
        return out;
    };
    if (key == "all") return groups;
    if (isLastRef(key)) {
        const std::unordered_set<Uuid> recent(last.begin(), last.end());
        // The result follows the order of the list, not of `last`. When none of those ids is in
        // the list, the list's final group stands in.
        keep([&](const SceneGroup& g) { return recent.contains(g.id); });
        if (out.empty() && !groups.empty()) out.push_back(groups.back());
        return out;
    }
    if (key == "selected" || key == "selection") return keep([](const SceneGroup& g) { return g.selected; });
    if (isModelRef(key)) return keep([](const SceneGroup& g) { return g.isModel(); });
    for (const SceneGroup& g : groups)
        if (characters::lowerCased(g.label) == key) return {g};
    for (const SceneGroup& g : groups)
        if (g.modelLabel && characters::lowerCased(*g.modelLabel) == key) return {g};
    if (const auto id = Uuid::parse(reference))
        for (const SceneGroup& g : groups)
            if (g.id == *id) return {g};
    return {};
}

} // namespace quarn::AssistantScene

// Covers the same fields that the defaulted operator== compares; a field added to the struct
// belongs here too. The intent's presence is hashed before its value, so a missing intent is told
// apart from a present one.
std::size_t std::hash<quarn::SceneGroup>::operator()(const quarn::SceneGroup& g) const noexcept {
    quarn::Hasher h;
    h.addHashed(g.id).add(g.label).add(g.pathIDs).addHashed(g.bounds).add(g.closedCount).add(g.openCount);
    h.add(g.intent.has_value());
    if (g.intent) h.add(static_cast<int>(*g.intent));
    h.add(g.text).add(g.note).add(g.selected).add(g.modelLabel).add(g.modelName);
    return h.value();
}

std::size_t std::hash<quarn::SceneModel>::operator()(const quarn::SceneModel& m) const noexcept {
    quarn::Hasher h;
    h.add(m.label).addHashed(m.model).addHashed(m.group);
    return h.value();
}
