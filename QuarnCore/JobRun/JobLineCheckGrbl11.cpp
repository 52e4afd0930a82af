// A line read the way Grbl 1.1h's gc_execute_line reads it: the words are
// parsed and sorted into commands, the commands are held to a table of its
// rules, and only then is it decided what can be left out.
#include "QuarnCore/JobRun/JobLineCheckGrbl11.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <array>
#include <cstdint>
#include <span>

#include "QuarnCore/Machine/Grbl.h"

namespace quarn::joblines {

namespace {

std::string quoted(const std::string& s) {
    return "\u201C" + s + "\u201D";
}

template <class Text> std::string joined(const std::vector<Text>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += separator;
        out += p;
    }
    return out;
}

bool isAxis(char letter) {
    return letter == 'X' || letter == 'Y' || letter == 'Z';
}

bool contains(std::string_view letters, char letter) {
    return letters.find(letter) != std::string_view::npos;
}

// The value letters Grbl 1.1 reads; any other letter but G and M it refuses.
constexpr std::string_view valueLetters = "FIJKLNPRSTXYZ";

// ---- Words: each G and M code's group, or why Grbl refuses it.

// Grbl 1.1's modal groups; of two codes in one of the groups below, neither
// can go without changing what the job does.
enum class Group {
    none,
    nonModal,
    motion,
    plane,
    distance,
    arcDistance,
    feedMode,
    units,
    cutter,
    toolLength,
    coord,
    control,
    stop,
    spindle,
    coolant
};

bool neverLeftOut(Group g) {
    return g == Group::plane || g == Group::distance || g == Group::feedMode || g == Group::units ||
           g == Group::coord || g == Group::nonModal || g == Group::toolLength || g == Group::spindle ||
           g == Group::coolant;
}

std::string groupName(Group g) {
    switch (g) {
    case Group::motion:
        return "motion";
    case Group::plane:
        return "plane";
    case Group::distance:
        return "distance";
    case Group::feedMode:
        return "feed-mode";
    case Group::units:
        return "units";
    case Group::coord:
        return "work-offset";
    case Group::spindle:
        return "spindle";
    case Group::coolant:
        return "coolant";
    case Group::toolLength:
        return "tool-length";
    default:
        return "same-kind";
    }
}

// How Grbl 1.1h takes a G or M word: its group when it runs it; when it
// refuses it, what the word does and whether leaving it out keeps the job.
struct Verdict {
    Group group = Group::none;
    bool refused = false;
    bool leavable = false;
    std::string why;
    std::string companions;  // value letters that only this word uses
    bool ownsValues = false; // a code Grbl doesn't know: every value word but the axes is its own
};

Verdict gWord(const Word& w) {
    const int g = w.whole, h = w.hundredths;
    auto ok = [](Group group) { return Verdict{group, false, false, {}, {}}; };
    auto no = [](bool leavable, std::string why, std::string companions = {}) {
        return Verdict{Group::none, true, leavable, std::move(why), std::move(companions)};
    };
    if ((g == 28 || g == 30 || g == 92) && (h == 0 || h == 10))
        return ok(Group::nonModal);
    if ((g == 4 || g == 10 || g == 53) && h == 0)
        return ok(Group::nonModal);
    if (g == 38 && (h == 20 || h == 30 || h == 40 || h == 50))
        return ok(Group::motion);
    if (g == 91 && h == 10)
        return ok(Group::arcDistance);
    if (g == 43 && h == 10)
        return ok(Group::toolLength);
    if (g == 64 || (g == 61 && h == 10))
        return no(true, "path blending", "PQ");
    // Without its offset every later Z would land a tool's length off: what
    // changes where an axis word goes is never left out.
    if (g == 43 && h == 0)
        return no(false, "a tool length offset from a tool table", "H");
    if ((g == 41 || g == 42) && h == 0)
        return no(false, "cutter compensation");
    if (g >= 81 && g <= 89 && h == 0)
        return no(false, "a canned cycle");
    if ((g == 98 || g == 99) && h == 0)
        return no(true, "the canned-cycle return mode");
    if (h != 0)
        return no(false, "a code GRBL 1.1 doesn't know");
    switch (g) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 80:
        return ok(Group::motion);
    case 17:
    case 18:
    case 19:
        return ok(Group::plane);
    case 90:
    case 91:
        return ok(Group::distance);
    case 93:
    case 94:
        return ok(Group::feedMode);
    case 20:
    case 21:
        return ok(Group::units);
    case 40:
        return ok(Group::cutter);
    case 49:
        return ok(Group::toolLength);
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
        return ok(Group::coord);
    case 61:
        return ok(Group::control);
    default:
        return no(false, "a code GRBL 1.1 doesn't know");
    }
}

Verdict mWord(const Word& w) {
    if (w.hundredths != 0)
        return {Group::none, true, false, "a code GRBL 1.1 doesn't know", {}};
    switch (w.whole) {
    case 0:
    case 1:
    case 2:
    case 30:
        return {Group::stop, false, false, {}, {}};
    case 3:
    case 4:
    case 5:
        return {Group::spindle, false, false, {}, {}};
    case 8:
    case 9:
        return {Group::coolant, false, false, {}, {}};
    case 6:
        return {Group::none, true, true, "a tool change", {}};
    case 66:
        return {Group::none, true, true, "waiting for an input", "PELQ"};
    default:
        return {Group::none, true, true, "a code GRBL 1.1 doesn't run", {}, true};
    }
}

// ---- Commands: what the codes that stay ask for.

// Grbl's non-modal group: one of them at most stays on a line.
enum class NonModal { none, dwell, setOffsets, goHome, setHome, setOrigin, resetOrigin, machineCoords };

struct Commands {
    int motion = -1;   // written on the line: 0, 1, 2, 3, 38 or 80
    int plane = -1;    // written on the line: 17, 18 or 19
    int feedMode = -1; // written on the line: 93 or 94
    NonModal nonModal = NonModal::none;
    bool toolOffset = false; // G43.1, or G43 where the firmware runs it
    bool spindleOn = false;
    std::vector<std::string_view> axisClaims; // the codes that take the line's axis words, as written

    // A command other than the motion takes the axis words.
    bool axesTakenOtherwise() const {
        return toolOffset || nonModal == NonModal::setOffsets || nonModal == NonModal::goHome ||
               nonModal == NonModal::setOrigin;
    }
};

Commands commandsOf(std::span<const Word> words, const std::vector<bool>& left) {
    Commands c;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        if (i < left.size() && left[i])
            continue;
        const int n = w.whole, h = w.hundredths;
        if (w.letter == 'M' && h == 0 && (n == 3 || n == 4))
            c.spindleOn = true;
        if (w.letter != 'G')
            continue;
        bool claims = false;
        if ((n <= 3 && h == 0) || n == 38) {
            c.motion = n;
            claims = true;
        } else if (n == 80 && h == 0) {
            c.motion = 80;
        } else if (n >= 17 && n <= 19 && h == 0) {
            c.plane = n;
        } else if ((n == 93 || n == 94) && h == 0) {
            c.feedMode = n;
        } else if (n == 43 && (h == 0 || h == 10)) {
            c.toolOffset = claims = true;
        } else if (h == 0 && (n == 4 || n == 10 || n == 28 || n == 30 || n == 53 || n == 92)) {
            c.nonModal = n == 4    ? NonModal::dwell
                         : n == 10 ? NonModal::setOffsets
                         : n == 53 ? NonModal::machineCoords
                         : n == 92 ? NonModal::setOrigin
                                   : NonModal::goHome;
            claims = n != 4 && n != 53;
        } else if (h == 10 && (n == 28 || n == 30 || n == 92)) {
            c.nonModal = n == 92 ? NonModal::resetOrigin : NonModal::setHome;
        }
        if (claims)
            c.axisClaims.push_back(w.text);
    }
    return c;
}

// A line once its words are sorted: what Grbl refused of them, the commands
// that stay, and the modal state they are read against.
struct Block {
    std::span<const Word> words;
    std::vector<bool> left; // left out with a refusal
    std::vector<Finding> findings;
    std::string foreignCode; // a code Grbl doesn't run that owns the line's value words
    std::string companions;  // value letters that go with a refused code
    Commands commands;
    std::array<int, 26> values{}; // the value word that stays for each letter, -1 for none
    int motion = 0, plane = 17;         // as the line runs them
    bool axes = false;                  // axis words stay
    bool motionRuns = false;            // the motion takes the axis words (or is written)

    bool has(char letter) const { return values[static_cast<std::size_t>(letter - 'A')] >= 0; }
    const Word& value(char letter) const { return words[static_cast<std::size_t>(values[static_cast<std::size_t>(letter - 'A')])]; }
    bool arcRuns() const { return motionRuns && (motion == 2 || motion == 3); }

    void refuse(std::size_t i, bool leavable, std::string why) {
        left[i] = true;
        findings.push_back({std::string(words[i].text), std::move(why), leavable});
    }
    void goesAlong(std::size_t i) {
        left[i] = true;
        findings.push_back({std::string(words[i].text), {}, true});
    }
    bool leavable() const {
        for (const Finding& f : findings)
            if (!f.leavable)
                return false;
        return true;
    }
    // The commands and values that stay, read against the lines before.
    void settle(const Modal& modal) {
        commands = commandsOf(words, left);
        values.fill(-1);
        axes = false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (left[i] || !contains(valueLetters, words[i].letter))
                continue;
            if (!has(words[i].letter))
                values[static_cast<std::size_t>(words[i].letter - 'A')] = static_cast<int>(i);
            axes |= isAxis(words[i].letter);
        }
        motion = commands.motion >= 0 ? commands.motion : modal.motion;
        plane = commands.plane >= 0 ? commands.plane : modal.plane;
        motionRuns = commands.motion >= 0 || (commands.axisClaims.empty() && axes);
    }
};

// ---- Grbl 1.1's rules for the commands that stay, in its own order of checks.

Finding refusal(std::string words, std::string why) {
    return {std::move(words), std::move(why), false};
}

// The axes and arc offsets of a plane, as Grbl pairs them.
std::string planeAxes(int plane) {
    return plane == 18 ? "ZX" : plane == 19 ? "YZ" : "XY";
}
std::string planeOffsets(int plane) {
    return plane == 18 ? "KI" : plane == 19 ? "JK" : "IJ";
}

struct Rule {
    int error; // Grbl's answer to a line that breaks the rule
    bool (*applies)(const Block&);
    std::string (*uses)(const Block&); // the value letters its command reads
    std::optional<Finding> (*broken)(const Block&);
};

std::string nothing(const Block&) {
    return {};
}

const Rule rules[] = {
    {24, [](const Block& b) { return b.commands.axisClaims.size() > 1; }, nothing,
     [](const Block& b) -> std::optional<Finding> {
         return refusal(joined(b.commands.axisClaims, ", "), "two commands that both take the axis words");
     }},
    {28, [](const Block& b) { return b.commands.nonModal == NonModal::dwell; },
     [](const Block&) { return std::string("P"); },
     [](const Block& b) -> std::optional<Finding> {
         if (!b.has('P'))
             return refusal("G4", "a dwell without its time (P)");
         return std::nullopt;
     }},
    // G10: axis words first (26), then L and P, of which Grbl wants one (28);
    // it reads both as whole numbers, a missing one as 0.
    {26, [](const Block& b) { return b.commands.nonModal == NonModal::setOffsets; },
     [](const Block&) { return std::string("LPR"); },
     [](const Block& b) -> std::optional<Finding> {
         if (!b.axes)
             return refusal("G10", "setting offsets without axis words");
         if (!b.has('L') && !b.has('P'))
             return refusal("G10", "setting offsets without its L and P words");
         if (b.has('P') && std::trunc(b.value('P').value) > 6)
             return refusal(std::string(b.value('P').text), "a work offset GRBL 1.1 doesn't have");
         const double l = b.has('L') ? std::trunc(b.value('L').value) : 0;
         if (l != 2 && l != 20)
             return b.has('L') ? refusal(std::string(b.value('L').text), "a kind of G10 GRBL 1.1 doesn't have")
                               : refusal("G10", "setting offsets without its L word");
         // Elsewhere R turns the offset; Grbl refuses it (error:20 with L2, 36 with L20).
         if (b.has('R'))
             return refusal(std::string(b.value('R').text), "a rotated work offset");
         return std::nullopt;
     }},
    {26, [](const Block& b) { return b.commands.nonModal == NonModal::setOrigin; }, nothing,
     [](const Block& b) -> std::optional<Finding> {
         if (!b.axes)
             return refusal("G92", "setting the origin without axis words");
         return std::nullopt;
     }},
    {37, [](const Block& b) { return b.commands.toolOffset; }, nothing,
     [](const Block& b) -> std::optional<Finding> {
         if (b.has('X') || b.has('Y'))
             return refusal("G43.1", "a tool length offset on an axis other than Z");
         if (!b.has('Z'))
             return refusal("G43.1", "a tool length offset without its Z word");
         return std::nullopt;
     }},
    {30, [](const Block& b) { return b.commands.nonModal == NonModal::machineCoords; }, nothing,
     [](const Block& b) -> std::optional<Finding> {
         if (b.motion != 0 && b.motion != 1)
             return refusal("G53", "a machine-coordinate move without G0 or G1");
         return std::nullopt;
     }},
    {31, [](const Block& b) { return b.motion == 80; }, nothing,
     [](const Block& b) -> std::optional<Finding> {
         if (b.axes)
             return refusal("G80", "axis words while the motion is cancelled (G80)");
         return std::nullopt;
     }},
    // An arc: its end point (26), one of it in the plane (32), a radius or a
    // centre in the plane (35).
    {26, [](const Block& b) { return b.arcRuns(); },
     [](const Block& b) { return std::string(b.has('R') ? "R" : "IJK"); },
     [](const Block& b) -> std::optional<Finding> {
         const std::string code = "G" + std::to_string(b.motion);
         const std::string axes = planeAxes(b.plane), centre = planeOffsets(b.plane);
         if (!b.axes)
             return refusal(code, "an arc without its end point");
         if (!b.has(axes[0]) && !b.has(axes[1]))
             return refusal(code, "an arc with no end point in its plane");
         if (!b.has('R') && !b.has(centre[0]) && !b.has(centre[1]))
             return refusal(code, "an arc without its centre in its plane");
         return std::nullopt;
     }},
    // Grbl has no use for an arc's P (36); elsewhere it adds turns.
    {36, [](const Block& b) { return b.arcRuns() && b.has('P'); }, nothing,
     [](const Block& b) -> std::optional<Finding> { return refusal(std::string(b.value('P').text), "the arc's turns"); }},
    {26, [](const Block& b) { return b.motionRuns && b.motion == 38; }, nothing,
     [](const Block& b) -> std::optional<Finding> {
         if (!b.axes)
             return refusal("G38", "a probe move without its end point");
         return std::nullopt;
     }},
};

// The value letters the commands of the line read.
std::string usedLetters(const Block& b) {
    std::string used = "NFST";
    for (const Rule& rule : rules)
        if (rule.applies(b))
            used += rule.uses(b);
    if (!b.commands.axisClaims.empty() || b.motionRuns)
        used += "XYZ";
    return used;
}

// ---- Parsing: the words Grbl refuses as it reads them.

// G and M codes: refused ones, and the later of two in one group.
void sortCodes(Block& b) {
    std::array<int, static_cast<std::size_t>(Group::coolant) + 1> first;
    first.fill(-1);
    for (std::size_t i = 0; i < b.words.size(); ++i) {
        const Word& w = b.words[i];
        if (w.letter != 'G' && w.letter != 'M')
            continue;
        const Verdict verdict = w.letter == 'G' ? gWord(w) : mWord(w);
        if (verdict.refused) {
            b.refuse(i, verdict.leavable, verdict.why);
            if (verdict.leavable) {
                b.companions += verdict.companions;
                if (verdict.ownsValues && b.foreignCode.empty())
                    b.foreignCode = std::string(w.text);
            }
            continue;
        }
        int& at = first[static_cast<std::size_t>(verdict.group)];
        if (at < 0) {
            at = static_cast<int>(i);
            continue;
        }
        // Two codes of one group: the later goes, or a G80 beside a motion.
        const Word& earlier = b.words[static_cast<std::size_t>(at)];
        const bool cancelFirst = verdict.group == Group::motion && earlier.whole == 80 && earlier.hundredths == 0;
        const std::size_t gone = cancelFirst ? static_cast<std::size_t>(at) : i;
        // Of two motions only the file knows which it meant; a cancel beside a
        // motion means that motion, as the same code twice means itself.
        const bool meant = verdict.group != Group::motion || cancelFirst || (w.whole == 80 && w.hundredths == 0) ||
                           (w.whole == earlier.whole && w.hundredths == earlier.hundredths);
        b.refuse(gone, meant && !neverLeftOut(verdict.group),
                 "two " + groupName(verdict.group) + " codes on one line");
        if (gone != i)
            at = static_cast<int>(i);
    }
}

// Value words: those of a refused code go with it; letters Grbl doesn't
// read and repeated ones are refused.
void sortValues(Block& b, const Modal& modal) {
    b.settle(modal); // every value word still counts, for what the line could read
    const std::string readable = usedLetters(b);
    auto keptCanRead = [&](char letter) {
        if (letter == 'F' || letter == 'S')
            return b.motionRuns || b.commands.spindleOn || b.axes;
        return contains(readable, letter) && letter != 'N' && letter != 'T';
    };
    const bool lineMoves = b.motionRuns || !b.commands.axisClaims.empty();
    std::uint32_t seen = 0; // letters met, a bit each
    for (std::size_t i = 0; i < b.words.size(); ++i) {
        const Word& w = b.words[i];
        if (w.letter == 'G' || w.letter == 'M')
            continue;
        const bool known = contains(valueLetters, w.letter);
        const bool rotary = w.letter == 'A' || w.letter == 'B' || w.letter == 'C';
        if (!b.foreignCode.empty() && !isAxis(w.letter) && w.letter != 'N') {
            if (known && keptCanRead(w.letter)) {
                b.refuse(i, false, "a value that " + b.foreignCode + " or the rest of the line could take");
                continue;
            }
            // A letter Grbl doesn't read belongs to the code as long as no
            // move on the line could take it.
            if (known || (!rotary && w.letter != 'O' && !lineMoves)) {
                b.goesAlong(i);
                continue;
            }
        }
        if (contains(b.companions, w.letter) && !(known && keptCanRead(w.letter))) {
            b.goesAlong(i);
            continue;
        }
        if (!known) {
            b.refuse(i, w.letter == 'H',
                     w.letter == 'H'   ? std::string("a tool length offset number")
                     : w.letter == 'O' ? std::string("program flow (O words)")
                     : rotary          ? std::string("a rotary axis")
                                       : "a word GRBL 1.1 doesn't read");
            continue;
        }
        const std::uint32_t bit = std::uint32_t(1) << (w.letter - 'A');
        if (seen & bit)
            b.refuse(i, false, "the word " + std::string(1, w.letter) + " twice");
        seen |= bit;
    }
    // Without the code, its axis words would run the modal motion instead.
    if (!b.foreignCode.empty() && b.axes && b.commands.motion < 0 && b.commands.axisClaims.empty())
        b.findings.push_back(refusal(b.foreignCode, "axis words that would move once it goes"));
}

} // namespace

bool scan(std::string_view line, bool lenient, std::vector<Word>& out, std::optional<std::string>* unreadable) {
    out.clear();
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Bytes the controller acts on at once are left to the session's own check.
        if (Grbl::isCommandByte(c) || c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // Comments never reach the controller's parser.
        if (c == ';')
            break;
        if (c == '(') {
            const std::size_t close = line.find(')', i);
            i = close == std::string_view::npos ? n : close + 1;
            continue;
        }
        const char letter = static_cast<char>(std::toupper(c));
        if (letter < 'A' || letter > 'Z') {
            if (lenient) {
                ++i;
                continue;
            }
            if (unreadable)
                *unreadable = c == '#'   ? "# parameters"
                              : c == '[' ? "an expression"
                                         : "the character " + quoted(std::string(1, static_cast<char>(c)));
            return false;
        }
        // A sign, digits and one point, no exponent.
        std::size_t j = i + 1;
        if (j < n && (line[j] == '-' || line[j] == '+'))
            ++j;
        const std::size_t digitsFrom = j;
        bool point = false;
        while (j < n && (std::isdigit(static_cast<unsigned char>(line[j])) || (line[j] == '.' && !point))) {
            if (line[j] == '.')
                point = true;
            ++j;
        }
        const std::string_view number = line.substr(digitsFrom, j - digitsFrom);
        if (number.empty() || number == ".") {
            if (lenient) {
                i = j;
                continue;
            }
            if (unreadable) {
                const bool parameter =
                    line.find('#') != std::string_view::npos || line.find('[') != std::string_view::npos;
                *unreadable = parameter ? std::string("# parameters")
                                        : "the word " + quoted(std::string(line.substr(i, j - i + (j < n))));
            }
            return false;
        }
        Word& w = out.emplace_back();
        w.letter = letter;
        w.text = line.substr(i, j - i);
        // Digits and one point: read as strtod would, correctly rounded.
        double magnitude = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), magnitude, std::chars_format::fixed).ec ==
            std::errc::result_out_of_range) {
            // Past a double's range with a digit but 0 before the point: too large; else too small.
            const std::string_view whole = number.substr(0, number.find('.'));
            magnitude = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
        }
        w.value = line[i + 1] == '-' ? -magnitude : magnitude;
        // A number past any code's (a P of 400 digits reads as infinity) names
        // no code: its whole part is one no G or M word has.
        if (std::isfinite(w.value) && std::abs(w.value) < 1e9) {
            w.whole = static_cast<int>(std::trunc(w.value));
            w.hundredths = static_cast<int>(std::lround(100 * (w.value - w.whole)));
        } else {
            w.whole = std::numeric_limits<int>::max();
            w.hundredths = 0;
        }
        i = j;
    }
    return true;
}

Scan scan(std::string_view line, bool lenient) {
    Scan out;
    scan(line, lenient, out.words, &out.unreadable);
    return out;
}

std::optional<LineVerdict> grbl11Line(std::string_view line, const Modal& modal) {
    thread_local std::vector<Word> words;
    std::optional<std::string> unreadable;
    if (!scan(line, false, words, &unreadable))
        return LineVerdict{{refusal({}, *unreadable + ", which GRBL 1.1 doesn't read")}, std::nullopt};
    return grbl11Line(line, words, modal);
}

std::optional<LineVerdict> grbl11Line(std::string_view line, const std::vector<Word>& words, const Modal& modal) {
    if (!line.empty() && (line[0] == 'O' || line[0] == 'o'))
        return LineVerdict{
            {refusal(std::string(line.substr(0, line.find_first_not_of("0123456789", 1))), "program flow (O words)")},
            std::nullopt};

    Block b;
    b.words = words;
    b.left.assign(b.words.size(), false);
    sortCodes(b);
    sortValues(b, modal);
    if (b.leavable()) {
        b.settle(modal);
        for (const Rule& rule : rules)
            if (rule.applies(b))
                if (auto fault = rule.broken(b))
                    b.findings.push_back(std::move(*fault));
        // Grbl refuses what no command on the line reads; with nothing to read it,
        // it did nothing on the controller the file was made for either.
        const std::string used = usedLetters(b);
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (!b.has(letter))
                continue;
            const auto i = static_cast<std::size_t>(b.values[static_cast<std::size_t>(letter - 'A')]);
            const Word& w = b.words[i];
            if (!contains(used, letter))
                b.refuse(i, true, "a value no command on the line uses");
            else if (letter == 'T' && w.value > 255)
                b.refuse(i, true, "a tool number above 255");
            else if (letter == 'N' && w.value > 9999999)
                b.refuse(i, true, "a line number above 9,999,999");
        }
    }
    if (b.findings.empty())
        return std::nullopt;
    LineVerdict v{std::move(b.findings), std::nullopt};
    bool leavable = true;
    for (const Finding& f : v.findings)
        leavable &= f.leavable;
    if (leavable) {
        std::string without;
        for (std::size_t i = 0; i < b.words.size(); ++i)
            if (!b.left[i])
                without += b.words[i].text;
        v.without = std::move(without);
    }
    return v;
}

std::string received(std::string_view line) {
    std::string out;
    bool comment = false;
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (Grbl::isCommandByte(c))
            continue;
        if (comment) {
            comment = c != ')';
            continue;
        }
        if (c == ';')
            break;
        if (c == '(')
            comment = true;
        else if (c > ' ' && c != '/')
            out += ch;
    }
    return out;
}

std::string_view received(std::string_view line, std::string& room) {
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == '/' || c == '(' || c == ';' || Grbl::isCommandByte(c)) {
            room = received(line);
            return room;
        }
    }
    return line;
}

std::optional<ArcMiss> arcMiss(const std::vector<Word>& words, const Modal& modal, Place& place) {
    const Commands c = commandsOf(words, {});
    std::optional<double> given[3];
    const Word* radius = nullptr;
    double centre[3] = {0, 0, 0}; // I, J and K; Grbl reads a missing one as 0
    bool centreGiven[3] = {false, false, false};
    bool offsetsMove = c.toolOffset || c.nonModal == NonModal::setOffsets ||
                       c.nonModal == NonModal::resetOrigin || c.nonModal == NonModal::goHome;
    for (const Word& w : words) {
        if (isAxis(w.letter) && !given[w.letter - 'X'])
            given[w.letter - 'X'] = w.value;
        if (w.letter == 'R' && !radius)
            radius = &w;
        if (w.letter >= 'I' && w.letter <= 'K' && !centreGiven[w.letter - 'I']) {
            centre[w.letter - 'I'] = w.value;
            centreGiven[w.letter - 'I'] = true;
        }
        if (w.letter != 'G' || w.hundredths != 0)
            continue;
        if (w.whole == 20 || w.whole == 21)
            place.inches = w.whole == 20;
        else if (w.whole == 90 || w.whole == 91)
            place.incremental = w.whole == 91;
        else if ((w.whole >= 54 && w.whole <= 59) || w.whole == 49)
            offsetsMove = true;
    }
    // Grbl reads a line's numbers as floats and its inches as 25.4 mm.
    const float scale = place.inches ? 25.4f : 1.0f;
    auto mm = [&](double v) { return static_cast<float>(v) * scale; };
    // The end point on an axis as the line asks for it; none while it rests on an unknown start.
    auto target = [&](int a) -> std::optional<float> {
        const std::optional<float> from =
            place.at[a] ? std::optional<float>(static_cast<float>(*place.at[a])) : std::nullopt;
        if (!given[a])
            return from;
        if (!place.incremental)
            return mm(*given[a]);
        if (!from)
            return std::nullopt;
        return *from + mm(*given[a]);
    };
    const bool axes = given[0] || given[1] || given[2];
    const bool moves = !c.axesTakenOtherwise() && ((c.motion >= 0 && c.motion != 80) || axes);
    const int motion = c.motion >= 0 ? c.motion : modal.motion;
    const int plane = c.plane >= 0 ? c.plane : modal.plane;
    std::optional<ArcMiss> miss;
    if (moves && (motion == 2 || motion == 3) && c.nonModal != NonModal::machineCoords) {
        const int a0 = plane == 18 ? 2 : plane == 19 ? 1 : 0;
        const int a1 = plane == 18 ? 0 : plane == 19 ? 2 : 1;
        const int a2 = 3 - a0 - a1;
        // Without a word for an axis, the end is the start there, known or not.
        auto offset = [&](int a) -> std::optional<float> {
            if (!given[a])
                return 0.0f;
            if (place.incremental)
                return mm(*given[a]);
            if (!place.at[a])
                return std::nullopt;
            return mm(*given[a]) - static_cast<float>(*place.at[a]);
        };
        const auto x = offset(a0), y = offset(a1), z = offset(a2);
        if (!radius && (x || y)) {
            // Grbl holds the centre to the same distance from both ends, to 0.005 mm
            // or 0.1 % of the radius, whichever is more, and never past 0.5 mm. With
            // one end coordinate unknown, the end is at least as far as the other says.
            const float i = mm(centre[a0]), j = mm(centre[a1]);
            const float r = std::hypot(i, j);
            const bool atLeast = !(x && y);
            const float targetR = !atLeast ? std::hypot(*x - i, *y - j) : x ? std::fabs(*x - i) : std::fabs(*y - j);
            const float off = atLeast ? targetR - r : std::fabs(targetR - r);
            if (off > 0.005f && (off > 0.5f || off > 0.001f * r)) {
                ArcMiss m{33, {}, x && y ? std::hypot(*x, *y) / scale : 0.0, place.inches};
                m.fromStart = r / scale;
                m.toEnd = targetR / scale;
                m.endAtLeast = atLeast;
                miss = std::move(m);
            }
        } else if (x && y) {
            const float r = mm(radius->value);
            ArcMiss m{0, std::string(radius->text), std::hypot(*x, *y) / scale, place.inches};
            if (z && *x == 0 && *y == 0 && *z == 0)
                m.error = 33;
            else if (4.0f * r * r - *x * *x - *y * *y < 0)
                m.error = 34;
            if (m.error)
                miss = std::move(m);
        }
    }
    if (c.nonModal == NonModal::setOrigin) {
        for (int a = 0; a < 3; ++a)
            if (given[a])
                place.at[a] = mm(*given[a]);
    } else if (offsetsMove) {
        place.at[0] = place.at[1] = place.at[2] = std::nullopt;
    } else if (moves) {
        // Machine coordinates and a probe's stop say nothing of where the work is.
        const bool unsaid = c.nonModal == NonModal::machineCoords || motion == 38;
        for (int a = 0; a < 3; ++a) {
            if (!given[a])
                continue;
            const auto to = unsaid ? std::nullopt : target(a);
            place.at[a] = to ? std::optional<double>(*to) : std::nullopt;
        }
    }
    return miss;
}

bool feedRateMissing(const std::vector<Word>& words, Modal& modal) {
    const Commands c = commandsOf(words, {});
    bool axes = false;
    std::optional<double> rate;
    for (const Word& w : words) {
        axes |= isAxis(w.letter);
        if (w.letter == 'F' && !rate)
            rate = w.value;
    }
    const bool inverseTime = c.feedMode >= 0 ? c.feedMode == 93 : modal.inverseTime;
    // Only units per minute after units per minute carries the rate over.
    const double feed = rate ? *rate : !inverseTime && !modal.inverseTime ? modal.feed : 0;
    const int motion = c.motion >= 0 ? c.motion : modal.motion;
    // A written motion takes the axis words even when there are none.
    const bool moves = !c.axesTakenOtherwise() && ((c.motion >= 0 && c.motion != 80) || axes);
    const bool missing = moves && (motion == 1 || motion == 2 || motion == 3 || motion == 38) && !(feed > 0);
    modal.motion = motion;
    if (c.plane >= 0)
        modal.plane = c.plane;
    modal.inverseTime = inverseTime;
    modal.feed = feed;
    return missing;
}

} // namespace quarn::joblines
