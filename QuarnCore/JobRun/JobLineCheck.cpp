/*
 * Decides whether a job's lines may go to the controller, and gathers what has to be confirmed
 * first. `check` takes the lines in order, since modes, feed and position carry over from one to
 * the next, and stops at the first refusal. Each line passes `unsendable` first, then the rules of
 * its dialect. The outcome is either one refusal with empty lists, or lists that `confirmation`
 * puts into words and `leftOut` applies to the lines.
 */
#include "QuarnCore/JobRun/JobLineCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

#include "QuarnCore/JobRun/JobLineCheckGrbl11.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Machine/GrblTexts.h"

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

// The separator goes in only once there is some text, so empty parts at the front leave no stray
// separator.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

// Searching backwards from position 0 can match only at the start, so the rest of the string isn't
// scanned.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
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
    // The tens give the quantity and the last digit the axis: 121 is "Y acceleration". Numbers
    // such as 113 name no axis here and end with an empty name, which the caller leaves out of its
    // text.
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

// Needs at least one digit and then "=" at once: "$110=500" passes from index 1, while "$=" and
// "$110" do not.
bool digitsThenEquals(const std::string& s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    return i > from && i < s.size() && s[i] == '=';
}

// What a "$" line of a job would do to what the controller keeps.
std::optional<std::string> dollarRefusal(const std::string& line, const std::string& at) {
    // Matching ignores case, but the messages quote the line as the job has it. The line must
    // begin with "$", since the tests count from the character after it.
    const std::string u = upper(line);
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
        // Only "$" and "#" narrow the reset; any other ending is described as wiping everything.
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

// Homing of the axes named after "$H", as Grbl-family firmware other than
// stock Grbl 1.1 takes it.
bool axisHoming(const std::string& u) {
    // "$HXY" passes. "$H" alone is too short and is matched by the callers themselves; "$HOME"
    // fails on its O.
    return u.size() > 2 && startsWith(u, "$H") && u.find_first_not_of("XYZABC", 2) == std::string::npos;
}

// What Grbl 1.1h answers a "$" line it doesn't know while idle: the lines
// naming one of its one-letter commands with more after it, and those it
// reads a setting number from, are error:3; any other letter error:2.
int unknownDollarError(const std::string& u) {
    if (u.size() < 2)
        return 3;
    const char c = u[1];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')
        return 3;
    return std::string_view("$GCXJHSRIN#").find(c) != std::string_view::npos ? 3 : 2;
}

// A length for a refusal: up to four decimals, no trailing zeros.
std::string length(double v, bool inches) {
    std::string s = std::to_string(std::round(v * 10000) / 10000);
    // `to_string` writes six decimals, so there is a point to stop at: 12.5 loses its zeros, and
    // 100 ends as "100." before the point goes too.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s + (inches ? " in" : " mm");
}

// Grbl's own words for an error, to stand in parentheses inside a sentence.
std::string grblWords(int error) {
    std::string text = Grbl::errorText(error);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return "(error:" + std::to_string(error) + ": " + text + ")";
}

std::string marlinSettingName(int m) {
    switch (m) {
    case 92:
        return "steps per mm";
    case 203:
        return "maximum feed rates";
    // Reached for M206, the one other number `check` passes in.
    default:
        return "home offsets";
    }
}

} // namespace

// The order decides: the family comes first, then nextWave if either the flavor or the firmware
// says so. A known firmware other than stock Grbl gives the looser grbl dialect; an unknown one is
// held to the grbl11 rules.
JobLineCheck::Dialect JobLineCheck::dialectOf(ControllerFamily family, GrblFlavor flavor,
                                               std::optional<ControllerFirmware> firmware) {
    if (family == ControllerFamily::marlin)
        return Dialect::marlin;
    if (family != ControllerFamily::grbl)
        return Dialect::other;
    if (flavor == GrblFlavor::nextWave || firmware == ControllerFirmware::nextWave)
        return Dialect::nextWave;
    if (firmware && firmware != ControllerFirmware::grbl)
        return Dialect::grbl;
    return Dialect::grbl11;
}

std::optional<std::string> JobLineCheck::unsendable(const std::string& line, Dialect dialect, const std::string& at,
                                                    const std::string& shown) {
    const bool grblFamily = dialect == Dialect::grbl11 || dialect == Dialect::grbl || dialect == Dialect::nextWave;
    // Grbl takes these bytes off the wire wherever they stand, comments included.
    if (grblFamily && dialect != Dialect::nextWave) {
        // Looks through the whole line, comments too, so "(done!)" is refused. The first such byte
        // is the one named.
        for (const char ch : line) {
            const auto c = static_cast<unsigned char>(ch);
            if (!Grbl::isCommandByte(c))
                continue;
            std::string problem = at + " " + shown + " holds " + Grbl::commandByteName(c) +
                                  ", which the controller acts on the moment it arrives, so Tavren didn't start "
                                  "the job.";
            if (c == '!' || c == '?' || c == '~')
                problem += " The file may be meant for another controller, such as a Next Wave laser.";
            return problem;
        }
    }
    if (line.empty() || line[0] != '$')
        return std::nullopt;
    // Comes before `dollarRefusal`, so on Marlin a line such as "$110=500" is reported as a
    // foreign command and not as a settings change.
    if (dialect == Dialect::marlin)
        return at + " " + shown +
               " is a GRBL command, which Marlin doesn't run: it would skip the line and run the rest of the job "
               "without it. Make the file with the Marlin post, then run it.";
    // Applies to the other and nextWave dialects as well, which let other "$" lines through
    // further down.
    if (auto why = dollarRefusal(line, at))
        return why;
    if (!grblFamily)
        return std::nullopt;
    const std::string u = upper(line);
    // Homing and unlocking may be sent, and `check` lists them for confirmation. "$HX" passes for
    // grbl and nextWave but falls through to the last refusal for grbl11.
    if (u == "$H" || u == "$X" || (dialect != Dialect::grbl11 && axisHoming(u)))
        return std::nullopt;
    if (u == "$C")
        return at + " " + shown +
               " switches the controller to checking lines only: nothing after it would move the machine, and "
               "the job would still end as done. Switch check mode from the console, not from a job.";
    static const std::map<std::string, std::string> reports = {
        {"$", "its help"},           {"$$", "its settings"}, {"$#", "its work offsets"},
        {"$G", "its parser state"},  {"$I", "its build info"}, {"$N", "its start-up blocks"},
    };
    // The whole line has to match: "$G" is a report, while "$GX" goes on to the unknown commands.
    if (auto it = reports.find(u); it != reports.end())
        return at + " " + shown + " asks the controller for " + it->second +
               ", which a job has no use for. Send it from the console, not from a job.";
    if (startsWith(u, "$J="))
        return at + " " + shown +
               " is a jog, which the controller runs only while it is idle: while the job moves the machine it "
               "refuses the line (error:8) and the job pauses. Jog from the jog controls, not from a job.";
    if (dialect == Dialect::nextWave)
        return std::nullopt;
    if (dialect == Dialect::grbl)
        return at + " " + shown +
               " is a \u201C$\u201D command Tavren doesn't know for this controller, so it can't tell what the "
               "controller would do with it in the middle of a job. Send it from the console, not from a job.";
    const int idle = unknownDollarError(u);
    // Grbl 1.1 checks for extra characters after these letters before it looks at the machine's
    // state, so "$GX" is error:3 at any time. "$Q" is error:2 when idle and error:8 while moving,
    // and the message has to give both.
    const bool stateFirst = !(u.size() > 2 && std::string_view("$GCX").find(u[1]) != std::string_view::npos);
    // Homing asks whether homing is on before it reads past the "H".
    const bool homing = u.size() > 2 && u[1] == 'H';
    return at + " " + shown + " is a \u201C$\u201D command GRBL 1.1 doesn't know: it refuses the line (error:" +
           std::to_string(idle) + (homing ? ", or error:5 with homing off" : "") +
           (stateFirst ? ", or error:8 while the machine moves" : "") +
           ") and the job pauses. The file may be meant for another controller; make it with a post for GRBL, "
           "then run it.";
}

// `numbers` gives the file's line number for each entry of `lines`. The result keeps the index,
// for `leftOut`, apart from the number, for messages.
JobLineCheck JobLineCheck::check(const std::vector<std::string>& lines, Dialect dialect,
                                 const std::vector<int>& numbers) {
    JobLineCheck out;
    auto numberOf = [&](std::size_t i) {
        // A missing or non-positive entry falls back to the position counted from 1.
        return i < numbers.size() && numbers[i] > 0 ? numbers[i] : static_cast<int>(i) + 1;
    };
    auto refuse = [&](std::string why) {
        // Keeps the first reason. One line can raise several, such as an arc that lacks a feed
        // rate and also has a bad centre.
        if (!out.refusal)
            out.refusal = std::move(why);
    };
    // Wider than the variable of the same name in `unsendable`: here every dialect but Marlin
    // counts, so "$H" is listed for the other dialect too.
    const bool grblFamily = dialect != Dialect::marlin;
    const bool feedRule = dialect == Dialect::grbl11 || dialect == Dialect::grbl || dialect == Dialect::nextWave;
    // What the lines sent so far have set, as the controller reads the next one.
    joblines::Modal modal;
    joblines::Place place;
    // Marlin: the last settings change not yet stored.
    std::optional<std::pair<int, std::string>> changed;
    // Room kept from line to line: a line's words, and the line as kept and as sent where they differ.
    std::vector<joblines::Word> words;
    std::string keptRoom, sentRoom;

    // A refusal ends the loop here, so the `continue` after each `refuse` only skips the rest of
    // that line's checks.
    for (std::size_t i = 0; i < lines.size() && !out.refusal; ++i) {
        const std::string& line = lines[i];
        const int number = numberOf(i);
        const std::string at = "Line " + std::to_string(number);
        if (line.empty())
            continue;
        if (auto why = unsendable(line, dialect, at, quoted(line))) {
            refuse(*why);
            continue;
        }
        if (dialect == Dialect::marlin) {
            joblines::scan(line, true, words, nullptr);
            for (const joblines::Word& w : words) {
                // Codes with a decimal part are different commands and don't count as M92, M203,
                // M206, M500 or M502.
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
        // Grbl 1.1 reads a line as its reader keeps it, refusing it whole past its buffer.
        std::string_view kept = line;
        if (dialect == Dialect::grbl11) {
            kept = joblines::received(line, keptRoom);
            // Measured on the kept text, so a long comment doesn't count against the limit.
            if (kept.size() > joblines::lineLimit) {
                refuse(at + " " + quoted(line) + " holds " + std::to_string(kept.size()) +
                       " characters once its spaces and comments are dropped; the controller reads " +
                       std::to_string(joblines::lineLimit) + " at most and refuses the line " + grblWords(11) +
                       ". Make the file with shorter lines, then run the job.");
                continue;
            }
            // Nothing but spaces or comments: there is nothing left to check.
            if (kept.empty())
                continue;
            bool slash = false, comment = false;
            for (const char c : line) {
                if (c == ';' && !comment)
                    break;
                // An opening bracket starts a comment and the first closing one ends it. "/G1 X5"
                // is noted, "(a/b) G1 X5" is not, and a semicolon outside brackets ends the
                // search.
                comment = c == '(' || (comment && c != ')');
                slash |= c == '/' && !comment;
            }
            if (slash)
                out.blockDelete.push_back({static_cast<int>(i), number, line});
        }
        // Any "$" line still here was let through by `unsendable`. It isn't G-code, so it has to
        // stop before its letters are read as words.
        if (line[0] == '$') {
            const std::string u = upper(line);
            if (grblFamily && (u == "$H" || u == "$X" || axisHoming(u)))
                out.homing.push_back({static_cast<int>(i), number, line});
            continue;
        }
        // What reaches the controller once refused words are left out: the
        // line's words are read once, again only where words were left out.
        std::string_view sent = kept;
        const bool readable = joblines::scan(kept, dialect != Dialect::grbl11, words, nullptr);
        if (dialect == Dialect::grbl11) {
            // A line Grbl can't read all of is named as it reads it.
            if (auto v = readable ? joblines::grbl11Line(kept, words, modal) : joblines::grbl11Line(kept, modal)) {
                std::vector<std::string> refusedWords, whys;
                for (const joblines::Finding& f : v->findings) {
                    refusedWords.push_back(f.words);
                    // Several words can fail for one reason, so each reason is kept once while the
                    // words are all listed.
                    if (!f.why.empty() && std::find(whys.begin(), whys.end(), f.why) == whys.end())
                        whys.push_back(f.why);
                }
                // No version of the line without the refused words is on offer, so the job is
                // refused as a whole instead of going to confirmation.
                if (!v->without) {
                    std::string what;
                    for (const joblines::Finding& f : v->findings)
                        if (!f.why.empty())
                            what += (what.empty() ? "" : "; ") + f.why +
                                    (f.words.empty() ? "" : " (" + f.words + ")");
                    refuse(
                        at + " " + quoted(line) + " holds what GRBL 1.1 refuses: " + what +
                        ". Leaving it out would change what the job makes, so Tavren didn't start the job. "
                        "Make the file with a post for GRBL, then run it.");
                    continue;
                }
                out.refused.push_back({{static_cast<int>(i), number, line},
                                       joined(refusedWords, ", "),
                                       joined(whys, "; "),
                                       v->without});
                // Copied because `sent` is a view and `v` ends with this block. The words are
                // scanned again so that the checks below see only what will be sent.
                sentRoom = *v->without;
                sent = sentRoom;
                joblines::scan(sent, true, words, nullptr);
            }
        }
        if (sent.empty())
            continue;
        // Copied before `feedRateMissing` is given `modal`, so the arc check works from the modes
        // as they stood ahead of that call.
        const joblines::Modal before = modal;
        if (feedRule && joblines::feedRateMissing(words, modal))
            refuse(at + " " + quoted(line) +
                   " is a feed move before any feed rate is set, which the controller refuses (error:22). "
                   "Set a feed rate (an F word) on that line or before it, then run the job.");
        // The arc checks quote Grbl 1.1's own errors, so they are made for that dialect only.
        if (dialect != Dialect::grbl11)
            continue;
        // `place` is handed on from line to line, since an arc is judged from where the previous
        // move ended. The three texts cover a centre that doesn't suit both ends, a radius with no
        // distance to span, and a radius too small for the distance.
        if (const auto arc = joblines::arcMiss(words, before, place)) {
            if (arc->radius.empty())
                refuse(at + " " + quoted(line) + " is an arc whose centre is " +
                       length(arc->fromStart, arc->inches) + " from its start and " +
                       (arc->endAtLeast ? "at least " : "") + length(arc->toEnd, arc->inches) +
                       " from its end point, so no circle about it joins them, and the controller refuses the "
                       "line " +
                       grblWords(33) + ". Make the file again with that arc mended, then run the job.");
            else if (arc->error == 33)
                refuse(at + " " + quoted(line) + " is an arc given by its radius (" + arc->radius +
                       ") that ends where it starts, which the controller refuses " + grblWords(33) +
                       ". A whole circle needs its centre (I, J or K). Make the file again with that arc "
                       "mended, then run the job.");
            else
                refuse(at + " " + quoted(line) + " is an arc of radius " + arc->radius + " to an end point " +
                       length(arc->distance, arc->inches) +
                       " away: no circle of that radius reaches it, and the controller refuses the line " +
                       grblWords(34) + ". Make the file again with that arc mended, then run the job.");
        }
    }
    // A refused job isn't sent, so there is nothing to confirm; lines gathered before the refusal
    // are dropped.
    if (out.refusal) {
        out.homing.clear();
        out.refused.clear();
        out.blockDelete.clear();
    }
    return out;
}

// Empty when nothing was gathered. Refused words come first, then homing and unlocking, then block
// deletes, each group in program order.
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
            " sends them with only those words left out; units, distance, plane, feed-mode, work-offset and tool-length words stay.");
    }
    for (const auto& h : homing) {
        const std::string u = upper(h.text);
        // Everything in `homing` other than "$X" is "$H", alone or with axis letters, so two texts
        // are enough.
        parts.push_back("Line " + std::to_string(h.number) + " " + quoted(h.text) +
                        (u == "$X" ? " unlocks the machine without homing it." : " homes the machine."));
    }
    for (const auto& b : blockDelete)
        parts.push_back("Line " + std::to_string(b.number) + " " + quoted(b.text) +
                        " holds \u201C/\u201D, which the controller ignores: it runs the line as " +
                        quoted(joblines::received(b.text)) +
                        ", even where the file meant it skipped (block delete).");
    return joined(parts, " ");
}

// The result has one entry for each line given, so indexes still match the job. `lines` must be
// the list that `check` saw, because the entries are found by index.
std::vector<std::optional<std::string>> JobLineCheck::leftOut(const std::vector<std::string>& lines) const {
    std::vector<std::optional<std::string>> out(lines.begin(), lines.end());
    for (const auto& r : refused) {
        if (r.line.index < 0 || static_cast<std::size_t>(r.line.index) >= out.size() || !r.without)
            continue;
        auto& slot = out[static_cast<std::size_t>(r.line.index)];
        // No value means the line isn't sent at all, which differs from an empty string: a line
        // that was blank from the start stays an empty string.
        if (r.without->empty())
            slot.reset();
        else
            slot = *r.without;
    }
    return out;
}

// Names the modes a line sets, for use inside a sentence: "G21 G90 G17" gives "the units, distance
// mode and plane (G21, G90, G17)". A line that sets none of them gives nothing.
std::optional<std::string> JobLineCheck::modalSettings(const std::string& line) {
    if (line.empty() || line[0] == '$')
        return std::nullopt;
    std::vector<std::string> names, codes;
    auto add = [&](const std::string& name, const joblines::Word& w) {
        // A name appears once but its codes all do: "G20 G21" gives "the units (G20, G21)".
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        codes.emplace_back(w.text);
    };
    for (const joblines::Word& w : joblines::scan(line, true).words) {
        // Codes with a decimal part are passed over, so G59.1 isn't taken for G59.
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
        default:
            if (w.whole >= 54 && w.whole <= 59)
                add("work offset", w);
            break;
        }
    }
    if (names.empty())
        return std::nullopt;
    std::string list;
    // The last name is joined with "and", the ones between with commas; a single name gets
    // neither.
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return "the " + list + " (" + joined(codes, ", ") + ")";
}

} // namespace quarn
