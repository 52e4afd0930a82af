/*
 * Turns the tool calls of a reply into typed commands whose sizes and places are held to the
 * request's limits. Arguments are parsed loosely, then DecoderRules picks a method by tool name,
 * and that method reads, corrects and packs the values. Geometry goes through fit, which grows,
 * shrinks and moves a rectangle into the material. A value that can be corrected is changed, often
 * with a note, while a missing or unusable one throws AssistantDecodeError. Decoding a list
 * catches that error for each call, so one bad call does not lose the others, and shares a budget
 * of pattern points among them.
 */
#include "QuarnCore/AI/AssistantDecoder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/AI/AssistantGeometry.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

using Json = nlohmann::json;
using Command = AssistantCommand;
using Notes = std::vector<std::string>;

// Sizes no sign needs, past which numbers only overflow what is made of them.
constexpr double maxCapHeight = 5000;
constexpr double moveSidesLimit = 10;

// Polylines come as long lists of pairs, read without a tree.
constexpr std::string_view pointsKey = "points";

// Blank arguments count as an empty object, so a tool that needs a value reports which one is
// missing instead of bad arguments. Text that does not parse, or parses to something other than an
// object, is refused here.
looseJson::PairedObject decoderArguments(const ToolCall& call) {
    // Trimmed in place: the texts are long and are read once.
    constexpr std::string_view blanks = " \t\r\n\v\f";
    std::string_view trimmed = call.argumentsJSON;
    // On all-blank text the search returns npos, and the min turns that into removing everything.
    // The next line then also holds: npos + 1 wraps to 0, and 0 - 0 removes nothing.
    trimmed.remove_prefix(std::min(trimmed.size(), trimmed.find_first_not_of(blanks)));
    trimmed.remove_suffix(trimmed.size() - (trimmed.find_last_not_of(blanks) + 1));
    if (trimmed.empty()) return {Json::object(), std::nullopt};
    std::optional<looseJson::PairedObject> value = looseJson::parseKeepingPairs(trimmed, pointsKey);
    if (!value || !value->object.is_object()) throw AssistantDecodeError::badArguments(call.name);
    return std::move(*value);
}

// The error names both the key and the tool, so the rejection tells which argument was lacking.
double decoderRequired(const Json& args, std::string_view key, const std::string& tool) {
    if (const auto v = looseJson::number(args, key)) return *v;
    throw AssistantDecodeError::missing(std::string(key), tool);
}

double decoderNumberOr(const Json& args, std::string_view key, double fallback) {
    return looseJson::number(args, key).value_or(fallback);
}

// A JSON string that is not empty once the given characters are trimmed away.
std::optional<std::string> decoderFilledText(const Json& args, std::string_view key, std::string_view trimmed) {
    // Trimming only decides whether there is something to keep; the value is returned with its
    // outer blanks.
    std::optional<std::string> value = looseJson::string(args, key);
    if (!value || text::trim(*value, trimmed).empty()) return std::nullopt;
    return value;
}

// The texts of a list whose elements are all texts; none for anything else.
std::optional<std::vector<std::string>> decoderTexts(const Json* list) {
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const Json& e : *list) {
        // One element that is not a text voids the whole list, so callers do not act on part of
        // what was named.
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::string decoderFirst(const std::string& text, std::size_t characters) {
    return std::string(assistantText::firstCharacters(text, characters));
}

// An absent or unknown intent gives the caller's fallback, but a relief intent where relief is not
// allowed gives none. For artwork, whose fallback is vcarve, an unknown word therefore means
// vcarve and a relief word means none.
AssistantIntent decoderIntent(const Json& args, AssistantIntent fallback, bool relief) {
    const std::optional<std::string> raw = looseJson::string(args, "intent");
    if (!raw) return fallback;
    std::string lower = text::asciiLower(*raw);
    std::optional<AssistantIntent> intent = assistantIntent::fromRawValue(lower);
    if (!intent) {
        // The lowercased word is tried as it stands first, then with hyphens as underscores, so
        // both spellings are found.
        std::replace(lower.begin(), lower.end(), '-', '_');
        intent = assistantIntent::fromRawValue(lower);
    }
    if (!intent) return fallback;
    if (!relief && assistantIntent::isRelief(*intent)) return AssistantIntent::none;
    return *intent;
}

// The word a tool's notes speak of: create_svg_path is "svg path".
std::string decoderWord(std::string_view tool) {
    std::string word(tool);
    for (std::size_t at; (at = word.find("create_")) != std::string::npos;) word.erase(at, 7);
    std::replace(word.begin(), word.end(), '_', ' ');
    return word;
}

// Decodes one call. The limits and the tool name are held by reference, so the object must not
// outlive the decoder's limits or the call; the arguments and pairs are its own and may be moved
// from. Rule methods add to the notes while they run, so the notes are complete only after run
// returns.
class DecoderRules {
public:
    DecoderRules(const AssistantLimits& limits, const ToolCall& call, looseJson::PairedObject args,
                 std::size_t patternPoints)
        : limits_(limits), tool_(call.name), args_(std::move(args.object)), pairs_(std::move(args.pairs)),
          patternPoints_(patternPoints) {}

    Command run();
    // Corrections made to the arguments, in the order they were made. Some silent caps, such as a
    // shortened artwork prompt, add none.
    Notes notes;

private:
    const Rect2& material() const { return limits_.material; }
    double required(std::string_view key) const { return decoderRequired(args_, key, tool_); }

    // Moves and, only when it is too large, shrinks a rectangle into the material.
    Rect2 fit(const Rect2& r, const std::string& what) {
        const Rect2& m = material();
        // NaN is tested apart because std::max would return it: a comparison with NaN is false. It
        // can arise from the width of a box whose two edges are both infinite.
        const auto grown = [&](double size) { return std::isnan(size) ? limits_.minFeature : std::max(size, limits_.minFeature); };
        double w = grown(r.width()), h = grown(r.height());
        bool shrunk = false, moved = false;
        // Size is settled before position, because the moves below rely on the rectangle being no
        // larger than the material. The comma joins both assignments under the one condition.
        if (w > m.width()) w = m.width(), shrunk = true;
        if (h > m.height()) h = m.height(), shrunk = true;
        double x = r.minX, y = r.minY;
        if (x < m.minX) x = m.minX, moved = true;
        // With material from 0 to 600, a box at 580 that is 50 wide would end at 630, so its left
        // edge goes to 550. As the width already fits, this cannot push the left edge back out.
        if (x + w > m.maxX) x = m.maxX - w, moved = true;
        if (y < m.minY) y = m.minY, moved = true;
        if (y + h > m.maxY) y = m.maxY - h, moved = true;
        // Shrinking outranks moving, so a box that was both gets a single note. Growth to the
        // minimum feature is not noted.
        if (shrunk) notes.push_back(what + " shrunk to fit the material");
        else if (moved) notes.push_back(what + " moved inside the material");
        return {x, y, x + w, y + h};
    }

    // A negative size is read as its absolute value and x and y stay the lower corner: x 10 with
    // width -50 spans 10 to 60, not -40 to 10.
    Rect2 box() {
        const double x = required("x"), y = required("y");
        const double w = required("width"), h = required("height");
        return fit({x, y, x + std::abs(w), y + std::abs(h)}, decoderWord(tool_));
    }

    // Read once: the pairs are handed over, not copied.
    std::vector<Vec2> points() {
        // A negative limit would become a huge number when cast to an unsigned type, so it is held
        // at 0 first.
        const std::size_t most = static_cast<std::size_t>(std::max(limits_.maxPoints, 0));
        if (pairs_) {
            std::vector<Vec2> out = std::move(*pairs_);
            pairs_.reset();
            // Points past the limit are cut from the end without a note.
            if (out.size() > most) out.resize(most);
            return out;
        }
        const Json* list = looseJson::member(args_, pointsKey);
        if (!list || !list->is_array()) throw AssistantDecodeError::missing(std::string(pointsKey), tool_);
        std::vector<Vec2> out;
        const std::size_t looked = std::min(list->size(), most);
        out.reserve(looked);
        const auto finiteNumber = [](const Json* v) { return v && v->is_number() && std::isfinite(v->get<double>()); };
        // The limit counts entries looked at, not points kept, so a skipped entry is not made up
        // for by a later one. Entries may be arrays of two or more values, or objects with x and
        // y.
        for (std::size_t i = 0; i < looked; ++i) {
            const Json& e = (*list)[i];
            const Json* x = nullptr;
            const Json* y = nullptr;
            if (e.is_array() && e.size() >= 2) x = &e[0], y = &e[1];
            else if (e.is_object()) x = looseJson::member(e, "x"), y = looseJson::member(e, "y");
            if (finiteNumber(x) && finiteNumber(y)) out.emplace_back(x->get<double>(), y->get<double>());
        }
        return out;
    }

    // Moves and scales the points into the material as one piece, proportions kept.
    std::vector<Vec2> clampPoints(std::vector<Vec2> pts, const std::string& what) {
        // The bounding box of all points is fitted first, and the points then follow it. Text uses
        // this with a single point to bring its anchor inside.
        Rect2 b = Rect2::empty;
        for (Vec2 p : pts) b = b.unionWith(Rect2(p.x, p.y, p.x, p.y));
        const Rect2 f = fit(b, what);
        // When nothing had to change, the points go back exactly as given, with no rounding from
        // the scaling below.
        if (f == b) return pts;
        // A flat extent gets scale 1 instead of a division by almost zero. A level line has no
        // height, so fit grows its box, yet the line itself must not be stretched.
        const double sx = b.width() > 1e-9 ? f.width() / b.width() : 1;
        const double sy = b.height() > 1e-9 ? f.height() / b.height() : 1;
        // The smaller scale is used for both axes. Points spanning 1200 by 300 on a 600 by 400
        // material give 0.5 and 1, so they end up 600 by 150.
        const double s = std::min(sx, sy);
        for (Vec2& p : pts) {
            // A spread too wide for a double scales by 0; inf × 0 must not make NaN.
            const Vec2 moved = s == 0 ? Vec2(f.minX, f.minY)
                                      : Vec2(f.minX + s * (p.x - b.minX), f.minY + s * (p.y - b.minY));
            // Rounding alone may step past the fitted box by an ulp.
            p = Vec2(std::clamp(moved.x, f.minX, f.maxX), std::clamp(moved.y, f.minY, f.maxY));
        }
        return pts;
    }

    // The older key wins nothing here: ref is read first, group only when ref gives no text, and
    // "last" when neither does.
    std::string ref() const {
        std::optional<std::string> r = looseJson::string(args_, "ref");
        if (!r) r = looseJson::string(args_, "group");
        return text::trim(r.value_or("last"), " \t");
    }

    // A length hint no larger than the material along that side.
    std::optional<double> sizeHint(std::string_view key, double limit) {
        // A missing, zero or negative hint means no hint, so it is dropped without a note; only a
        // reduction is noted.
        const std::optional<double> v = looseJson::number(args_, key);
        if (!v || *v <= 0) return std::nullopt;
        if (*v > limit) {
            notes.push_back(std::string(key) + " reduced to the material");
            return limit;
        }
        return v;
    }

    Command rectangle();
    Command ellipse();
    Command polygon();
    Command line();
    Command svgPath();
    Command createText();
    Command pattern();
    Command artwork();
    Command jobProposal();
    Command combine();
    Command relief();
    Command modifySelection();
    Command transformGroup();
    Command suggestToolpath();

    const AssistantLimits& limits_;
    const std::string& tool_;
    Json args_;
    std::optional<std::vector<Vec2>> pairs_; // the points member, when it was all number pairs
    std::size_t patternPoints_;
};

// Names must match exactly. Two names lead to artwork, and delete_group needs nothing but its
// label, so it has no method of its own.
Command DecoderRules::run() {
    if (tool_ == "create_rectangle") return rectangle();
    if (tool_ == "create_ellipse") return ellipse();
    if (tool_ == "create_polygon") return polygon();
    if (tool_ == "create_line") return line();
    if (tool_ == "create_svg_path") return svgPath();
    if (tool_ == "create_text") return createText();
    if (tool_ == "create_pattern") return pattern();
    if (tool_ == "generate_artwork" || tool_ == "generate_sketch") return artwork();
    if (tool_ == "propose_job_setup") return jobProposal();
    if (tool_ == "combine_shapes") return combine();
    if (tool_ == "generate_relief") return relief();
    if (tool_ == "modify_selection") return modifySelection();
    if (tool_ == "transform_group") return transformGroup();
    if (tool_ == "delete_group") return {Command::DeleteGroup{ref()}};
    if (tool_ == "suggest_toolpath") return suggestToolpath();
    throw AssistantDecodeError::unknownTool(tool_);
}

Command DecoderRules::rectangle() {
    const Rect2 b = box();
    double r = std::max(decoderNumberOr(args_, "cornerRadius", 0), 0.0);
    // Measured on the fitted box, not the requested one, because a shrunk box allows less. A 40 by
    // 20 box turns a radius of 15 into 10.
    const double half = std::min(b.width(), b.height()) / 2;
    if (r > half) {
        r = half;
        notes.push_back("corner radius reduced to fit");
    }
    return {Command::Rectangle{b, r, decoderIntent(args_, AssistantIntent::none, false)}};
}

Command DecoderRules::ellipse() {
    // Each radius is held to half the minimum feature, so the full width and height reach at least
    // the whole of it.
    const double rx = std::max(std::abs(required("rx")), limits_.minFeature / 2);
    const double ry = std::max(std::abs(required("ry")), limits_.minFeature / 2);
    const double cx = required("cx"), cy = required("cy");
    const Rect2 b = fit({cx - rx, cy - ry, cx + rx, cy + ry}, "ellipse");
    // Centre and radii are taken back from the fitted box. With material starting at 0, cx 50 and
    // rx 80 span -30 to 130, which moves to 0 to 160 and gives a centre of 80.
    return {Command::Ellipse{b.center(), b.width() / 2, b.height() / 2,
                             decoderIntent(args_, AssistantIntent::none, false)}};
}

Command DecoderRules::polygon() {
    const double r = std::max(std::abs(required("radius")), limits_.minFeature / 2);
    const double cx = required("cx"), cy = required("cy");
    const Rect2 b = fit({cx - r, cy - r, cx + r, cy + r}, "polygon");
    int sides = 6;
    if (const auto raw = looseJson::number(args_, "sides")) {
        const double rounded = std::round(*raw);
        // Clamped while still a double, since converting a number too large for an int is
        // undefined. Asking for 100 sides gives 64 and a note, while 2.6 rounds to 3 without one.
        sides = static_cast<int>(std::clamp(rounded, 3.0, 64.0));
        if (rounded < 3 || rounded > 64) notes.push_back("sides limited to " + std::to_string(sides));
    }
    std::optional<double> ratio = looseJson::number(args_, "starInnerRatio");
    // A ratio outside the open range 0 to 1 is dropped without a note. The negated test also drops
    // NaN.
    if (ratio && !(*ratio > 0 && *ratio < 1)) ratio.reset();
    // Half the smaller side: a square shrunk on one axis only would leave the
    // figure standing out of the material at half its width.
    return {Command::Polygon{b.center(), std::min(b.width(), b.height()) / 2, sides,
                             decoderNumberOr(args_, "rotationDeg", 0), ratio,
                             decoderIntent(args_, AssistantIntent::none, false)}};
}

Command DecoderRules::line() {
    std::vector<Vec2> pts = points();
    // Counts the points that survived reading, so a list of three entries with two unreadable ones
    // is refused.
    if (pts.size() < 2) throw AssistantDecodeError::invalid("create_line needs at least two points.");
    pts = clampPoints(std::move(pts), "line");
    // Closing takes three points; with two, the request to close is ignored and the line stays
    // open.
    const bool closed = looseJson::boolean(args_, "closed").value_or(false) && pts.size() >= 3;
    return {Command::Line{std::move(pts), closed, decoderIntent(args_, AssistantIntent::none, false)}};
}

Command DecoderRules::svgPath() {
    std::optional<std::string> d = decoderFilledText(args_, "d", " \t");
    if (!d) throw AssistantDecodeError::missing("d", tool_);
    // The limit is in bytes, and a longer path is refused, not shortened as a prompt or text would
    // be. The path data itself is passed on as it came; only its target box is fitted.
    if (d->size() > static_cast<std::size_t>(std::max(limits_.maxSVGBytes, 0)))
        throw AssistantDecodeError::invalid("The SVG path is too long (over " +
                                            std::to_string(limits_.maxSVGBytes / 1000) + " kB).");
    const Rect2 b = box();
    const bool flipY = looseJson::boolean(args_, "flipY").value_or(true);
    return {Command::SVGPath{std::move(*d), b, flipY, decoderIntent(args_, AssistantIntent::none, false)}};
}

Command DecoderRules::createText() {
    std::optional<std::string> words = decoderFilledText(args_, "text", " \t\r\n\v\f");
    if (!words) throw AssistantDecodeError::missing("text", tool_);
    const std::size_t longest = static_cast<std::size_t>(std::max(limits_.maxTextLength, 0));
    // Counted in characters, not bytes, so that accented or other multibyte text is not cut early.
    if (characters::count(*words) > longest) {
        words = decoderFirst(*words, longest);
        notes.push_back("text shortened to " + std::to_string(longest) + " characters");
    }
    double capHeight = required("capHeight");
    // The minimum is applied before the material's limit, and the notes follow that order, so each
    // one tells of a change to the value the step before left.
    if (capHeight < limits_.minCapHeight) {
        notes.push_back("text raised to the " + assistantText::oneDecimal(limits_.minCapHeight) +
                        " mm minimum height");
        capHeight = limits_.minCapHeight;
    }
    const double usable = material().height() - 2 * limits_.margin;
    // Usable height is the material less both margins: 100 with a margin of 10 leaves 80, so 120
    // becomes 80. The first condition keeps this step from taking the height back below the
    // minimum.
    if (usable >= limits_.minCapHeight && capHeight > usable) {
        notes.push_back("text reduced to fit the material");
        capHeight = usable;
    }
    capHeight = std::min(capHeight, maxCapHeight);
    const double x = required("x"), y = required("y");
    // Only the anchor point is brought inside; the width the words will take plays no part here.
    const Vec2 anchor = clampPoints({Vec2(x, y)}, "text").front();
    std::string align = text::asciiLower(looseJson::string(args_, "align").value_or("left"));
    // An unknown alignment falls back to left without a note.
    if (align != "left" && align != "center" && align != "right") align = "left";
    return {Command::Text{std::move(*words), anchor, capHeight, looseJson::string(args_, "font"),
                          looseJson::boolean(args_, "bold").value_or(false),
                          looseJson::boolean(args_, "italic").value_or(false), std::move(align),
                          decoderIntent(args_, AssistantIntent::none, false)}};
}

Command DecoderRules::pattern() {
    std::optional<std::string> kind = looseJson::string(args_, "type");
    if (!kind) kind = looseJson::string(args_, "patternType");
    const std::string lower = text::asciiLower(kind.value_or("grid"));
    const std::optional<Command::PatternType> type = assistantCommand::patternType(lower);
    // A missing type means grid, but a type that is given and unknown is refused instead of being
    // swapped for another pattern.
    if (!type) throw AssistantDecodeError::invalid("Unknown pattern type “" + lower + "”.");
    // The intent is filled in at the end; the pattern is needed earlier because patternSpacing
    // works from its type, box and spacing.
    Command::Pattern p{*type, box(), std::abs(decoderNumberOr(args_, "spacing", 10)), AssistantIntent::none};
    // Two minimum features, and at least 2: a feature of 1.5 gives 3, one of 0.5 gives 2.
    const double smallest = std::max(2 * limits_.minFeature, 2.0);
    bool raised = false;
    if (smallest > p.spacing) p.spacing = smallest, raised = true;
    // Large boxes at a fine spacing make millions of points; the reply's
    // patterns share a budget too.
    const double spaced = AssistantGeometry::patternSpacing(p, patternPoints_);
    if (spaced > p.spacing) p.spacing = spaced, raised = true;
    // Both raises share one note, written after them so that it gives the final spacing.
    if (raised) notes.push_back("pattern spacing raised to " + assistantText::oneDecimal(p.spacing) + " mm");
    p.intent = decoderIntent(args_, AssistantIntent::none, false);
    return {p};
}

Command DecoderRules::artwork() {
    std::optional<std::string> prompt = decoderFilledText(args_, "prompt", " \t");
    if (!prompt) throw AssistantDecodeError::missing("prompt", tool_);
    const Rect2 b = box();
    // A missing or unknown style ends as line, so it never causes a rejection.
    const auto style =
        assistantCommand::artworkStyle(text::asciiLower(looseJson::string(args_, "style").value_or("")));
    return {Command::Artwork{decoderFirst(*prompt, 1000), b, decoderIntent(args_, AssistantIntent::vcarve, false),
                             style.value_or(Command::ArtworkStyle::line)}};
}

// These sizes describe a new material, so they are not fitted to the present one; they are capped
// at fixed maxima without a note.
Command DecoderRules::jobProposal() {
    std::optional<Command::JobMachine> machine;
    if (const auto raw = looseJson::string(args_, "machine")) {
        const std::string lower = text::asciiLower(*raw);
        machine = lower == "router" || lower == "cnc router" ? Command::JobMachine::cnc
                                                              : assistantCommand::jobMachine(lower);
    }
    const auto size = [&](std::string_view key, double most) -> std::optional<double> {
        const auto v = looseJson::number(args_, key);
        // Zero and negative sizes count as not given, which matters for the check below that
        // something was proposed.
        if (!v || *v <= 0) return std::nullopt;
        return std::min(*v, most);
    };
    Command::JobProposal proposal{size("width", 5000), size("height", 5000), size("thickness", 500), machine,
                                  decoderFirst(looseJson::string(args_, "reason").value_or(""), 300)};
    // A reason alone proposes nothing, so the call is refused.
    if (!proposal.width && !proposal.height && !proposal.thickness && !proposal.machine)
        throw AssistantDecodeError::invalid(
            "propose_job_setup needs at least one of width, height, thickness or machine.");
    return {std::move(proposal)};
}

Command DecoderRules::combine() {
    const Json* refs = looseJson::member(args_, "refs");
    // A list with an element that is not a text gives no labels at all, and the call then fails
    // the check for two.
    std::vector<std::string> raw = decoderTexts(refs).value_or(std::vector<std::string>{});
    if (refs && refs->is_string()) {
        // Labels may also come as one text split at commas. The piece is stored before the test
        // for the end, so the last label, which has no comma after it, is kept.
        for (std::string_view rest = refs->get_ref<const std::string&>();;) {
            const std::size_t comma = rest.find(',');
            raw.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    std::vector<std::string> labels;
    // Blank pieces vanish and order is kept: "a, b,,c" gives a, b and c.
    for (const std::string& label : raw)
        if (std::string t = text::trim(label, " \t"); !t.empty()) labels.push_back(std::move(t));
    if (labels.size() < 2) throw AssistantDecodeError::invalid("combine_shapes needs at least two group labels in refs.");
    const std::string op = text::asciiLower(looseJson::string(args_, "operation").value_or("weld"));
    Command::CombineOperation operation;
    if (op == "weld" || op == "union" || op == "merge" || op == "join") operation = Command::CombineOperation::weld;
    else if (op == "subtract" || op == "difference" || op == "cut" || op == "cut_out" || op == "minus")
        operation = Command::CombineOperation::subtract;
    else throw AssistantDecodeError::invalid("Unknown combine operation “" + op + "”; use weld or subtract.");
    std::optional<AssistantIntent> intent;
    // Set only when the key is present, so the command can tell an intent that was not given from
    // one that is none.
    if (args_.contains("intent")) intent = decoderIntent(args_, AssistantIntent::none, false);
    return {Command::Combine{std::move(labels), operation, intent}};
}

Command DecoderRules::relief() {
    std::optional<std::string> prompt = decoderFilledText(args_, "prompt", " \t");
    if (!prompt) throw AssistantDecodeError::missing("prompt", tool_);
    std::optional<std::string> reference = looseJson::string(args_, "reference");
    if (reference) reference = text::trim(*reference, " \t");
    // A reference of blanks only counts as no reference.
    if (reference && reference->empty()) reference.reset();
    Command::Relief r{decoderFirst(*prompt, 1000), std::nullopt, std::nullopt, std::move(reference)};
    // Width and height are limited one by one, each with its own note, so reducing one does not
    // scale the other.
    r.width = sizeHint("width", material().width());
    r.height = sizeHint("height", material().height());
    return {std::move(r)};
}

Command DecoderRules::modifySelection() {
    const std::string action = text::asciiLower(looseJson::string(args_, "action").value_or(""));
    const auto parsed = assistantCommand::selectionAction(action);
    if (!parsed) throw AssistantDecodeError::invalid("Unknown selection action “" + action + "”.");
    // The prompt is optional here and is passed on without the shortening artwork and relief
    // apply.
    return {Command::ModifySelection{*parsed, looseJson::string(args_, "prompt")}};
}

Command DecoderRules::transformGroup() {
    std::string r = ref();
    double scale = decoderNumberOr(args_, "scale", 1);
    // The negated test catches NaN as well as zero and negative scales, so the clamp below gets a
    // proper number.
    if (!(scale > 0)) {
        notes.push_back("scale must be positive; left unchanged");
        scale = 1;
    }
    scale = std::clamp(scale, 0.01, 100.0);
    // A move past ten material sides only sends the group out of reach.
    const double reach = moveSidesLimit * std::max(material().width(), material().height());
    // On a 600 by 400 material the reach is 6000, so a dx of 9000 becomes 6000 without a note.
    const auto move = [&](std::string_view key) { return std::clamp(decoderNumberOr(args_, key, 0), -reach, reach); };
    const double dx = move("dx"), dy = move("dy");
    return {Command::TransformGroup{std::move(r), dx, dy, scale, decoderNumberOr(args_, "rotationDeg", 0)}};
}

Command DecoderRules::suggestToolpath() {
    const Json* list = looseJson::member(args_, "pathRefs");
    std::vector<std::string> refs = decoderTexts(list).value_or(std::vector<std::string>{});
    // A single text is taken as one label and is not split at commas, unlike the refs of
    // combine_shapes.
    if (list && list->is_string()) refs.push_back(list->get<std::string>());
    // No usable label, including a list spoiled by one that is not a text, means the last group.
    if (refs.empty()) refs.emplace_back("last");
    const auto positive = [&](std::string_view key) -> std::optional<double> {
        const auto v = looseJson::number(args_, key);
        return v && *v > 0 ? v : std::nullopt;
    };
    const std::optional<double> depth = positive("depth");
    const std::optional<double> tileSize = positive("tileSize");
    // The one place that accepts relief intents; the drawing tools turn them into none.
    return {Command::SuggestToolpath{std::move(refs), decoderIntent(args_, AssistantIntent::vcarve, true), depth,
                                     looseJson::string(args_, "toolType"), looseJson::string(args_, "pattern"),
                                     tileSize}};
}

} // namespace

// Throws AssistantDecodeError for a call that cannot be used. The notes are moved out after run,
// when the rules have finished adding to them.
AssistantDecoder::Decoded AssistantDecoder::decode(const ToolCall& call, std::size_t patternPoints) const {
    DecoderRules rules(limits, call, decoderArguments(call), patternPoints);
    Command command = rules.run();
    return {std::move(command), call, std::move(rules.notes)};
}

// A call decoded alone may use the full allowance for one pattern, as there is no reply budget to
// share.
AssistantDecoder::Decoded AssistantDecoder::decode(const ToolCall& call) const {
    return decode(call, AssistantGeometry::maxPatternPoints);
}

AssistantDecoder::Result AssistantDecoder::decode(const std::vector<ToolCall>& calls) const {
    Result result;
    std::size_t patternPoints = AssistantGeometry::maxReplyPatternPoints;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Places are counted by position, not by success: with a limit of 2, a failed first call
        // still uses a place and the third call is rejected.
        if (i >= static_cast<std::size_t>(std::max(limits.maxCommands, 0))) {
            result.rejected.push_back(
                {calls[i], "more than " + std::to_string(limits.maxCommands) + " commands in one turn"});
            continue;
        }
        try {
            // A pattern gets the smaller of what the reply has left and the cap for one pattern,
            // so later patterns may be spaced wider than earlier ones.
            Decoded decoded = decode(calls[i], std::min(patternPoints, AssistantGeometry::maxPatternPoints));
            // Only patterns that decoded are charged. The amount is held to what is left because
            // the counter is unsigned and would wrap below 0.
            if (const auto* p = std::get_if<Command::Pattern>(&decoded.command.payload))
                patternPoints -= std::min(patternPoints, AssistantGeometry::patternPointCount(*p));
            result.commands.push_back(std::move(decoded));
        } catch (const AssistantDecodeError& e) {
            result.rejected.push_back({calls[i], e.what()});
        }
    }
    return result;
}

} // namespace quarn
