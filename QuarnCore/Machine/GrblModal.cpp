/*
 * Judges G-code lines one at a time from a small modal state: the current kind of motion and
 * whether distances are absolute. GrblModal::before replays the lines ahead of an index to build
 * that state, and repeatSafety uses it to tell whether the next line may go out twice. arcEnds
 * works on the fuller ModalState instead, while writesEEPROM needs no state and scans the text
 * itself. HoldLift::router only packs machine settings for a resume.
 */
#include "QuarnCore/Machine/GrblModal.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/GcodeWords.h"
#include "QuarnCore/Machine/RouterMachine.h"

namespace quarn {

std::vector<GrblModal::Word> GrblModal::words(const std::string& line) {
    std::vector<Word> out;
    for (GcodeWord& w : GcodeWords::read(line).words)
        if (w.letter != 'N')
            out.push_back({w.letter, std::string(w.value)});
    return out;
}

void GrblModal::applyG(const std::string& g) {
    if (g == "0" || g == "00")
        motion = Motion::rapid;
    else if (g == "1" || g == "01")
        motion = Motion::linear;
    else if (g == "2" || g == "02" || g == "3" || g == "03")
        motion = Motion::arc;
    else if (g == "80")
        motion = Motion::none;
    else if (g == "90")
        absolute = true;
    else if (g == "91")
        absolute = false;
    else if (g.rfind("38", 0) == 0)
        motion = Motion::probe;
}

void GrblModal::apply(const std::string& line) {
    for (const Word& w : words(line))
        if (w.letter == 'G')
            applyG(w.value);
}

// An index past the end replays the whole list and a negative one replays nothing, leaving the
// rapid, absolute defaults. With the lines G91, G1 X5 and G0, index 2 applies the first two and
// gives linear, relative.
GrblModal GrblModal::before(long long index, const std::vector<std::string>& lines) {
    GrblModal m;
    const long long n = std::min<long long>(index, static_cast<long long>(lines.size()));
    for (long long i = 0; i < n; ++i)
        m.apply(lines[static_cast<std::size_t>(i)]);
    return m;
}

HoldLift HoldLift::router(const RouterMachine& machine) {
    const bool controlled = machine.spindle == RouterMachine::Spindle::controlled;
    return {ResumeMachine{ResumeMachine::Kind::router, machine.controller,
                          controlled ? machine.spindleDelay : 0.0, std::nullopt, std::nullopt},
            controlled};
}

namespace Grbl {

namespace {
bool oneOf(const std::string& v, std::initializer_list<const char*> values) {
    for (const char* x : values)
        if (v == x)
            return true;
    return false;
}
} // namespace

std::optional<std::string> repeatSafety(const std::string& lineIn, const GrblModal& before) {
    const std::string line = text::trim(lineIn, " \t");
    if (!line.empty() && line.front() == '$')
        return "a machine command";
    const auto words = GrblModal::words(line);
    if (words.empty())
        return std::nullopt;
    // Works on a copy and judges moves only after the loop, so a G90 or G1 counts for the whole
    // line wherever it stands: "X5 G90" is read as absolute.
    GrblModal m = before;
    bool machineWord = false, arcWord = false, axisWord = false, machineCoordinates = false;
    for (const auto& w : words) {
        switch (w.letter) {
        case 'G':
            if (oneOf(w.value, {"0", "00", "1", "01", "80", "90", "91"}))
                m.applyG(w.value);
            else if (oneOf(w.value, {"2", "02", "3", "03"}))
                return "an arc";
            else if (w.value == "53")
                machineCoordinates = true;
            else if (oneOf(w.value,
                           {"4", "04", "10", "28", "28.1", "30", "30.1", "92", "92.1", "92.2", "92.3"}) ||
                     w.value.rfind("38", 0) == 0)
                machineWord = true;
            break;
        case 'M':
            // These M words set a state that a second sending sets again; every other M word, M30
            // for one, counts as a machine command.
            if (!oneOf(w.value, {"3", "03", "4", "04", "5", "05", "7", "07", "8", "08", "9", "09"}))
                machineWord = true;
            break;
        case 'X':
        case 'Y':
        case 'Z':
        case 'A':
        case 'B':
        case 'C':
            axisWord = true;
            break;
        case 'I':
        case 'J':
        case 'K':
        case 'R':
            arcWord = true;
            break;
        default:
            break;
        }
    }
    if (machineWord)
        return "a machine command";
    if (arcWord)
        return "an arc";
    // Without an axis word nothing moves, and repeating "F500" or "G91" sets the same state again.
    if (!axisWord)
        return std::nullopt;
    // The motion may come from an earlier line: after G38.2, a bare "Z-5" probes again.
    if (m.motion == GrblModal::Motion::probe)
        return "a machine command";
    if (m.motion == GrblModal::Motion::arc)
        return "an arc";
    // An absolute target is the same place the second time, and G53 counts as one even under G91.
    // A relative X5 sent twice would travel 10.
    if (machineCoordinates || m.absolute)
        return std::nullopt;
    return "a relative move";
}

std::optional<std::pair<Vec3, Vec3>> arcEnds(const std::string& line, const ModalState& before) {
    if (!(before.knownX && before.knownY && before.knownZ) || !before.unmodeled.empty())
        return std::nullopt;
    // The line is applied to a copy, so `before` still holds the start point. Both states are
    // checked, as the line itself may bring in something unmodelled.
    ModalState after = before;
    after.apply(line);
    if (!(after.knownX && after.knownY && after.knownZ) || !after.unmodeled.empty())
        return std::nullopt;
    return std::make_pair(before.position, after.position);
}

// Called for every line the streamer considers, so it reads the line in one
// pass without allocating, with the same comment and blank rules as clean().
bool writesEEPROM(const std::string& line) {
    if (isPendantLine(line))
        return false;
    char letter = 0;
    char value[8];
    // Keeps counting past the buffer while only the first 8 characters are stored, so finish() can
    // tell a truncated value and refuse to match it.
    std::size_t valueLength = 0;
    bool first = true, system = false, jog = false, equals = false, g10 = false, l2 = false, origin = false;
    bool comment = false;
    auto finish = [&] {
        const std::string_view v(value, std::min(valueLength, sizeof value));
        const bool exact = valueLength <= sizeof value;
        if (letter == 'G' && exact) {
            if (v == "10")
                g10 = true;
            if (v == "28.1" || v == "30.1")
                origin = true;
        }
        if (letter == 'L' && exact && (v == "2" || v == "20" || v == "02"))
            l2 = true;
    };
    for (char raw : line) {
        if (comment) {
            if (raw == ')')
                comment = false;
            continue;
        }
        if (raw == '(') {
            comment = true;
            continue;
        }
        if (raw == ';')
            break;
        if (raw == ' ' || raw == '\t' || raw == '\r' || raw == '\n')
            continue;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        if (first) {
            first = false;
            system = c == '$';
            if (system) {
                valueLength = 0;
                continue;
            }
        }
        if (system) {
            // "$J=" is a jog, not a setting.
            if (valueLength == 0)
                jog = c == 'J';
            else if (valueLength == 1 && jog)
                jog = c == '=';
            if (c == '=')
                equals = true;
            ++valueLength;
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            finish();
            letter = c;
            valueLength = 0;
        } else if (letter) {
            if (valueLength < sizeof value)
                value[valueLength] = c;
            ++valueLength;
        }
    }
    // A "$" line with "=" counts unless it is a jog: "$100=80" gives true, "$J=X10" and "$$" give
    // false.
    if (system)
        return equals && !(jog && valueLength >= 2);
    // A word is judged when the next letter arrives, so the last one, such as L2 in "G10 L2", is
    // still waiting here.
    finish();
    return origin || (g10 && l2);
}

} // namespace Grbl

} // namespace quarn
