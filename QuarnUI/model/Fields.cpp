// Field values in texts, barcodes and array copies: the queued refresh, the
// field clock, the silent replacement and the text counter after a run.
#include <algorithm>

#include <QPointer>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ArrayLayoutCache.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

// The barcode step of applying field values: barcodes whose paths are gone
// are dropped, those whose content changed are drawn again where they stand.
bool regenerateBarcodes(Project& project, const TextFieldValues& values, bool textsChanged) {
    std::vector<BarcodeBlock> list = project.barcodes();
    std::set<Uuid> groups;
    for (const VectorPath& p : project.paths)
        if (p.groupID) groups.insert(*p.groupID);
    bool changed = std::erase_if(list, [&](const BarcodeBlock& b) { return !groups.contains(b.id); }) > 0;
    for (BarcodeBlock& b : list) {
        const std::string content = TextFields::substitute(b.settings.content, values);
        if (content == b.renderedContent) continue;
        std::vector<VectorPath> previous, fresh;
        try {
            previous = AppModel::barcodePaths(b.settings, b.renderedContent, b.center, b.id);
            fresh = AppModel::barcodePaths(b.settings, content, b.center, b.id);
        } catch (const std::exception&) {
            // Tried again at the next refresh; the old bars stay meanwhile.
            continue;
        }
        project.replaceGroupOutlines(b.id, previous, fresh, TextRelayout::Fallback::bounds);
        b.renderedContent = content;
        changed = true;
    }
    if (changed || textsChanged) project.setBarcodes(list);
    return changed;
}

} // namespace

bool AppModel::hasFields(const Project& project) {
    if (!project.arrays->empty() && (!project.jobFields->empty() || project.arrayCopiesVary())) return true;
    if (project.pluginData->contains(std::string(BarcodeBlock::dataKey))) return true;
    return std::any_of(project.textBlocks->begin(), project.textBlocks->end(), [&](const TextBlock& t) {
        return t.renderedText.has_value() || TextFields::containsFields(t.text, *project.jobFields);
    });
}

bool AppModel::applyFields(Project& project, const TextFieldValues& values, ArrayLayoutCache& layouts, bool afterRun) {
    bool changed = false;
    for (std::size_t i = 0; i < project.textBlocks->size(); ++i) {
        const TextBlock block = (*project.textBlocks)[i];
        TextBlock w = block;
        if (TextFields::containsFields(w.text, values.jobFields))
            w.renderedText = TextFields::substitute(w.text, values);
        else
            w.renderedText.reset();
        if (w.displayText() != block.displayText()) {
            // A value that gives no letters keeps the old ones; the rendered text still moves on.
            relayoutText(project, w);
            project.textBlocks.mutate()[i] = w;
            changed = true;
        } else if (!(w == block)) {
            project.textBlocks.mutate()[i] = w;
            changed = true;
        }
    }
    if (regenerateBarcodes(project, values, changed)) changed = true;
    if ((afterRun || changed) && !project.arrays->empty()) {
        layouts.limit = std::max<std::size_t>(arrayLayoutMinimum,
                                              2 * static_cast<std::size_t>(project.arrayVaryingCopyLayouts()));
        const bool regenerated = project.regenerateArrays(values, arrayRenderer(project, layouts));
        return regenerated || changed;
    }
    return changed;
}

void AppModel::refreshFields(double date, bool fromClock) {
    if (!hasFields(document().project())) {
        stopFieldClock();
        return;
    }
    if (document().project().showsClock())
        startFieldClock();
    else
        stopFieldClock();
    Project copy = document().project();
    if (applyFields(copy, fieldValues(copy, date), *arrayLayouts_, false)) replaceSilently(std::move(copy), !fromClock);
}

void AppModel::startFieldClock() {
    if (fieldClock_) return;
    QPointer<AppModel> self(this);
    fieldClock_ = clock_.every(fieldClockInterval, [self] {
        if (self) self->refreshFields(self->now(), true);
    });
}

void AppModel::stopFieldClock() {
    if (!fieldClock_) return;
    clock_.cancel(*fieldClock_);
    fieldClock_.reset();
}

void AppModel::replaceSilently(Project project, bool autoRecalc) {
    const Project before = document().project();
    const bool wasDirty = document().dirty();
    std::set<Uuid> groups;
    for (const VectorPath& p : editing().selectedPaths())
        if (p.groupID) groups.insert(*p.groupID);
    document().setProject(std::move(project));
    document().setDirty(wasDirty);
    IDSet kept;
    for (const Uuid& id : editing().selection())
        if (document().project().path(id)) kept.insert(id);
    for (const VectorPath& p : document().project().paths)
        if (p.groupID && groups.contains(*p.groupID)) kept.insert(p.id);
    editing().setSelection(std::move(kept));
    invalidateStaleResults(before, autoRecalc);
}

void AppModel::advanceTextCounter() {
    const bool counterUsed = document().project().usesTextCounter();
    const std::vector<JobField> used = JobFields::used(document().project().fieldTexts(), *document().project().jobFields);
    const bool positionedUsed =
        std::any_of(used.begin(), used.end(), [](const JobField& f) { return JobField::hasPosition(f.kind); });
    if (!counterUsed && !positionedUsed) return;
    Project p = document().project();
    if (counterUsed) p.setTextCounter(numbers::wrappingAdd(p.textCounter(), p.runCounterStep()));
    if (positionedUsed) showWrapNotes(p.advanceJobFieldsAfterRun());
    applyFields(p, fieldValues(p, now()), *arrayLayouts_, true);
    replaceSilently(std::move(p), true);
    document().setDirty(true);
}

void AppModel::showWrapNotes(const std::vector<std::string>& notes) {
    if (notes.empty()) return;
    std::optional<std::string> detail;
    for (std::size_t i = 1; i < notes.size(); ++i) {
        if (!detail)
            detail = notes[i];
        else
            *detail += "\n" + notes[i];
    }
    messages().showToast(notes.front(), "arrow.counterclockwise", detail);
}

void AppModel::documentReplaced() {
    if (fieldRefresher_) fieldRefresher_(*this);
    arrayLayouts_->removeAll();
}

void AppModel::applyJobFieldEdits(const std::vector<JobField>& fields) {
    document().mutate("Edit Fields", [&](Project& p) {
        p.setJobFields(fields);
        applyFields(p, fieldValues(p, now()), *arrayLayouts_, false);
    });
}

void AppModel::applyAskedFieldValues(const std::vector<JobField>& asked) {
    std::vector<JobField> fields = *document().project().jobFields;
    for (JobField& f : fields)
        for (const JobField& a : asked)
            if (a.id == f.id) f = a;
    if (fields == *document().project().jobFields) return;
    document().mutate("Field Values", [&](Project& p) {
        p.setJobFields(fields);
        applyFields(p, fieldValues(p, now()), *arrayLayouts_, false);
    });
}

std::optional<AppModel::FieldAskRequest> AppModel::fieldAskRequest(MachineKind machine,
                                                                   std::function<void()> run) const {
    // The machine's output toolpaths: ticked, on a layer whose output is on,
    // and of that machine by their strategy.
    std::vector<JobField> asked = jobFieldsUsedByOutput(machine);
    std::erase_if(asked, [](const JobField& f) { return !f.askBeforeRunning; });
    if (asked.empty()) return std::nullopt;
    return FieldAskRequest{Uuid::random(), machine, std::move(asked), std::move(run)};
}

void AppModel::setFieldAsk(std::optional<FieldAskRequest> request) {
    if (!request && !fieldAsk_) return;
    fieldAsk_ = std::move(request);
    notify(Topic::Sheets);
}

} // namespace quarn
