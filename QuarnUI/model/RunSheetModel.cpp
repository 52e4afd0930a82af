/*
 * Answers what the run sheet shows and turns its edits into changes of the stored sheet. The steps
 * come from the exports and the readiness from the toolpaths, while ticks, notes and added steps
 * are read from the document on each call, so nothing is cached here. Edits share one path, write,
 * which compares before it stores.
 */
#include "QuarnUI/model/RunSheetModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

std::vector<RunSheetStep> RunSheetModel::steps() const { return exports_.runSheetSteps(); }

std::string RunSheetModel::timeText(double seconds) {
    // The finite test keeps "about " off an infinite or NaN time; 59 seconds goes without it too,
    // 60 gets it.
    const bool about = std::isfinite(seconds) && seconds >= 60;
    return (about ? "about " : "") + JobTimeText::duration(seconds);
}

std::string RunSheetModel::summary(std::size_t files, double seconds) {
    return std::to_string(files) + " file" + (files == 1 ? "" : "s") + " \u00B7 " + timeText(seconds) + " of cutting";
}

bool RunSheetModel::printEnabled() const {
    if (steps().empty()) return false;
    const ToolpathReadiness r = toolpaths_.toolpathReadiness(std::nullopt);
    return r.computing.empty() && r.stale.empty() && r.failed.empty();
}

std::string RunSheetModel::printToolTip() const {
    const ToolpathReadiness r = toolpaths_.toolpathReadiness(std::nullopt);
    if (r.computing.empty() && r.stale.empty() && r.failed.empty()) return {};
    return std::string(ToolpathReadiness::notUpToDateHelp);
}

template <class Edit> void RunSheetModel::write(Edit&& edit) {
    RunSheet copy = *document_.project().runSheet;
    edit(copy);
    // Setting a title to the text it already has ends here, so the document isn't set again for
    // nothing.
    if (copy == *document_.project().runSheet) return;
    Project next = document_.project();
    next.runSheet = std::move(copy);
    document_.setProject(std::move(next));
}

bool RunSheetModel::ticked(const std::string& key) const { return document_.project().runSheet->done.contains(key); }

void RunSheetModel::toggle(const std::string& key) {
    // The stored tick is read before the edit, so a second toggle of the same key takes back the
    // first.
    const bool on = !ticked(key);
    write([&](RunSheet& s) { s.setDone(key, on); });
}

void RunSheetModel::setNote(const std::string& key, const std::string& text) {
    write([&](RunSheet& s) { s.setNote(text, key); });
}

RunStep RunSheetModel::addStep(const std::optional<std::string>& anchor) {
    RunStep added;
    // write runs the edit before it returns, so `added` is filled by the time it is handed back.
    write([&](RunSheet& s) { added = s.addStep(anchor, "", ""); });
    return added;
}

void RunSheetModel::removeStep(const Uuid& id) {
    write([&](RunSheet& s) { s.removeStep(id); });
}

void RunSheetModel::setStepTitle(const Uuid& id, const std::string& title) {
    write([&](RunSheet& s) { s.updateStep(id, [&](RunStep& step) { step.title = title; }); });
}

void RunSheetModel::setStepText(const Uuid& id, const std::string& text) {
    write([&](RunSheet& s) { s.updateStep(id, [&](RunStep& step) { step.text = text; }); });
}

std::optional<RunStep> RunSheetModel::addedStep(const Uuid& id) const {
    for (const RunStep& s : document_.project().runSheet->extraSteps)
        if (s.id == id) return s;
    return std::nullopt;
}

void RunSheetModel::nudge(const Uuid& id, bool up) {
    // The order on screen comes from the exports, not from the run sheet, so it is gathered here
    // and passed along for the move.
    std::vector<std::string> keys;
    for (const RunSheetStep& step : steps()) keys.push_back(step.id);
    write([&](RunSheet& s) { s.nudgeStep(id, up, keys); });
}

std::string RunSheetModel::dragPayload(const Uuid& id) {
    std::string text = id.string();
    // toupper is undefined for negative values, so each character goes in as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return dragPrefix + text;
}

bool RunSheetModel::drop(const std::string& payload, const Uuid& target) {
    const std::string prefix = dragPrefix;
    // A search that may only match at position 0 is a test for the prefix; the eight characters of
    // "runstep:" are then cut off before the ID is parsed.
    if (payload.rfind(prefix, 0) != 0) return false;
    const auto moved = Uuid::parse(std::string_view(payload).substr(prefix.size()));
    if (!moved || *moved == target) return false;
    // Unknown steps change nothing in the copy, so nothing is written.
    write([&](RunSheet& s) { s.moveStep(*moved, target, false); });
    return true;
}

} // namespace quarn
