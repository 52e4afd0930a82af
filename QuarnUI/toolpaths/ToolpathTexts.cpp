/*
 * Turns toolpaths, their results and bit findings into the texts, heights and yes/no answers that
 * the toolpath views show. The functions keep no changing state, so they can be called in any
 * order, and setPriority alone writes to what it is given. A null pointer or empty optional stands
 * for something absent and usually selects a different text or no text. Lengths pass through
 * length(), durations through JobTimeText and lists of sentences through joinLines.
 */
#include "QuarnUI/toolpaths/ToolpathTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Project/CutOrderOptions.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "QuarnCore/Tools/BitAdvisor.h"

namespace quarn {

namespace ToolpathRowText {

namespace {

// A parameter that yields no number reads as 0, so a plug without a glue gap value is shown at
// twice its depth.
double parameterNumber(const ToolpathSpec& spec, const ParameterDescriptor& d) {
    return spec.parameter(d).doubleValue().value_or(0);
}

// The separator is added only once there is text before it, so a leading empty entry leaves no
// blank line, while a later one does.
std::string joinLines(const std::vector<std::string>& lines, const char* separator) {
    std::string out;
    for (const std::string& l : lines) {
        if (!out.empty()) out += separator;
        out += l;
    }
    return out;
}

} // namespace

std::string length(double mm, Units units) { return units.format(mm) + " " + std::string(units.abbreviation()); }

// The first matching case returns, so the special kinds must stay ahead of the general ones. An
// area clearance whose parent is not found falls through and is described like any other toolpath.
std::string depthText(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry,
                      const ToolpathResult* result) {
    const Units units = project.job.units;
    if (spec.kind.rawValue == AreaClearanceStrategy::kindID)
        if (const auto parent = AreaClearanceStrategy::parent(spec, project))
            return "clears the bulk for " + parent->name;
    if (spec.tool.isLaser()) return LaserParameters::rowSummary(spec, units);
    if (spec.kind.rawValue == VCarveInlayStrategy::kindID) {
        const double d = parameterNumber(spec, VCarveInlayStrategy::depth);
        const auto part = spec.parameter(VCarveInlayStrategy::part).stringValue();
        if (part && *part == VCarveInlayStrategy::rawValue(VCarveInlayStrategy::Part::plug)) {
            // The plug adds its depth less the glue gap, never below 0, to the depth itself: 3 mm
            // with a 0.5 mm gap gives 3 + 2.5 = 5.5 mm, and with a 4 mm gap stays at 3 mm.
            const double g = parameterNumber(spec, VCarveInlayStrategy::glueGap);
            return length(d + std::max(d - g, 0.0), units) + " deep (plug)";
        }
        return "inlay " + length(d, units) + " deep";
    }
    if (const auto strategy = registry.strategy(spec.kind)) {
        const SpecFeatures features = strategy->features();
        if (features.contains(SpecFeatures::flatDepth)) {
            // A cut depth of 0 or less means no limit was set, so the full depth for this tool and
            // job is shown instead.
            const double depth = spec.cutDepth > 0 ? spec.cutDepth : VCarveStrategy::fullDepth(spec.tool, project.job);
            return "max " + length(depth, units) + " deep";
        }
        if (!features.contains(SpecFeatures::cutDepth)) {
            // Without a cut depth setting the depth comes from the lowest point of the calculated
            // moves. Infinity stands in for a missing result, and the negated test also sends a
            // lowest point of 0 or NaN to "not calculated yet". A low z of -2.5 is shown as 2.5.
            const double lowest = result ? result->moves.figures().low.z : std::numeric_limits<double>::infinity();
            if (!(lowest < 0)) return "not calculated yet";
            return "up to " + length(-lowest, units) + " deep";
        }
    }
    // Also reached when the registry has no strategy for the kind.
    if (const auto skin = ProfileStrategy::bottomSkin(spec))
        return length(std::max(ProfileStrategy::effectiveCutDepth(spec), 0.0), units) + " deep, " +
               length(*skin, units) + " skin";
    return length(spec.cutDepth, units) + " deep";
}

// Copies one part at a time and puts the separator back with its ordinary spaces, which remain the
// places to break. Working on bytes keeps other characters whole, since in UTF-8 a space or slash
// byte never occurs inside a longer character.
std::string wrapBetweenParts(const std::string& text) {
    static const std::string separator = " \u00B7 ";
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        for (std::size_t i = start; i < stop; ++i) {
            if (text[i] == ' ') out += "\u00A0";
            else if (text[i] == '/') out += "/\u2060";
            else out += text[i];
        }
        if (end == std::string::npos) break;
        out += separator;
        start = end + separator.size();
    }
    return out;
}

// The order of the tests is the precedence: a running calculation hides an earlier error, and an
// error hides the result and its warnings.
Status status(bool computing, const std::string* error, const ToolpathResult* result, bool autoRecalcPending) {
    if (computing) return {StatusKind::computing, {}};
    if (error) return {StatusKind::failed, *error};
    if (!result) return {StatusKind::noResult, autoRecalcPending ? "Recalculating in a moment" : "Needs recalculating"};
    if (!result->warnings.empty()) return {StatusKind::warnings, joinLines(result->warnings, "\n")};
    return {StatusKind::done, {}};
}

std::string helpText(bool editOnTap, const ToolpathResult* result, double seconds, const std::string* error) {
    std::vector<std::string> lines{editOnTap ? "Click to edit." : "Double-click to edit."};
    if (result) {
        // From one minute up the time is called approximate: 59 seconds has no "about", 60 has.
        // NaN and infinity also go without it.
        const bool about = std::isfinite(seconds) && seconds >= 60;
        lines.push_back("Time: " + std::string(about ? "about " : "") + JobTimeText::duration(seconds));
        for (const std::string& w : result->warnings) lines.push_back(w);
    }
    if (error) lines.push_back(*error);
    return joinLines(lines, "\n");
}

std::string numberHelp(std::optional<std::int64_t> number, bool laser, bool layerOutputOff) {
    if (number) return CutNumber::help(*number, laser) + " \u2014 see Cut Order\u2026";
    return layerOutputOff ? "Not saved with the G-code: its layer's output is off" : "Not saved with the G-code (unticked)";
}

std::optional<AdviceDot> adviceDot(const std::vector<BitAdvisor::Finding>* findings) {
    if (!findings || findings->empty()) return std::nullopt;
    AdviceDot dot;
    // all_of is true for an empty list, so the early return above is what keeps a toolpath without
    // findings from getting a blue dot.
    dot.blue = std::all_of(findings->begin(), findings->end(),
                           [](const BitAdvisor::Finding& f) { return f.kind == BitAdvisor::Kind::betterBit; });
    std::vector<std::string> parts, headlines;
    for (const auto& f : *findings) {
        parts.push_back(f.headline + ". " + f.message);
        headlines.push_back(f.headline);
    }
    dot.help = joinLines(parts, "\n\n") + "\n\nOpen the toolpath to see the bit to use.";
    dot.accessibility = joinLines(headlines, ". ");
    return dot;
}

// An empty list means there is a result with nothing to warn of, which callers can tell apart from
// no result at all.
std::optional<std::vector<std::string>> shownWarnings(const ToolpathResult* result,
                                                      const std::vector<BitAdvisor::Finding>* findings) {
    if (!result) return std::nullopt;
    const bool tooBig = findings && std::any_of(findings->begin(), findings->end(), [](const BitAdvisor::Finding& f) {
                            return f.kind == BitAdvisor::Kind::tooBig;
                        });
    if (!tooBig) return result->warnings;
    // Matched against the start of each warning, so this wording must stay equal to that of the
    // warning itself; otherwise the same advice shows twice.
    static const std::string reach = "This bit is too big for the model's detail";
    std::vector<std::string> out;
    for (const std::string& w : result->warnings)
        if (w.rfind(reach, 0) != 0) out.push_back(w);
    return out;
}

bool isFocusWarning(const std::string& warning) { return warning.rfind("The surface varies ", 0) == 0; }

} // namespace ToolpathRowText

namespace MachineListText {

// Equal neighbours count as sorted: 1, 2, 2 needs no hint, 1, 3, 2 does.
bool showsOrderHint(const std::vector<std::int64_t>& numbers) { return !std::is_sorted(numbers.begin(), numbers.end()); }

std::optional<std::string> timeLine(MachineKind kind, double seconds) {
    // Written as a negated test so that NaN gives no line either.
    if (!(seconds > 0)) return std::nullopt;
    return std::string(kind == MachineKind::laser ? "Estimated laser time" : "Estimated cutting time") + ": " +
           JobTimeText::duration(seconds);
}

std::optional<std::string> timeHelp(std::size_t missing, std::size_t listed) {
    if (missing == 0) return std::nullopt;
    const std::string of = std::to_string(missing) + " of " + std::to_string(listed);
    return missing == 1 ? of + " toolpaths has no result yet and is not counted."
                        : of + " toolpaths have no result yet and are not counted.";
}

} // namespace MachineListText

namespace ToolpathBarLayout {

std::optional<std::size_t> choose(const std::vector<std::optional<double>>& widths, double room) {
    // This check also guards the loop below, which reads each width without testing it. With
    // widths 300, 220 and 150 and room 219.6, level 1 is chosen, as 220 <= 220.1. No value means
    // that no level fits or that there are none.
    if (std::any_of(widths.begin(), widths.end(), [](const auto& w) { return !w; })) return 0;
    for (std::size_t level = 0; level < widths.size(); ++level)
        if (*widths[level] <= room + 0.5) return level;
    return std::nullopt;
}

} // namespace ToolpathBarLayout

namespace CutOrderText {

int listHeight(std::size_t rows) {
    // An empty section keeps the height of one row, 50, and twelve rows get that of eight, 386.
    // Clamping before the cast keeps a huge count from overflowing int.
    const auto k = static_cast<int>(std::clamp<std::size_t>(rows, 1, maxVisibleRows));
    return rowHeight * k + 2;
}

double idealHeight(const std::vector<std::size_t>& sectionRowCounts) {
    if (sectionRowCounts.empty()) return 420; // 190 raised to the minimum
    // Sections of 3 and 10 rows give 190 + (146 + 60) + (386 + 60) = 842, inside the limits of 420
    // and 900.
    double h = 130 + 60;
    for (std::size_t rows : sectionRowCounts) h += listHeight(rows) + 60;
    return std::clamp(h, 420.0, 900.0);
}

// The first row has no predecessor, so it is never a change; testing index > 0 first also keeps
// index - 1 from wrapping round.
bool bitChangeBefore(const std::vector<ToolpathSpec>& rows, std::size_t index) {
    return index > 0 && index < rows.size() && !(rows[index].tool == rows[index - 1].tool);
}

// Bits A, A, B, A make 2 changes; fitting the first bit is not counted.
std::int64_t bitChanges(const std::vector<ToolpathSpec>& rows) {
    std::int64_t n = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) n += bitChangeBefore(rows, i) ? 1 : 0;
    return n;
}

std::string footer(double totalSeconds, bool someMissing, std::optional<std::int64_t> changes) {
    std::string text = "Total: " + JobTimeText::duration(totalSeconds);
    if (someMissing) text += " (some not calculated)";
    // No value leaves the part out, while a count of 0 still prints "0 bit changes".
    if (changes) text += " \u00B7 " + std::to_string(*changes) + " bit change" + (*changes == 1 ? "" : "s");
    return text;
}

std::int64_t priority(const Project& project, const ToolpathSpec& spec) { return project.priority(spec); }

void setPriority(Project& project, const Uuid& toolpathID, std::int64_t value) {
    auto& list = *project.toolpaths;
    const auto it = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& s) { return s.id == toolpathID; });
    if (it == list.end()) return;
    // The place is kept as an index, so the write does not rely on the iterator after mutate()
    // hands out the writable list. An unknown id has returned before mutate() is called.
    const std::size_t index = static_cast<std::size_t>(it - list.begin());
    project.toolpaths.mutate()[index].priority = std::clamp<std::int64_t>(value, -1000, 1000);
}

// True when the toolpath is ticked and its layer's output is on; one without a layer depends on
// its tick alone.
bool isSaved(const Project& project, const ToolpathSpec& spec) {
    if (!spec.exportEnabled) return false;
    const Layer* layer = project.layer(spec);
    return !layer || layer->output;
}

} // namespace CutOrderText

} // namespace quarn
