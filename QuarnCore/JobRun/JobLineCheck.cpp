#include "QuarnCore/JobRun/JobLineCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

namespace {

std::string quoted(const std::string& s) {
    return "\u201C" + s + "\u201D";
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

struct Word {
    char letter = 0;  // upper case
    std::string text; // as written, letter included
    double value = 0;
    int whole = 0;
    int hundredths = 0; // of the value past its whole part, as Grbl reads command numbers
};

struct Scan {
    std::vector<Word> words;
    std::optional<std::string> unreadable; // what the controller can't read, worded
};

// Letters and numbers as Grbl's parser reads them: a sign, digits and one
// point, no exponent. Bytes the controller acts on at once are left to the
// session's own check.
Scan scan(const std::string& line, bool lenient) {
    Scan out;
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (Grbl::isCommandByte(c) || c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // Comments never reach the controller's parser.
        if (c == ';')
            break;
        if (c == '(') {
            const std::size_t close = line.find(')', i);
            i = close == std::string::npos ? n : close + 1;
            continue;
        }
        const char letter = static_cast<char>(std::toupper(c));
        if (letter < 'A' || letter > 'Z') {
            if (lenient) {
                ++i;
                continue;
            }
            out.unreadable = c == '#'   ? "# parameters"
                             : c == '[' ? "an expression"
                                        : "the character " + quoted(std::string(1, static_cast<char>(c)));
            return out;
        }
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
        const std::string number = line.substr(digitsFrom, j - digitsFrom);
        if (number.empty() || number == ".") {
            if (lenient) {
                i = j;
                continue;
            }
            const bool parameter = line.find('#') != std::string::npos || line.find('[') != std::string::npos;
            out.unreadable = parameter ? std::string("# parameters")
                                       : "the word " + quoted(line.substr(i, j - i + (j < n)));
            return out;
        }
        Word w;
        w.letter = letter;
        w.text = line.substr(i, j - i);
        w.value = std::strtod(line.substr(i + 1, j - i - 1).c_str(), nullptr);
        w.whole = static_cast<int>(std::trunc(w.value));
        w.hundredths = static_cast<int>(std::lround(100 * (w.value - w.whole)));
        out.words.push_back(std::move(w));
        i = j;
    }
    return out;
}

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

// How Grbl 1.1h takes a G or M word: its group when it runs it; when it
// refuses it, what the word does and whether leaving it out keeps the job.
struct Verdict {
    Group group = Group::none;
    bool refused = false;
    bool leavable = false;
    std::string why;
    std::string companions; // value letters that only this word uses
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
    if (g == 43 && h == 0)
        return no(true, "a tool length offset from a tool table", "H");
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

// What the lines before have set that Grbl reads a line against.
struct Modal {
    int motion = 0; // 0, 1, 2, 3, 38 or 80
    int plane = 17;
};

bool isAxis(char letter) {
    return letter == 'X' || letter == 'Y' || letter == 'Z';
}

// The axes and arc offsets of a plane, as Grbl pairs them.
std::string planeAxes(int plane) {
    return plane == 18 ? "ZX" : plane == 19 ? "YZ" : "XY";
}
std::string planeOffsets(int plane) {
    return plane == 18 ? "KI" : plane == 19 ? "JK" : "IJ";
}

// One line against Grbl 1.1h's parser: none when it takes the line.
struct LineVerdict {
    std::vector<std::string> words, whys;
    std::optional<std::string> without;
    bool leavable = true;
};

std::optional<LineVerdict> grbl11Line(const std::string& line, const Modal& modal) {
    LineVerdict v;
    if (!line.empty() && (line[0] == 'O' || line[0] == 'o')) {
        v.words.push_back(line.substr(0, line.find_first_not_of("0123456789", 1)));
        v.whys.push_back("program flow (O words)");
        v.leavable = false;
        return v;
    }
    const Scan s = scan(line, false);
    if (s.unreadable) {
        v.words.emplace_back();
        v.whys.push_back(*s.unreadable + ", which GRBL 1.1 doesn't read");
        v.leavable = false;
        return v;
    }
    std::vector<bool> drop(s.words.size(), false);
    std::map<Group, std::size_t> first;
    std::string companions;
    std::set<char> seen;
    bool any = false;
    // A code Grbl doesn't run whose value words are its own: none of them may reach
    // Grbl, where an S would set the spindle or laser power.
    std::string foreignCode;
    auto refuse = [&](std::size_t i, bool leavable, const std::string& why) {
        any = true;
        drop[i] = true;
        v.words.push_back(s.words[i].text);
        v.whys.push_back(why);
        if (!leavable)
            v.leavable = false;
    };
    auto refuseLine = [&](const std::string& words, const std::string& why) {
        any = true;
        v.words.push_back(words);
        v.whys.push_back(why);
        v.leavable = false;
    };
    for (std::size_t i = 0; i < s.words.size(); ++i) {
        const Word& w = s.words[i];
        if (w.letter != 'G' && w.letter != 'M')
            continue;
        const Verdict verdict = w.letter == 'G' ? gWord(w) : mWord(w);
        if (verdict.refused) {
            refuse(i, verdict.leavable, verdict.why);
            if (verdict.leavable)
                companions += verdict.companions;
            if (verdict.leavable && verdict.ownsValues && foreignCode.empty())
                foreignCode = w.text;
            continue;
        }
        auto [at, fresh] = first.emplace(verdict.group, i);
        if (fresh)
            continue;
        // Two codes of one group: the later goes, or a G80 beside a motion.
        std::size_t gone = i;
        if (verdict.group == Group::motion && s.words[at->second].whole == 80 &&
            s.words[at->second].letter == 'G')
            gone = at->second;
        refuse(gone, !neverLeftOut(verdict.group), "two " + groupName(verdict.group) + " codes on one line");
        if (gone != i)
            at->second = i;
    }

    // The commands that stay, and the value words they read.
    int motionHere = -1, plane = modal.plane;
    bool dwell = false, offsets = false, origin = false, machineCoords = false, toolOffset = false,
         spindleOn = false;
    std::vector<std::string> axisCommands;
    for (std::size_t i = 0; i < s.words.size(); ++i) {
        const Word& w = s.words[i];
        if (drop[i])
            continue;
        if (w.letter == 'M' && (w.whole == 3 || w.whole == 4))
            spindleOn = true;
        if (w.letter != 'G')
            continue;
        const int g = w.whole, h = w.hundredths;
        if (g >= 17 && g <= 19 && h == 0)
            plane = g;
        const bool moves = (g <= 3 && h == 0) || g == 38;
        if (moves)
            motionHere = g;
        if (g == 80 && h == 0)
            motionHere = 80;
        dwell |= g == 4;
        offsets |= g == 10;
        origin |= g == 92 && h == 0;
        machineCoords |= g == 53;
        toolOffset |= g == 43 && h == 10;
        if (moves || g == 10 || ((g == 28 || g == 30 || g == 92) && h == 0) || (g == 43 && h == 10))
            axisCommands.push_back(w.text);
    }
    bool axisPresent = false;
    for (std::size_t i = 0; i < s.words.size(); ++i)
        axisPresent |= !drop[i] && isAxis(s.words[i].letter);
    const int motion = motionHere >= 0 ? motionHere : modal.motion;
    // Axis words with no command of their own run the modal motion.
    const bool motionRuns = motionHere >= 0 || (axisCommands.empty() && axisPresent);
    const bool arcRuns = motionRuns && motion != 80 && (motion == 2 || motion == 3) && axisPresent;
    auto keptCanRead = [&](char letter) {
        switch (letter) {
        case 'F':
        case 'S':
            return motionRuns || spindleOn || axisPresent;
        case 'P':
            return dwell || offsets;
        case 'L':
            return offsets;
        case 'I':
        case 'J':
        case 'K':
        case 'R':
            return arcRuns;
        default:
            return false;
        }
    };

    const std::string valueLetters = "FIJKLNPRSTXYZ";
    for (std::size_t i = 0; i < s.words.size(); ++i) {
        const Word& w = s.words[i];
        if (w.letter == 'G' || w.letter == 'M')
            continue;
        const bool known = valueLetters.find(w.letter) != std::string::npos;
        if (known && !foreignCode.empty() && !isAxis(w.letter) && w.letter != 'N') {
            if (keptCanRead(w.letter)) {
                refuse(i, false, "a value that " + foreignCode + " or the rest of the line could take");
            } else {
                refuse(i, true, "its value");
            }
            continue;
        }
        const bool companion = companions.find(w.letter) != std::string::npos &&
                               !(w.letter == 'P' && dwell) && !(w.letter == 'L' && offsets);
        if (companion) {
            drop[i] = true;
            v.words.push_back(w.text);
            v.whys.push_back("its value");
            continue;
        }
        if (!known) {
            const bool rotary = w.letter == 'A' || w.letter == 'B' || w.letter == 'C';
            refuse(i, w.letter == 'H',
                   w.letter == 'H'   ? std::string("a tool length offset number")
                   : w.letter == 'O' ? std::string("program flow (O words)")
                   : rotary          ? std::string("a rotary axis")
                                     : "a word GRBL 1.1 doesn't read");
            continue;
        }
        if (!seen.insert(w.letter).second)
            refuse(i, false, "the word " + std::string(1, w.letter) + " twice");
    }
    // Without the code, its axis words would run the modal motion instead.
    if (!foreignCode.empty() && axisPresent && motionHere < 0 && axisCommands.empty())
        refuseLine(foreignCode, "axis words that would move once it goes");

    // Grbl's own checks of the words that stay, for a line that could run.
    if (!v.leavable) {
        v.without = std::nullopt;
        return v;
    }
    std::map<char, std::size_t> kept;
    for (std::size_t i = 0; i < s.words.size(); ++i)
        if (!drop[i] && valueLetters.find(s.words[i].letter) != std::string::npos)
            kept.emplace(s.words[i].letter, i);
    auto has = [&](char letter) { return kept.count(letter) > 0; };
    std::set<char> used = {'N', 'F', 'S', 'T'};
    if (axisCommands.size() > 1)
        refuseLine(joined(axisCommands, ", "), "two commands that both take the axis words");
    if (dwell) {
        if (!has('P'))
            refuseLine("G4", "a dwell without its time (P)");
        used.insert('P');
    }
    if (offsets) {
        if (!has('P') || !has('L')) {
            refuseLine("G10", "setting offsets without its L and P words");
        } else {
            const Word& l = s.words[kept['L']];
            const Word& p = s.words[kept['P']];
            if (l.value != 2 && l.value != 20)
                refuseLine(l.text, "a kind of G10 GRBL 1.1 doesn't have");
            if (p.value < 0 || p.value > 6)
                refuseLine(p.text, "a work offset GRBL 1.1 doesn't have");
        }
        if (!axisPresent)
            refuseLine("G10", "setting offsets without axis words");
        used.insert({'P', 'L'});
    }
    if (origin && !axisPresent)
        refuseLine("G92", "setting the origin without axis words");
    if (toolOffset && (has('X') || has('Y')))
        refuseLine("G43.1", "a tool length offset on an axis other than Z");
    else if (toolOffset && !has('Z'))
        refuseLine("G43.1", "a tool length offset without its Z word");
    if (machineCoords && motion != 0 && motion != 1)
        refuseLine("G53", "a machine-coordinate move without G0 or G1");
    if (motion == 80 && axisPresent) {
        refuseLine("G80", "axis words while the motion is cancelled (G80)");
    } else if (motionRuns && (motion == 2 || motion == 3)) {
        const std::string code = "G" + std::to_string(motion);
        const std::string axes = planeAxes(plane), centre = planeOffsets(plane);
        if (!axisPresent) {
            refuseLine(code, "an arc without its end point");
        } else if (!has(axes[0]) && !has(axes[1])) {
            refuseLine(code, "an arc with no end point in its plane");
        } else if (has('R')) {
            used.insert('R');
        } else {
            if (!has(centre[0]) && !has(centre[1]))
                refuseLine(code, "an arc without its centre in its plane");
            used.insert({'I', 'J', 'K'});
        }
        if (has('P'))
            refuseLine(s.words[kept['P']].text, "the arc's turns");
    } else if (motionRuns && motion == 38 && !axisPresent) {
        refuseLine("G38", "a probe move without its end point");
    }
    if (!axisCommands.empty() || motionRuns)
        used.insert({'X', 'Y', 'Z'});
    for (const auto& [letter, i] : kept) {
        const Word& w = s.words[i];
        // Grbl refuses what no command on the line reads; with nothing to read it,
        // it did nothing on the controller the file was made for either.
        if (!used.count(letter))
            refuse(i, true, "a value no command on the line uses");
        else if (letter == 'T' && w.value > 255)
            refuse(i, true, "a tool number above 255");
        else if (letter == 'N' && w.value > 9999999)
            refuse(i, true, "a line number above 9,999,999");
    }
    if (!any)
        return std::nullopt;
    std::string without;
    for (std::size_t i = 0; i < s.words.size(); ++i)
        if (!drop[i])
            without += s.words[i].text;
    v.without = without;
    return v;
}

// Grbl 1.1's setting names, for the refusal of a "$n=" line.
std::string settingName(int n) {
    static const std::map<int, std::string> names = {
        {0, "step pulse time"},        {1, "step idle delay"},
        {2, "step pulse invert"},      {3, "step direction invert"},
        {4, "step enable invert"},     {5, "limit pins invert"},
        {6, "probe pin invert"},       {10, "status report options"},
        {11, "junction deviation"},    {12, "arc tolerance"},
        {13, "report in inches"},      {20, "soft limits"},
        {21, "hard limits"},           {22, "homing"},
        {23, "homing direction"},      {24, "homing feed"},
        {25, "homing seek rate"},      {26, "homing debounce"},
        {27, "homing pull-off"},       {30, "maximum spindle speed"},
        {31, "minimum spindle speed"}, {32, "laser mode"},
    };
    if (auto it = names.find(n); it != names.end())
        return it->second;
    static const char* axes[] = {"X", "Y", "Z"};
    if (n >= 100 && n <= 132 && n % 10 <= 2) {
        const std::string axis = axes[n % 10];
        switch (n / 10) {
        case 10:
            return axis + " steps per mm";
        case 11:
            return axis + " maximum rate";
        case 12:
            return axis + " acceleration";
        case 13:
            return axis + " maximum travel";
        default:
            break;
        }
    }
    return {};
}

bool digitsThenEquals(const std::string& s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    return i > from && i < s.size() && s[i] == '=';
}

// What a "$" line of a job would do to what the controller keeps.
std::optional<std::string> dollarRefusal(const std::string& line, int number) {
    const std::string u = upper(line);
    const std::string at = "Line " + std::to_string(number);
    if (digitsThenEquals(u, 1)) {
        const std::string name = settingName(std::atoi(u.c_str() + 1));
        return at + " changes the controller's settings (" + line + (name.empty() ? "" : ", " + name) +
               "). Change settings from the console, not from a job.";
    }
    if (startsWith(u, "$N") && digitsThenEquals(u, 2))
        return at + " changes the controller's start-up blocks (" + line +
               ", run each time the controller starts). Change start-up blocks from the console, not from a "
               "job.";
    if (startsWith(u, "$I="))
        return at + " changes the controller's build info (" + line +
               "). Change the build info from the console, not from a job.";
    if (startsWith(u, "$RST=")) {
        const std::string what = u == "$RST=$"   ? "its settings"
                                 : u == "$RST=#" ? "its work offsets"
                                                 : "its settings, work offsets and start-up blocks";
        return at + " resets the controller (" + line + ", " + what +
               "). Reset it from the console, not from a job.";
    }
    if (startsWith(u, "$SLP"))
        return at + " puts the controller to sleep (" + line +
               "), which only a reset ends. Send it from the console, not from a job.";
    return std::nullopt;
}

std::string marlinSettingName(int m) {
    switch (m) {
    case 92:
        return "steps per mm";
    case 203:
        return "maximum feed rates";
    default:
        return "home offsets";
    }
}

} // namespace

JobLineCheck JobLineCheck::check(const std::vector<std::string>& lines, Dialect dialect,
                                 const std::vector<int>& numbers) {
    JobLineCheck out;
    auto numberOf = [&](std::size_t i) {
        return i < numbers.size() && numbers[i] > 0 ? numbers[i] : static_cast<int>(i) + 1;
    };
    auto refuse = [&](std::string why) {
        if (!out.refusal)
            out.refusal = std::move(why);
    };
    const bool grblFamily = dialect != Dialect::marlin;
    const bool feedRule = dialect == Dialect::grbl11 || dialect == Dialect::grbl;
    // Feed state, for the controller's refusal of a feed move without a rate.
    bool feedSet = false, inverseTime = false;
    int motion = 0, plane = 17;
    // Marlin: the last settings change not yet stored.
    std::optional<std::pair<int, std::string>> changed;

    for (std::size_t i = 0; i < lines.size() && !out.refusal; ++i) {
        const std::string& line = lines[i];
        const int number = numberOf(i);
        const std::string at = "Line " + std::to_string(number);
        if (line.empty())
            continue;
        if (dialect == Dialect::marlin) {
            for (const Word& w : scan(line, true).words) {
                if (w.letter != 'M' || w.hundredths != 0)
                    continue;
                if (w.whole == 92 || w.whole == 203 || w.whole == 206) {
                    changed = {number, line + ", " + marlinSettingName(w.whole)};
                } else if (w.whole == 500) {
                    refuse(changed ? "Line " + std::to_string(changed->first) +
                                         " changes the controller's settings (" + changed->second +
                                         ") and line " + std::to_string(number) + " stores them (" + line +
                                         "). Change settings from the console, not from a job."
                                   : at + " stores the controller's settings (" + line +
                                         "). Change settings from the console, not from a job.");
                } else if (w.whole == 502) {
                    refuse(at + " resets the controller's settings to its factory defaults (" + line +
                           "). Reset them from the console, not from a job.");
                }
            }
            continue;
        }
        if (line[0] == '$') {
            if (!grblFamily)
                continue;
            if (auto why = dollarRefusal(line, number)) {
                refuse(*why);
                continue;
            }
            const std::string u = upper(line);
            if (startsWith(u, "$H") || u == "$X" || u == "$C")
                out.homing.push_back({static_cast<int>(i), number, line});
            continue;
        }
        // What reaches the controller once refused words are left out.
        std::string sent = line;
        if (dialect == Dialect::grbl11) {
            if (auto v = grbl11Line(line, {motion, plane})) {
                if (!v->leavable) {
                    std::string what;
                    for (std::size_t k = 0; k < v->words.size(); ++k)
                        if (v->whys[k] != "its value")
                            what += (what.empty() ? "" : "; ") + v->whys[k] +
                                    (v->words[k].empty() ? "" : " (" + v->words[k] + ")");
                    refuse(
                        at + " " + quoted(line) + " holds what GRBL 1.1 refuses: " + what +
                        ". Leaving it out would change what the job makes, so Tavren didn't start the job. "
                        "Make the file with a post for GRBL, then run it.");
                    continue;
                }
                std::vector<std::string> words, whys;
                for (std::size_t k = 0; k < v->words.size(); ++k) {
                    words.push_back(v->words[k]);
                    if (v->whys[k] != "its value" &&
                        std::find(whys.begin(), whys.end(), v->whys[k]) == whys.end())
                        whys.push_back(v->whys[k]);
                }
                out.refused.push_back({{static_cast<int>(i), number, line},
                                       joined(words, ", "),
                                       joined(whys, "; "),
                                       v->without});
                sent = v->without.value_or("");
            }
        }
        if (!feedRule || sent.empty())
            continue;
        bool hasAxis = false, axisCommand = false, feedHere = false;
        std::optional<int> motionHere;
        for (const Word& w : scan(sent, true).words) {
            if (w.letter == 'X' || w.letter == 'Y' || w.letter == 'Z')
                hasAxis = true;
            if (w.letter == 'F' && w.value > 0)
                feedHere = true;
            if (w.letter != 'G')
                continue;
            if (w.whole == 93 && w.hundredths == 0)
                inverseTime = true;
            if (w.whole == 94 && w.hundredths == 0)
                inverseTime = false;
            if (w.whole >= 17 && w.whole <= 19 && w.hundredths == 0)
                plane = w.whole;
            if ((w.whole == 10 || w.whole == 28 || w.whole == 30 || w.whole == 92) && w.hundredths == 0)
                axisCommand = true;
            if (w.whole == 43 || w.whole == 49)
                axisCommand = true;
            if ((w.whole <= 3 || w.whole == 80 || w.whole == 38) && w.whole >= 0)
                motionHere = w.whole;
        }
        if (motionHere)
            motion = *motionHere;
        if (feedHere)
            feedSet = true;
        const bool feedMove =
            hasAxis && !axisCommand && (motion == 1 || motion == 2 || motion == 3 || motion == 38);
        if (feedMove && !(inverseTime ? feedHere : feedSet))
            refuse(at + " " + quoted(line) +
                   " is a feed move before any feed rate is set, which the controller refuses (error:22). "
                   "Set a feed rate (an F word) on that line or before it, then run the job.");
        if (inverseTime)
            feedSet = false;
    }
    if (out.refusal) {
        out.homing.clear();
        out.refused.clear();
    }
    return out;
}

std::string JobLineCheck::confirmation() const {
    std::vector<std::string> parts;
    if (!refused.empty()) {
        std::vector<std::string> items;
        for (const auto& r : refused)
            items.push_back("line " + std::to_string(r.line.number) + " " + quoted(r.line.text) + " (" +
                            r.words + ", " + r.why + ")");
        parts.push_back(
            "The controller refuses these lines whole, so the other words on them would be lost too: " +
            joined(items, "; ") + ". " + quoted(leaveOutLabel) +
            " sends them with only those words left out; units, distance, plane and feed-mode words stay.");
    }
    for (const auto& h : homing) {
        const std::string u = upper(h.text);
        parts.push_back("Line " + std::to_string(h.number) + " " + quoted(h.text) +
                        (u == "$X"   ? " unlocks the machine without homing it."
                         : u == "$C" ? " switches the controller to checking lines only: nothing after it "
                                       "moves the machine, and the job would still end as done."
                                     : " homes the machine."));
    }
    return joined(parts, " ");
}

std::vector<std::optional<std::string>> JobLineCheck::leftOut(const std::vector<std::string>& lines) const {
    std::vector<std::optional<std::string>> out(lines.begin(), lines.end());
    for (const auto& r : refused) {
        if (r.line.index < 0 || static_cast<std::size_t>(r.line.index) >= out.size() || !r.without)
            continue;
        auto& slot = out[static_cast<std::size_t>(r.line.index)];
        if (r.without->empty())
            slot.reset();
        else
            slot = *r.without;
    }
    return out;
}

std::optional<std::string> JobLineCheck::modalSettings(const std::string& line) {
    if (line.empty() || line[0] == '$')
        return std::nullopt;
    std::vector<std::string> names, codes;
    auto add = [&](const std::string& name, const Word& w) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        codes.push_back(w.text);
    };
    for (const Word& w : scan(line, true).words) {
        if (w.letter != 'G' || w.hundredths != 0)
            continue;
        switch (w.whole) {
        case 20:
        case 21:
            add("units", w);
            break;
        case 90:
        case 91:
            add("distance mode", w);
            break;
        case 17:
        case 18:
        case 19:
            add("plane", w);
            break;
        case 93:
        case 94:
            add("feed-rate mode", w);
            break;
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 59:
            add("work offset", w);
            break;
        default:
            break;
        }
    }
    if (names.empty())
        return std::nullopt;
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return "the " + list + " (" + joined(codes, ", ") + ")";
}

} // namespace quarn
