/*
 * Builds the sentences shown around resuming a stopped job from plain numbers, marks and a
 * finished ResumePlan. The functions keep no state and share only the small formatters at the top.
 * Lengths and feeds arrive in millimetres and are converted here, at the moment they become text.
 * Line numbers come in two forms: functions that take a mark or a plan get a 0-based index and add
 * 1, while those that take a bare line print it as passed.
 */
#include "QuarnCore/JobRun/ResumeText.h"

#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/JobRun/ResumePlan.h"

namespace quarn::ResumeText {

namespace {

using JobTimeText::grouped;

constexpr const char* dot = " \u00B7 ";

// A length in the units, without trailing zeros; "0" for what shows as zero.
std::string lengthText(double mm, Units units) {
    // A ten-thousandth of an inch is about 0.0025 mm, so inches need more decimals than
    // millimetres for a useful reading.
    const int decimals = units == Units::inches ? 4 : 2;
    const double v = units.fromMM(mm);
    const std::string s = numbers::compactDecimal(v, decimals);
    // A small negative such as -0.001 mm would otherwise show a minus sign in front of a zero.
    return (s == "-0" || s == "0") ? "0" : s;
}

std::string unitName(Units units) { return units == Units::inches ? "in" : "mm"; }

// A value with no integer form prints as 0 instead of failing.
std::string groupedRound(double v) {
    return grouped(numbers::roundedInteger(v).value_or(0));
}

} // namespace

std::string offerMessage(long long line, long long of, const std::optional<std::string>& toolpath,
                         std::optional<double> fraction) {
    const double f = fraction ? *fraction : (of <= 0 ? 0.0 : static_cast<double>(line) / static_cast<double>(of));
    std::string where = JobTimeText::percent(f) + " through";
    if (toolpath) where = *toolpath + ", " + where;
    return "Stopped at line " + grouped(line) + " of " + grouped(of) + " (" + where + ").";
}

std::string replaceMessage(const std::string& stoppedJob, long long line, long long of, const std::string& run) {
    return "\u201C" + stoppedJob + "\u201D stopped at line " + grouped(line) + " of " + grouped(of) +
           ". This machine keeps one resume point: running \u201C" + run +
           "\u201D replaces it, and the stopped job can then be resumed only from the start of a toolpath or pass "
           "or from a line number.";
}

std::string connectFirst(const std::string& noun) { return "Connect to the " + noun + " to resume."; }

std::string stoppedJob(const std::string& name) { return "The job that stopped: " + name; }

// The 15 is written into the text, so it has to be changed together with
// ResumePoints::plannerLines, which stopLine subtracts for its estimate.
std::string stoppedDetail(long long line, bool matchedPosition, const std::string& noun) {
    if (matchedPosition) return "Line " + grouped(line) + ": the move the " + noun + " was making.";
    return "Line " + grouped(line) + ": 15 lines back, for the moves the " + noun + " had queued.";
}

// The upper bound stays at 1 for an empty program, so the range never reads "1 to 0".
std::string lineRange(long long count) { return "Pick a line from 1 to " + grouped(count < 2 ? 1 : count) + "."; }

std::string row(const ResumeMark& mark, Units units) {
    std::string head;
    if (mark.kind == ResumeMark::Kind::pass) {
        head = "Pass " + std::to_string(mark.pass.value_or(1));
        // `dot` and the literal after it are both char pointers, which + can't join, hence the
        // std::string around the first.
        if (mark.depth) head += std::string(dot) + "Z " + units.trimmed(*mark.depth) + " " + unitName(units);
    } else {
        head = mark.toolpath.empty() ? "Toolpath" : mark.toolpath;
    }
    // Widened before the 1 is added, because a mark's line may be as large as an int can hold.
    return head + dot + "line " + grouped(static_cast<long long>(mark.line) + 1);
}

std::string markDetail(const ResumeMark& mark) {
    std::string s = "Line " + grouped(static_cast<long long>(mark.line) + 1);
    if (mark.kind == ResumeMark::Kind::pass) {
        s += ": " + (mark.toolpath.empty() ? std::string() : mark.toolpath + ", ") + "pass " +
             std::to_string(mark.pass.value_or(1));
    } else if (!mark.toolpath.empty()) {
        s += ": the start of " + mark.toolpath;
    }
    return s + ".";
}

// 254 mm/min is 10.0 in/min and shows as "10 in/min", while 300 shows as "11.8 in/min". Millimetre
// feeds are rounded to whole numbers.
std::string feedText(double mmPerMin, Units units) {
    if (units == Units::inches) {
        std::string s = numbers::fixed(mmPerMin / 25.4, 1);
        // The size is tested first because it is unsigned: subtracting 2 from a shorter length
        // would wrap around.
        if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
        return s + " in/min";
    }
    return groupedRound(mmPerMin) + " mm/min";
}

// Turns the steps into phrases in the order the plan holds them, then joins them with commas into
// one sentence. Feed and laser steps add no phrase of their own; they are remembered and worded at
// the end.
std::string describe(const ResumePlan& plan, Units units) {
    // At index 0 no line comes before the restart, so the steps are ignored and the fixed sentence
    // is returned.
    if (plan.line < 1) return fromTheStart;
    const std::string u = unitName(units);
    std::vector<std::string> phrases;
    std::optional<double> keptFeed;
    bool laserOff = false;
    for (const ResumeStep& s : plan.steps) {
        // The lambda is compiled once for each step type, so the branches must be `if constexpr`:
        // a plain `if` would look for members such as `z` in types that lack them.
        std::visit(
            [&](const auto& step) {
                using T = std::decay_t<decltype(step)>;
                if constexpr (std::is_same_v<T, ResumeStep::Raise>) {
                    phrases.push_back("raise to " + lengthText(step.z, units) + " " + u);
                } else if constexpr (std::is_same_v<T, ResumeStep::Spindle>) {
                    std::string p = "start the spindle";
                    if (step.speed) p += " at " + groupedRound(*step.speed) + " rpm";
                    if (step.wait > 0) p += " and wait " + fmt::format("{}", step.wait) + " s";
                    phrases.push_back(p);
                } else if constexpr (std::is_same_v<T, ResumeStep::Coolant>) {
                    // The same step is worded by machine, since on a laser the coolant output is
                    // described as air assist.
                    phrases.push_back(plan.laser ? "turn the air assist on" : "turn the coolant on");
                } else if constexpr (std::is_same_v<T, ResumeStep::MoveTo>) {
                    std::string p = "move to";
                    if (step.x) p += " X " + lengthText(*step.x, units);
                    if (step.y) p += " Y " + lengthText(*step.y, units);
                    if (plan.laser) p += " with the laser off";
                    phrases.push_back(p);
                } else if constexpr (std::is_same_v<T, ResumeStep::Lower>) {
                    std::string p = "lower to Z " + lengthText(step.z, units) + " " + u;
                    if (step.feed) p += " at " + feedText(*step.feed, units);
                    phrases.push_back(p);
                } else if constexpr (std::is_same_v<T, ResumeStep::Feed>) {
                    // Held back for the closing phrase; if there were several feed steps, the last
                    // would win.
                    keptFeed = step.rate;
                } else {
                    // Catches every step type not named above, so a new one needs its own branch
                    // or it will be announced as the laser coming back on.
                    laserOff = true;
                }
            },
            s.step);
    }
    std::string last = "then carry on from line " + grouped(static_cast<long long>(plan.line) + 1);
    if (keptFeed) last += " at " + feedText(*keptFeed, units);
    phrases.push_back(last);
    std::string out;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        if (i) out += ", ";
        out += phrases[i];
    }
    // Phrases are written in lower case because which one comes first depends on the plan; only
    // the first letter of the joined text is raised.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    out += ".";
    if (laserOff) out += " The laser comes back on with the first cut.";
    return out;
}

// Names the commands in the order given, spelling out the two that are bare symbols. An empty list
// falls back to "commands", so the sentence still reads whole.
std::string checkMessage(const std::vector<std::string>& warnings) {
    std::vector<std::string> words;
    for (const auto& w : warnings) {
        if (w == "#") words.push_back("# parameters");
        else if (w == "O") words.push_back("O-word subprograms");
        else words.push_back(w);
    }
    std::string joined;
    if (words.empty()) {
        joined = "commands";
    } else if (words.size() == 1) {
        joined = words[0];
    } else if (words.size() == 2) {
        joined = words[0] + " and " + words[1];
    } else {
        // Stops one short of the last word, which gets ", and " in front of it: three words join
        // as "a, b, and c".
        for (std::size_t i = 0; i + 1 < words.size(); ++i) joined += (i ? ", " : "") + words[i];
        joined += ", and " + words.back();
    }
    return "This file uses " + joined +
           " before this point, which Tavren can't replay. Check the G-code below before starting.";
}

std::string keepAwakeReason(const std::string& noun) { return "Tavren: a job is running on the " + noun; }

} // namespace quarn::ResumeText
