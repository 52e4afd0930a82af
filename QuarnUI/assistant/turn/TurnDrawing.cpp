// Drawing commands of a turn: each makes one new group in the working copy,
// and its result names the group by the label of the committed design.
#include <algorithm>
#include <cmath>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/AI/AssistantGeometry.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Import/ImportedText.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

namespace {

// A path without points passes, since the loop finds nothing to refuse. NaN and both infinities
// fail.
bool finite(const VectorPath& path) {
    for (const Vec2& p : path.points())
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string out;
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? "; " : "") + notes[i];
    return out;
}

} // namespace

// The lowercased text is searched for parts of words and the first match wins, so "Honeycomb
// cross" gives hexagon, not diamond. Missing text, or text with none of these words, gives grid.
AssistantCommand::PatternType AssistantTurn::patternType(const std::optional<std::string>& text) {
    const std::string t = characters::lowerCased(text.value_or(""));
    const auto has = [&](std::string_view w) { return t.find(w) != std::string::npos; };
    if (has("hex") || has("honeycomb")) return AssistantCommand::PatternType::hexagon;
    if (has("diamond") || has("cross")) return AssistantCommand::PatternType::diamond;
    if (has("wave")) return AssistantCommand::PatternType::wave;
    return AssistantCommand::PatternType::grid;
}

// Cuts a prompt to its first five words, so that a chat note can name a piece without repeating
// the whole request.
std::string AssistantTurn::shortName(std::string_view prompt) {
    std::vector<std::string_view> words;
    std::size_t begin = 0;
    // Runs one step past the last character so that the final word is closed too. In a run of
    // spaces i equals begin, so no empty word is added.
    for (std::size_t i = 0; i <= prompt.size(); ++i) {
        if (i == prompt.size() || prompt[i] == ' ') {
            if (i > begin) words.push_back(prompt.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    std::string head;
    for (std::size_t i = 0; i < std::min<std::size_t>(5, words.size()); ++i) head += (i ? " " : "") + std::string(words[i]);
    // Trimmed before the ellipsis goes on: "oak leaf with long veins, very thin" becomes "oak leaf
    // with long veins…", without the comma.
    head = text::trim(head, ",.;:");
    if (words.size() > 5) head += "…";
    return head;
}

// Turns a wished font name into an available family and a style. Words in the name can switch bold
// or italic on but never off. A name that resolves to nothing gives Helvetica in the asked style
// plus a note; an empty name gives the same without a note.
AssistantTurn::FontChoice AssistantTurn::resolveFont(const std::optional<std::string>& name, bool bold, bool italic,
                                                     const std::vector<std::string>& available) {
    FontChoice out{"Helvetica", bold, italic, std::nullopt};
    const std::string wanted = name ? text::trim(*name, " \t") : std::string();
    if (wanted.empty()) return out;
    const std::optional<std::string> found = ImportedText::resolveFamily(wanted, available);
    if (!found) {
        out.note = "font “" + wanted + "” isn't installed; used Helvetica";
        return out;
    }
    out.family = *found;
    const std::string asked = ImportedText::squeezed(characters::lowerCased(wanted));
    const std::string family = ImportedText::squeezed(characters::lowerCased(*found));
    // Style words count only outside the family's own name. With "futurabold" asked and "futura"
    // found, "bold" is left and sets bold. With "arialblackitalic" asked and "arialblack" found,
    // only "italic" is left, so "black" does not add bold.
    if (asked != family) {
        std::string rest = asked;
        // The test for an empty family is needed because find("") succeeds at 0 each time and
        // erasing nothing would loop forever.
        for (auto at = rest.find(family); !family.empty() && at != std::string::npos; at = rest.find(family))
            rest.erase(at, family.size());
        const auto has = [&](std::string_view w) { return rest.find(w) != std::string::npos; };
        if (has("bold") || has("black") || has("heavy") || has("semibold") || has("demibold")) out.bold = true;
        if (has("italic") || has("oblique")) out.italic = true;
    }
    return out;
}

AssistantTurn::Outlines AssistantTurn::textOutlines(const AssistantCommand::Text& text, const Uuid& group,
                                                    const std::vector<std::string>& available) {
    // The resolved font, not the asked one, is used for the measuring, the curves and the text
    // block, so the three agree.
    const FontChoice font = resolveFont(text.font, text.bold, text.italic, available);
    const TextAlignment alignment = text.align == "right"    ? TextAlignment::right
                                    : text.align == "center" ? TextAlignment::center
                                                             : TextAlignment::left;
    const TextGeometry::Font sized = TextGeometry::font(font.family, font.bold, font.italic, text.capHeight);
    double widest = 0;
    for (const std::string& line : TextGeometry::splitLines(text.text))
        widest = std::max(widest, TextGeometry::glyphs(line, sized).width);
    // The anchor is where the text is aligned, so it moves left by the widest line, or by half of
    // it. With an anchor at x 100 and a widest line of 40, right gives 60, center 80 and left 100.
    Vec2 origin = text.anchor;
    if (alignment == TextAlignment::right) origin.x -= widest;
    else if (alignment == TextAlignment::center) origin.x -= widest / 2;

    Outlines out;
    out.curves = TextGeometry::outlines(text.text, font.family, font.bold, font.italic, text.capHeight, alignment,
                                        origin);
    out.fontNote = font.note;
    // The block keeps the text and settings behind the curves. It takes the shifted origin, not
    // the anchor, and the group's id, which ties it to the paths made for that group.
    TextBlock& b = out.block;
    b.id = group;
    b.text = text.text;
    b.family = font.family;
    b.bold = font.bold;
    b.italic = font.italic;
    b.capHeight = text.capHeight;
    b.alignment = std::string(textAlignment::rawValue(alignment));
    b.origin = origin;
    return out;
}

std::string AssistantTurn::boxText(const Rect2& box) {
    using assistantText::oneDecimal;
    return ", box x " + oneDecimal(box.minX) + "–" + oneDecimal(box.maxX) + " y " + oneDecimal(box.minY) + "–" +
           oneDecimal(box.maxY);
}

// Joins the labels in the order of the first list, taking the newer label where the id is still
// found in the second. A group that is gone keeps its old label.
std::string AssistantTurn::finalLabels(const std::vector<SceneGroup>& groups, const std::vector<SceneGroup>& updated) {
    std::string out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto it = std::find_if(updated.begin(), updated.end(),
                                     [&](const SceneGroup& g) { return g.id == groups[i].id; });
        out += (i ? ", " : "") + (it == updated.end() ? groups[i].label : it->label);
    }
    return out;
}

namespace turnCommands {

// Builds all shapes first, checks them, then writes paths, text block and annotation to the
// working copy. The result text waits for the commit, because the label is only known then.
bool drawing(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const AssistantCommand& command = decoded.command;
    // Made before the shapes, since the paths, the text block, the annotation and the later lookup
    // all need the same id.
    const Uuid group = Uuid::random();
    std::optional<TextBlock> block;
    std::optional<std::string> fontNote;
    std::vector<VectorPath> paths;
    if (const auto* text = std::get_if<AssistantCommand::Text>(&command.payload)) {
        AssistantTurn::Outlines outlines = AssistantTurn::textOutlines(*text, group, round.fonts);
        paths = TextGeometry::letterPaths(outlines.curves, group);
        block = std::move(outlines.block);
        fontNote = std::move(outlines.fontNote);
    } else {
        paths = AssistantGeometry::paths(command, group);
    }
    // A coordinate that is not finite would make a design that cannot be saved.
    if (paths.empty() || !std::all_of(paths.begin(), paths.end(), finite)) {
        // Nothing has been written to round.work yet, so a failed command leaves the working copy
        // as it was. The result is given at once because it needs no committed label.
        round.note(command.summary() + " produced no usable shape.");
        round.result(decoded.call, "failed: no geometry");
        return false;
    }
    const AssistantIntent intent = command.intent().value_or(AssistantIntent::none);
    Rect2 box = Rect2::empty;
    int closed = 0;
    // Box and count are taken here so that the result builder can carry plain values instead of
    // the paths.
    for (const VectorPath& p : paths) {
        box = box.unionWith(p.bounds());
        if (p.closed()) ++closed;
    }
    const int open = static_cast<int>(paths.size()) - closed;
    for (const VectorPath& p : paths) {
        round.createdPaths.push_back(p.id);
        round.work.paths.push_back(p);
    }
    if (block) round.work.textBlocks.mutate().push_back(*block);
    // The label stays empty here; the builder below reads the one the committed groups carry.
    round.work.annotations.mutate().push_back(GroupAnnotation{group, "", intent, command.summary(), std::nullopt});
    round.intents.emplace_back(group, intent);
    round.createdGroups.push_back(group);
    round.changed = true;

    const std::string suffix = decoded.notes.empty() ? std::string() : " (" + joinedNotes(decoded.notes) + ")";
    const std::string summary = command.summary();
    // Everything is captured by value, since the builder runs after the commit, when this call's
    // locals are gone.
    round.later(decoded.call, [group, summary, closed, open, box, suffix, fontNote](
                                  const Project&, const std::vector<SceneGroup>& groups) {
        // If the committed design has no group with this id, the text falls back to the plain word
        // "group".
        const auto it = std::find_if(groups.begin(), groups.end(), [&](const SceneGroup& g) { return g.id == group; });
        std::string out = "created " + (it == groups.end() ? std::string("group") : it->label) + ": " + summary +
                          ", " + std::to_string(closed) + " closed";
        if (open > 0) out += ", " + std::to_string(open) + " open";
        out += AssistantTurn::boxText(box) + suffix;
        if (fontNote) out += " (" + *fontNote + ")";
        return out;
    });
    // The substitution is told twice: here to the user in the chat, and above in the result of the
    // call.
    if (fontNote) round.note(summary + ": " + *fontNote + ".");
    return true;
}

// Dispatches on the position of the payload's type in its variant, so these numbers must follow
// the order in which the alternatives are declared. Inserting or moving one shifts every number
// after it. The first seven share drawing, which picks out text itself.
bool apply(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    switch (decoded.command.payload.index()) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: return drawing(decoded, round);
    case 7: return artwork(decoded, round);
    case 8: return combine(decoded, round);
    case 9: return jobProposal(decoded, round);
    case 10: return relief(decoded, round);
    case 11: return modifySelection(decoded, round);
    case 12: return transformGroup(decoded, round);
    case 13: return deleteGroup(decoded, round);
    case 14: return suggestToolpath(decoded, round);
    default: break;
    }
    return false;
}

} // namespace turnCommands

} // namespace quarn
