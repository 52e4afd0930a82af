/*
 * Flattens the header, the generated steps and the operator's checklist into one list of styled
 * paragraphs, top to bottom as printed. Added steps are woven in by anchor: unplaced ones first,
 * the others right after the generated step they follow.
 */
#include "QuarnCore/Tiling/RunSheetPrint.h"

#include <cmath>

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::RunSheetPrint {

namespace {

void addedSteps(std::vector<Paragraph>& out, const RunSheet& sheet, const std::optional<std::string>& anchor,
                const std::vector<std::string>& keys) {
    for (const RunStep& step : sheet.stepsAfter(anchor, keys)) {
        // The box stays empty because ticks are kept by generated-step key, and an added step has
        // none.
        out.push_back({emptyBox + (step.title.empty() ? std::string("Step") : step.title), Style::stepHeading});
        for (const std::string& line : RunSheet::lines(step.text)) out.push_back({line, Style::stepNote});
        out.push_back({"", Style::stepGap});
    }
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

} // namespace

std::vector<Paragraph> document(const RunSheetHeader& header, const std::vector<RunSheetStep>& steps,
                                const RunSheet& sheet) {
    std::vector<Paragraph> out;
    out.push_back({"Run Sheet: " + header.jobName, Style::title});
    out.push_back({header.material, Style::head});
    out.push_back({header.zero, Style::headGrey});
    if (!header.machine.empty()) out.push_back({header.machine, Style::headGrey});
    if (!header.fields.empty()) out.push_back({"Fields: " + header.fields, Style::head});
    out.push_back({"", Style::headGap});

    std::vector<std::string> keys;
    // The key list must be complete before the first addedSteps() call; a step anchored to a key
    // not yet listed would be printed at the top.
    for (const RunSheetStep& s : steps) keys.push_back(s.id);
    addedSteps(out, sheet, std::nullopt, keys);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const RunSheetStep& step = steps[i];
        // Only generated steps are numbered, so adding a step does not shift the numbers.
        out.push_back({(sheet.done.contains(step.id) ? tickedBox : emptyBox) + std::to_string(i + 1) + ". " + step.title,
                       Style::stepHeading});
        std::vector<std::string> tools;
        for (const Tool& t : step.tools) tools.push_back(ToolNaming::shortName(t));
        std::string detail = joined(tools, ", then ") + " \u00B7 " + joined(step.toolpathNames, ", ");
        if (step.seconds > 0) {
            // 45 seconds prints bare and 90 gets "about". Zero, negative and NaN times fail the
            // outer test and print nothing; infinity passes it but gets no "about".
            const bool about = std::isfinite(step.seconds) && step.seconds >= 60;
            detail += " \u00B7 " + std::string(about ? "about " : "") + JobTimeText::duration(step.seconds);
        }
        out.push_back({detail, Style::stepDetail});
        for (const std::string& line : step.lines) out.push_back({line, Style::stepDetail});
        // The note is split first, so each of its lines becomes a paragraph with its own prefix.
        for (const std::string& line : RunSheet::lines(sheet.note(step.id)))
            out.push_back({"Note: " + line, Style::stepNote});
        out.push_back({"", Style::stepGap});
        addedSteps(out, sheet, step.id, keys);
    }
    return out;
}

} // namespace quarn::RunSheetPrint
