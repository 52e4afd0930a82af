/*
 * Gives each assistant command its tool name, intent, one-line summary and hash, maps the nested
 * enumerations to and from text, and builds the decoder's limits and errors. The payload variant
 * drives all of it: its index picks the tool name and marks the drawing commands, while std::visit
 * hands the held struct to one visitor for the summary and another for the hash. The order of the
 * variant's types is therefore a rule shared with the name array and the index comparison below.
 */
#include "QuarnCore/AI/AssistantCommand.h"

#include <fmt/format.h>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/detail/EnumTable.h"

namespace quarn {

namespace {

using Command = AssistantCommand;
using detail::EnumTable;

// Each enumeration has an array of its values and a table pairing them with text. Writing and
// reading both go through that one table, so a word changed here changes in both directions.
constexpr std::array commandPatternTypes{Command::PatternType::grid, Command::PatternType::hexagon,
                                         Command::PatternType::diamond, Command::PatternType::wave};
constexpr EnumTable commandPatternRaw{commandPatternTypes,
                                      {{Command::PatternType::grid, "grid"},
                                       {Command::PatternType::hexagon, "hexagon"},
                                       {Command::PatternType::diamond, "diamond"},
                                       {Command::PatternType::wave, "wave"}}};
constexpr std::array commandArtworkStyles{Command::ArtworkStyle::line, Command::ArtworkStyle::stencil,
                                          Command::ArtworkStyle::silhouette};
constexpr EnumTable commandArtworkRaw{commandArtworkStyles,
                                      {{Command::ArtworkStyle::line, "line"},
                                       {Command::ArtworkStyle::stencil, "stencil"},
                                       {Command::ArtworkStyle::silhouette, "silhouette"}}};
constexpr std::array commandJobMachines{Command::JobMachine::laser, Command::JobMachine::cnc, Command::JobMachine::both};
constexpr EnumTable commandMachineRaw{commandJobMachines,
                                      {{Command::JobMachine::laser, "laser"},
                                       {Command::JobMachine::cnc, "cnc"},
                                       {Command::JobMachine::both, "both"}}};
constexpr std::array commandCombineOperations{Command::CombineOperation::weld, Command::CombineOperation::subtract};
constexpr EnumTable commandCombineRaw{commandCombineOperations,
                                      {{Command::CombineOperation::weld, "weld"},
                                       {Command::CombineOperation::subtract, "subtract"}}};
constexpr std::array commandSelectionActions{Command::SelectionAction::fill, Command::SelectionAction::clear,
                                             Command::SelectionAction::pattern, Command::SelectionAction::outline};
constexpr EnumTable commandSelectionRaw{commandSelectionActions,
                                        {{Command::SelectionAction::fill, "fill"},
                                         {Command::SelectionAction::clear, "clear"},
                                         {Command::SelectionAction::pattern, "pattern"},
                                         {Command::SelectionAction::outline, "outline"}}};

// Joins the refs from index `from` on. Comparing with `from`, not 0, keeps a comma off the front
// when the first refs are skipped: {"A", "B", "C"} from 1 gives "B, C". A start at or past the end
// gives an empty string.
std::string joinedRefs(const std::vector<std::string>& refs, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < refs.size(); ++i) {
        if (i > from) out += ", ";
        out += refs[i];
    }
    return out;
}

std::string commandSize(const Rect2& box) {
    return assistantText::oneDecimal(box.width()) + " × " + assistantText::oneDecimal(box.height());
}

// One overload per payload type and no catch-all, so a type added to the variant does not compile
// until it has a summary here.
struct CommandSummary {
    std::string operator()(const Command::Rectangle& c) const { return "rectangle " + commandSize(c.box); }
    std::string operator()(const Command::Ellipse& c) const {
        // Radii are compared with a tolerance because rounding can leave a circle's two values
        // slightly apart. The text shows full widths, not radii: rx 10 and ry 10 give a diameter
        // of 20, rx 10 and ry 5 give 20 by 10.
        if (std::abs(c.rx - c.ry) < 1e-6) return "circle ⌀" + assistantText::oneDecimal(2 * c.rx);
        return "ellipse " + assistantText::oneDecimal(2 * c.rx) + " × " + assistantText::oneDecimal(2 * c.ry);
    }
    std::string operator()(const Command::Polygon& c) const {
        // Presence of the ratio decides, not its value, so a stored 0 still reads as a star. With
        // 5 sides the text is "5-point star" or "5-sided polygon".
        return fmt::format("{}{}", c.sides, c.starInnerRatio ? "-point star" : "-sided polygon");
    }
    std::string operator()(const Command::Line& c) const {
        return fmt::format("{} with {} points", c.closed ? "shape" : "line", c.points.size());
    }
    std::string operator()(const Command::SVGPath& c) const { return "path " + commandSize(c.box); }
    std::string operator()(const Command::Text& c) const {
        return "text “" + std::string(assistantText::firstCharacters(c.text, 30)) + "”";
    }
    std::string operator()(const Command::Pattern& c) const {
        return std::string(assistantCommand::rawValue(c.type)) + " pattern";
    }
    std::string operator()(const Command::Artwork& c) const {
        return "artwork: " + std::string(assistantText::firstCharacters(c.prompt, 40));
    }
    std::string operator()(const Command::Combine& c) const {
        if (c.operation == Command::CombineOperation::weld) return "weld " + joinedRefs(c.refs, 0);
        // The first ref is the shape that is kept and the rest are cut from it: {"A", "B", "C"}
        // reads "A with B, C cut out". The "?" stands in for an empty list, where front() would be
        // undefined.
        return (c.refs.empty() ? std::string("?") : c.refs.front()) + " with " + joinedRefs(c.refs, 1) + " cut out";
    }
    std::string operator()(const Command::JobProposal&) const { return "Job Setup proposal"; }
    std::string operator()(const Command::Relief& c) const {
        return "3D relief: " + std::string(assistantText::firstCharacters(c.prompt, 40));
    }
    std::string operator()(const Command::ModifySelection& c) const {
        return std::string(assistantCommand::rawValue(c.action)) + " selection";
    }
    std::string operator()(const Command::TransformGroup& c) const { return "adjust " + c.ref; }
    std::string operator()(const Command::DeleteGroup& c) const { return "delete " + c.ref; }
    std::string operator()(const Command::SuggestToolpath& c) const {
        return "toolpath suggestion (" + std::string(assistantIntent::label(c.intent)) + ")";
    }
};

// Field by field, in declaration order, as equality compares them.
struct CommandHash {
    // A reference, so the const overloads can feed the caller's hasher, which already holds the
    // variant index. Fields hashed here must also take part in equality, or equal commands could
    // hash differently; a compared field left out would only cost collisions.
    Hasher& h;
    void point(Vec2 p) const { h.add(p.x).add(p.y); }
    void box(const Rect2& r) const { h.add(r.minX).add(r.minY).add(r.maxX).add(r.maxY); }
    void intent(AssistantIntent i) const { h.add(static_cast<int>(i)); }
    void operator()(const Command::Rectangle& c) const { box(c.box); h.add(c.cornerRadius); intent(c.intent); }
    void operator()(const Command::Ellipse& c) const { point(c.center); h.add(c.rx).add(c.ry); intent(c.intent); }
    void operator()(const Command::Polygon& c) const {
        point(c.center); h.add(c.radius).add(c.sides).add(c.rotationDeg).add(c.starInnerRatio); intent(c.intent);
    }
    void operator()(const Command::Line& c) const {
        for (Vec2 p : c.points) point(p);
        // The count goes in as well as the points, so the length of the list is part of the hash.
        h.add(static_cast<std::int64_t>(c.points.size())).add(c.closed); intent(c.intent);
    }
    void operator()(const Command::SVGPath& c) const { h.add(c.d); box(c.box); h.add(c.flipY); intent(c.intent); }
    void operator()(const Command::Text& c) const {
        h.add(c.text); point(c.anchor); h.add(c.capHeight).add(c.font).add(c.bold).add(c.italic).add(c.align);
        intent(c.intent);
    }
    void operator()(const Command::Pattern& c) const {
        h.add(static_cast<int>(c.type)); box(c.box); h.add(c.spacing); intent(c.intent);
    }
    void operator()(const Command::Artwork& c) const {
        h.add(c.prompt); box(c.box); intent(c.intent); h.add(static_cast<int>(c.style));
    }
    void operator()(const Command::Combine& c) const {
        // Presence is hashed before the value, which keeps a combine without an intent distinct
        // from one whose intent is `none`. The machine of a job proposal is treated the same way.
        h.add(c.refs).add(static_cast<int>(c.operation)).add(c.intent.has_value());
        if (c.intent) intent(*c.intent);
    }
    void operator()(const Command::JobProposal& c) const {
        h.add(c.width).add(c.height).add(c.thickness).add(c.machine.has_value());
        if (c.machine) h.add(static_cast<int>(*c.machine));
        h.add(c.reason);
    }
    void operator()(const Command::Relief& c) const { h.add(c.prompt).add(c.width).add(c.height).add(c.reference); }
    void operator()(const Command::ModifySelection& c) const { h.add(static_cast<int>(c.action)).add(c.prompt); }
    void operator()(const Command::TransformGroup& c) const {
        h.add(c.ref).add(c.dx).add(c.dy).add(c.scale).add(c.rotationDeg);
    }
    void operator()(const Command::DeleteGroup& c) const { h.add(c.ref); }
    void operator()(const Command::SuggestToolpath& c) const {
        h.add(c.refs); intent(c.intent); h.add(c.depth).add(c.toolType).add(c.pattern).add(c.tileSize);
    }
};

} // namespace

// Index 0 is Rectangle and "create_rectangle", index 14 is SuggestToolpath and "suggest_toolpath".
// Moving an entry in only one of the two lists still compiles but gives commands the wrong names.
std::string_view AssistantCommand::toolName() const { return assistantCommand::toolNames[payload.index()]; }

// Empty means the command has no intent to give, which differs from `AssistantIntent::none`, the
// default of the structs that carry one. The member is found by its name, so a new payload type
// with an `intent` field is picked up without a change here.
std::optional<AssistantIntent> AssistantCommand::intent() const {
    return std::visit(
        // Combine's intent is optional already; the job, relief and edit commands have none.
        [](const auto& c) -> std::optional<AssistantIntent> {
            if constexpr (requires { c.intent; }) return c.intent;
            else return std::nullopt;
        },
        payload);
}

// A toolpath suggestion counts by its intent. Other commands do not, even when their own intent is
// a relief one.
bool AssistantCommand::isRelief() const {
    if (std::holds_alternative<Relief>(payload)) return true;
    if (const auto* s = std::get_if<SuggestToolpath>(&payload)) return assistantIntent::isRelief(s->intent);
    return false;
}

// Rectangle is 0 and Combine is 8; JobProposal at 9 is the first that draws nothing. A type
// inserted before JobProposal shifts this bound.
bool AssistantCommand::createsVectors() const { return payload.index() <= 8; }

std::string AssistantCommand::summary() const { return std::visit(CommandSummary{}, payload); }

namespace assistantCommand {
std::string_view rawValue(AssistantCommand::PatternType v) { return commandPatternRaw[v]; }
std::string_view rawValue(AssistantCommand::ArtworkStyle v) { return commandArtworkRaw[v]; }
std::string_view rawValue(AssistantCommand::JobMachine v) { return commandMachineRaw[v]; }
std::string_view rawValue(AssistantCommand::CombineOperation v) { return commandCombineRaw[v]; }
std::string_view rawValue(AssistantCommand::SelectionAction v) { return commandSelectionRaw[v]; }
// The readers return an empty optional for text that is not in the table, leaving the caller to
// decide how to treat an unknown word.
std::optional<AssistantCommand::PatternType> patternType(std::string_view raw) { return commandPatternRaw.find(raw); }
std::optional<AssistantCommand::ArtworkStyle> artworkStyle(std::string_view raw) { return commandArtworkRaw.find(raw); }
std::optional<AssistantCommand::JobMachine> jobMachine(std::string_view raw) { return commandMachineRaw.find(raw); }
std::optional<AssistantCommand::CombineOperation> combineOperation(std::string_view raw) {
    return commandCombineRaw.find(raw);
}
std::optional<AssistantCommand::SelectionAction> selectionAction(std::string_view raw) {
    return commandSelectionRaw.find(raw);
}
} // namespace assistantCommand

AssistantLimits AssistantLimits::forJob(const JobSetup& job, double minFeature) {
    // Filled by position, so the values must follow the member order of AssistantLimits: a 10 mm
    // margin, a 6 mm cap height, 200 commands, 200 characters, 50000 path bytes and 5000 points.
    // Swapped neighbours of the same type would still compile.
    return {Rect2(0, 0, job.width, job.height), 10, minFeature, 6, 200, 200, 50000, 5000};
}

// Private, so errors come from the four factories below. The description goes only to the base
// class and equality ignores it.
AssistantDecodeError::AssistantDecodeError(Kind kind, std::string subject, std::string field,
                                           const std::string& description)
    : Error(description), kind_(kind), subject_(std::move(subject)), field_(std::move(field)) {}

AssistantDecodeError AssistantDecodeError::unknownTool(std::string name) {
    // The text is built before the return because the braced arguments are evaluated left to right
    // and `name` is moved from before the description is reached.
    const std::string text = "The assistant called an unknown tool “" + name + "”.";
    return {Kind::unknownTool, std::move(name), {}, text};
}

AssistantDecodeError AssistantDecodeError::badArguments(std::string tool) {
    const std::string text = "The arguments for " + tool + " were not valid JSON.";
    return {Kind::badArguments, std::move(tool), {}, text};
}

// Both parameters are strings, field first and tool second, so a swap compiles unnoticed.
// missing("width", "create_rectangle") reads "create_rectangle is missing “width”."
AssistantDecodeError AssistantDecodeError::missing(std::string field, std::string tool) {
    const std::string text = tool + " is missing “" + field + "”.";
    return {Kind::missing, std::move(tool), std::move(field), text};
}

AssistantDecodeError AssistantDecodeError::invalid(std::string message) {
    // Copied first, since the message serves as both subject and description and the move would
    // otherwise empty it before the second use.
    const std::string text = message;
    return {Kind::invalid, std::move(message), {}, text};
}

} // namespace quarn

std::size_t std::hash<quarn::AssistantCommand>::operator()(const quarn::AssistantCommand& c) const noexcept {
    quarn::Hasher h;
    // The index goes in first, so payloads of different types with the same field values still
    // feed the hasher different input.
    h.add(static_cast<std::int64_t>(c.payload.index()));
    std::visit(quarn::CommandHash{h}, c.payload);
    return h.value();
}
