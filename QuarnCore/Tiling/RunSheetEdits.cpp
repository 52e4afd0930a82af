/*
 * Edits the operator's checklist and turns its text into G-code comments and printable lines.
 * Notes, ticks and added steps refer to generated steps by string key, and the callers pass in the
 * list of keys that exist now. Added steps share one flat vector, whose order is the order within
 * each anchor. placement() decides where a step shows, and stepsAfter(), nudgeStep() and
 * headerComments() all go through it, so they agree on steps whose anchor has vanished.
 */
#include <algorithm>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/Transliteration.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Tiling/Tiling.h"

namespace quarn {

namespace {

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the Unicode space separators.
bool isBlank(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as it would match without end.
void replaceEvery(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

bool contains(const std::vector<std::string>& keys, const std::string& k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

} // namespace

std::vector<std::string> RunStep::lines() const {
    auto out = RunSheet::lines(title);
    for (auto& l : RunSheet::lines(text)) out.push_back(std::move(l));
    return out;
}

std::string RunSheet::note(const std::string& key) const {
    const auto it = notes.find(key);
    return it == notes.end() ? std::string() : it->second;
}

// Empty text removes the entry, so a cleared note does not keep isEmpty() false.
void RunSheet::setNote(const std::string& text, const std::string& key) {
    if (text.empty()) notes.erase(key);
    else notes[key] = text;
}

// An anchor missing from the keys puts the step at the top, as if it had none. The stored anchor
// is left alone, so a step tied to tile 3 returns to its place when a job cut down to two tiles
// grows again.
std::optional<std::string> RunSheet::placement(const RunStep& step, const std::vector<std::string>& keys) {
    if (step.afterStepID && contains(keys, *step.afterStepID)) return step.afterStepID;
    return std::nullopt;
}

// With no anchor this gathers both the unanchored steps and those whose anchor is not among the
// keys. The result holds copies; changes must go through the ID.
std::vector<RunStep> RunSheet::stepsAfter(const std::optional<std::string>& anchor,
                                          const std::vector<std::string>& keys) const {
    std::vector<RunStep> out;
    for (const RunStep& s : extraSteps)
        if (placement(s, keys) == anchor) out.push_back(s);
    return out;
}

RunStep RunSheet::addStep(const std::optional<std::string>& anchor, std::string title, std::string text) {
    RunStep s{Uuid::random(), anchor, std::move(title), std::move(text)};
    extraSteps.push_back(s);
    return s;
}

void RunSheet::removeStep(const Uuid& id) {
    std::erase_if(extraSteps, [&](const RunStep& s) { return s.id == id; });
}

// The callback gets a reference into extraSteps, so it must not add or remove steps. An unknown ID
// is ignored.
void RunSheet::updateStep(const Uuid& id, const std::function<void(RunStep&)>& edit) {
    const auto it = std::find_if(extraSteps.begin(), extraSteps.end(), [&](const RunStep& s) { return s.id == id; });
    if (it != extraSteps.end()) edit(*it);
}

void RunSheet::moveStep(const Uuid& moved, const Uuid& target, bool after) {
    if (moved == target) return;
    const auto byID = [](const Uuid& id) { return [id](const RunStep& s) { return s.id == id; }; };
    const auto m = std::find_if(extraSteps.begin(), extraSteps.end(), byID(moved));
    if (m == extraSteps.end()) return;
    // Both steps are looked up before anything is erased, so an unknown ID leaves the list as it
    // was.
    if (std::none_of(extraSteps.begin(), extraSteps.end(), byID(target))) return;
    RunStep step = *m;
    extraSteps.erase(m);
    // Erasing shifts the elements, so the target is searched again. Moving A after C in [A, B, C]
    // leaves [B, C] and then gives [B, C, A]. The moved step takes over the target's anchor and so
    // joins its group.
    const auto t = std::find_if(extraSteps.begin(), extraSteps.end(), byID(target));
    step.afterStepID = t->afterStepID;
    extraSteps.insert(after ? t + 1 : t, std::move(step));
}

void RunSheet::nudgeStep(const Uuid& id, bool up, const std::vector<std::string>& keys) {
    const auto m = std::find_if(extraSteps.begin(), extraSteps.end(), [&](const RunStep& s) { return s.id == id; });
    if (m == extraSteps.end()) return;
    // Neighbours are taken from the group shown under the same anchor, not from the vector. If A1
    // and A2 share an anchor and B sits between them, nudging A2 up turns [A1, B, A2] into [A2,
    // A1, B]. At either end of the group nothing happens; a nudge does not cross to another
    // anchor.
    const auto group = stepsAfter(placement(*m, keys), keys);
    const auto i = std::find_if(group.begin(), group.end(), [&](const RunStep& s) { return s.id == id; }) -
                   group.begin();
    const auto n = up ? i - 1 : i + 1;
    if (n < 0 || n >= std::ptrdiff_t(group.size())) return;
    moveStep(id, group[std::size_t(n)].id, !up);
}

void RunSheet::setDone(const std::string& key, bool isDone) {
    if (isDone) done.insert(key);
    else done.erase(key);
}

std::vector<std::string> RunSheet::headerComments(const std::string& key, bool first,
                                                  const std::vector<std::string>& keys) const {
    std::vector<std::string> collected;
    if (contains(keys, key)) collected = lines(note(key));
    // Steps placed at the top come before the first generated step and have no file of their own,
    // so the first file's header carries them.
    for (const RunStep& s : extraSteps) {
        const auto at = placement(s, keys);
        if (at == key || (!at && first))
            for (auto& l : s.lines()) collected.push_back(std::move(l));
    }
    for (auto& l : collected) l = comment(l);
    return collected;
}

// Splits at line breaks, trims blanks at both ends and drops empty lines. The two breaks of "\r\n"
// thus add no blank line: " a \r\n b" gives "a" and "b".
std::vector<std::string> RunSheet::lines(std::string_view text) {
    std::vector<std::string> out;
    std::u32string piece;
    const auto flush = [&] {
        std::size_t b = 0, e = piece.size();
        while (b < e && isBlank(piece[b])) ++b;
        while (e > b && isBlank(piece[e - 1])) --e;
        if (e > b) out.push_back(text::utf8(std::u32string_view(piece).substr(b, e - b)));
        piece.clear();
    };
    for (char32_t c : text::scalars(text)) {
        if (isLineBreak(c)) flush();
        else piece.push_back(c);
    }
    // The last line usually has no break after it and is collected here.
    flush();
    return out;
}

// The comment is closed by a parenthesis, so one inside the text would end it early; they become
// brackets. "cut (2×) at 45°" turns into "cut [2x] at 45 deg". Line breaks are not handled here,
// so the input must be a single line, as lines() gives.
std::string RunSheet::comment(const std::string& line) {
    std::string s = line;
    std::replace(s.begin(), s.end(), '(', '[');
    std::replace(s.begin(), s.end(), ')', ']');
    replaceEvery(s, "\u00B0", " deg");
    replaceEvery(s, "\u00D7", "x");
    replaceEvery(s, "\u201C", "\"");
    replaceEvery(s, "\u201D", "\"");
    replaceEvery(s, "\u2018", "'");
    replaceEvery(s, "\u2019", "'");
    return commentPrefix + icuTransformed(s, "Any-Latin") + ")";
}

// Builds for example "laser-tile2-", the lower-case tool ID and "-oak_shelf" for a board named
// "Oak Shelf". Saved notes, ticks and anchors hold these keys, so a change of format detaches them
// from their steps.
std::string RunSheetStep::key(MachineKind machine, std::optional<std::int64_t> tile, const Uuid& toolID,
                              const std::optional<std::string>& board) {
    std::string k = machine == MachineKind::laser ? "laser" : "router";
    if (tile) k += "-tile" + std::to_string(*tile);
    k += "-" + text::asciiLower(toolID.string());
    if (board && !board->empty()) {
        std::string b = characters::lowerCased(*board);
        std::replace(b.begin(), b.end(), ' ', '_');
        k += "-" + b;
    }
    return k;
}

// The first use of a key stays bare and repeats are numbered from 2: a, b, a gives a, b, a-2. The
// suffix follows list order, so reordering equal keys swaps the notes they find.
std::vector<std::string> RunSheetStep::uniqueKeys(const std::vector<std::string>& keys) {
    std::map<std::string, int> seen;
    std::vector<std::string> out;
    out.reserve(keys.size());
    for (const std::string& k : keys) {
        const int n = ++seen[k];
        out.push_back(n == 1 ? k : k + "-" + std::to_string(n));
    }
    return out;
}

RunSheetHeader RunSheetHeader::make(const JobSetup& job, const std::optional<std::string>& router,
                                    const std::optional<std::string>& laser, const std::string& fields) {
    RunSheetHeader h;
    h.jobName = job.name.empty() ? "Untitled" : job.name;
    const std::string unit = job.units == Units::millimeters ? "mm" : "in";
    const std::string species =
        job.species == WoodSpecies::generic ? std::string() : std::string(job.species.label()) + ", ";
    h.material = species + job.units.format(job.width) + " \u00D7 " + job.units.format(job.height) + " \u00D7 " +
                 job.units.format(job.thickness) + " " + unit;
    // Two or more tiles override the job's own XY origin, since each tile is zeroed at its bottom
    // left.
    const bool tiled = Tiling::count(job, job.tiling) >= 2;
    const std::string corner = tiled ? std::string("Bottom left (tiled jobs use the bottom-left corner)")
                                     : std::string(job.xyOrigin.label());
    h.zero = "XY zero: " + corner + " \u00B7 Z zero: " +
             (job.zOrigin == ZOrigin::machineBed ? "Machine bed (material bottom)" : "Material top");
    std::vector<std::string> parts;
    if (router && !router->empty()) parts.push_back(*router);
    if (laser && !laser->empty()) parts.push_back("Laser: " + *laser);
    for (std::size_t i = 0; i < parts.size(); ++i) h.machine += (i ? " \u00B7 " : "") + parts[i];
    h.fields = fields;
    return h;
}

} // namespace quarn
