// Field values in texts, barcodes and array copies: the queued refresh, the
// field clock, the silent replacement, the text counter after a run, the Job
// Fields sheet's edits and the runs that wait for their toolpaths.
#include <algorithm>
#include <chrono>

#include <QPointer>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ArrayLayoutCache.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

namespace {

// The barcode step of applying field values: barcodes whose paths are gone
// are dropped, those whose content changed are drawn again where they stand.
bool regenerateBarcodes(Project& project, const TextFieldValues& values, bool textsChanged) {
    // The list is a copy, and the project sees the edits only through setBarcodes at the end.
    std::vector<BarcodeBlock> list = project.barcodes();
    std::set<Uuid> groups;
    for (const VectorPath& p : project.paths)
        if (p.groupID) groups.insert(*p.groupID);
    // A barcode and its paths are tied by id: the block's id is the groupID of its paths. When no
    // path carries that groupID any more, the block goes too.
    bool changed = std::erase_if(list, [&](const BarcodeBlock& b) { return !groups.contains(b.id); }) > 0;
    for (BarcodeBlock& b : list) {
        const std::string content = TextFields::substitute(b.settings.content, values);
        if (content == b.renderedContent) continue;
        // Both sets of outlines are built before the project is touched, so a throw from either
        // leaves the paths and renderedContent as they were. Because renderedContent stays old,
        // the comparison above finds the difference again next time.
        std::vector<VectorPath> previous, fresh;
        try {
            previous = Texts::barcodePaths(b.settings, b.renderedContent, b.center, b.id);
            fresh = Texts::barcodePaths(b.settings, content, b.center, b.id);
        } catch (const std::exception&) {
            // Tried again at the next refresh; the old bars stay meanwhile.
            continue;
        }
        project.replaceGroupOutlines(b.id, previous, fresh, TextRelayout::Fallback::bounds);
        b.renderedContent = content;
        changed = true;
    }
    if (changed || textsChanged) project.setBarcodes(list);
    // Tells of barcode changes only; the caller already knows whether its texts changed and
    // combines the two.
    return changed;
}

// An empty ready list counts as not ready, so a machine without toolpaths never passes here.
bool allReady(const ToolpathReadiness& r) {
    return r.computing.empty() && r.stale.empty() && r.failed.empty() && !r.ready.empty();
}

} // namespace

// model_ and document_ are taken from s_, not from the moved-from parameter, so s_ has to be
// declared before them in the class.
Fields::Fields(Services services)
    : s_(std::move(services)), model_(s_.model), document_(s_.document) {
    fieldRefresher_ = [](AppModel& model) { model.fields().refreshFields(model.clock().wallClock(), false); };
}

Fields::~Fields() { stopFieldClock(); }

double Fields::now() const { return s_.clock.wallClock(); }

TextFieldValues Fields::fieldValues(const Project& project) const { return fieldValues(project, now()); }

// The file name given to the fields has no folder and loses only its last extension:
// "/jobs/sign.v2.abc" gives "sign.v2". A leading dot is kept, so ".abc" stays ".abc". Without a
// file URL there is no name at all.
TextFieldValues Fields::fieldValues(const Project& project, double date) const {
    std::optional<std::string> fileName;
    if (document_.fileURL()) {
        std::string name = *document_.fileURL();
        if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
        if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
        fileName = name;
    }
    // The clock's wall time counts from 2001-01-01 00:00:00 UTC.
    constexpr std::int64_t referenceDate = 978307200;
    // Shifts the date to Unix time: 0 becomes 978307200, and 86400 becomes 978393600, which is
    // 2001-01-02 00:00:00 UTC. The time zone is applied only by the call below.
    const auto when = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(date + referenceDate)));
    return TextFieldValues::of(project, fileName, when, s_.timeZone());
}

// However many changes ask for a refresh before the event loop gets to it, the flag lets one
// through.
void Fields::scheduleFieldRefresh() {
    if (fieldRefreshQueued_ || !hasFields(document_.project())) return;
    fieldRefreshQueued_ = true;
    // Queued on the model, so a refresh still waiting when it goes is dropped.
    QMetaObject::invokeMethod(
        &model_,
        [this] {
            // Cleared before the refresher runs, so a change made during the refresh can queue
            // another one.
            fieldRefreshQueued_ = false;
            if (fieldRefresher_) fieldRefresher_(model_);
        },
        Qt::QueuedConnection);
}

// Decides whether a refresh has anything to do. A text that still holds renderedText counts even
// when its fields are gone, because applyFields has yet to reset it. Arrays count only with job
// fields or copies that vary.
bool Fields::hasFields(const Project& project) {
    if (!project.arrays->empty() && (!project.jobFields->empty() || project.arrayCopiesVary())) return true;
    if (project.pluginData->contains(std::string(BarcodeBlock::dataKey))) return true;
    return std::any_of(project.textBlocks->begin(), project.textBlocks->end(), [&](const TextBlock& t) {
        return t.renderedText.has_value() || TextFields::containsFields(t.text, *project.jobFields);
    });
}

// Brings the given project up to date with the values and tells whether anything changed; the open
// document is not touched unless the caller stores the result. The order matters: texts and
// barcodes first, then the arrays, which are regenerated from the project as those steps left it.
bool Fields::applyFields(Project& project, const TextFieldValues& values, ArrayLayoutCache& layouts, bool afterRun) {
    bool changed = false;
    for (std::size_t i = 0; i < project.textBlocks->size(); ++i) {
        const TextBlock block = (*project.textBlocks)[i];
        TextBlock w = block;
        if (TextFields::containsFields(w.text, values.jobFields))
            w.renderedText = TextFields::substitute(w.text, values);
        else
            w.renderedText.reset();
        // Outlines are laid out again only when the displayed text differs. A block that differs
        // in its stored rendering alone is saved below without a new layout.
        if (w.displayText() != block.displayText()) {
            // A value that gives no letters keeps the old ones; the rendered text still moves on.
            Texts::relayoutText(project, w);
            project.textBlocks.mutate()[i] = w;
            changed = true;
        } else if (!(w == block)) {
            project.textBlocks.mutate()[i] = w;
            changed = true;
        }
    }
    if (regenerateBarcodes(project, values, changed)) changed = true;
    // After a run the arrays are regenerated even if no text or barcode changed, since their
    // copies can show values that moved on. Otherwise an unchanged project skips this work.
    if ((afterRun || changed) && !project.arrays->empty()) {
        // Room for twice the layouts the varying copies need, set before the renderer uses the
        // cache: 300 layouts give a limit of 600, unless arrayLayoutMinimum is larger.
        layouts.limit = std::max<std::size_t>(Arrays::arrayLayoutMinimum,
                                              2 * static_cast<std::size_t>(project.arrayVaryingCopyLayouts()));
        // Kept in its own variable so that the || below cannot skip the regeneration when changed
        // is already true.
        const bool regenerated = project.regenerateArrays(values, Arrays::arrayRenderer(project, layouts));
        return regenerated || changed;
    }
    return changed;
}

void Fields::refreshFields(double date, bool fromClock) {
    if (!hasFields(document_.project())) {
        stopFieldClock();
        return;
    }
    if (document_.project().showsClock())
        startFieldClock();
    else
        stopFieldClock();
    // The values are applied to a copy, so a refresh that changes nothing never replaces the
    // document's project. A clock tick passes false for autoRecalc, any other refresh true.
    Project copy = document_.project();
    if (applyFields(copy, fieldValues(copy, date), model_.arrays().arrayLayouts(), false))
        replaceSilently(std::move(copy), !fromClock);
}

// Does nothing while a clock is running, so refreshFields can call it on every tick. The callback
// reaches the fields through a guarded model pointer and does nothing once the model is gone.
void Fields::startFieldClock() {
    if (fieldClock_) return;
    QPointer<AppModel> self(&model_);
    fieldClock_ = s_.clock.every(fieldClockInterval, [self] {
        if (self) self->fields().refreshFields(self->fields().now(), true);
    });
}

void Fields::stopFieldClock() {
    if (!fieldClock_) return;
    s_.clock.cancel(*fieldClock_);
    fieldClock_.reset();
}

// Swaps in the project while keeping the dirty flag and the selection, so a ticking clock does not
// mark the document as edited.
void Fields::replaceSilently(Project project, bool autoRecalc) {
    const Project before = document_.project();
    const bool wasDirty = document_.dirty();
    // Taken before the swap, because redrawn texts and barcodes may come back with new path ids.
    // Afterwards every path of such a group is selected, even if only one was before.
    std::set<Uuid> groups;
    for (const VectorPath& p : model_.editing().selectedPaths())
        if (p.groupID) groups.insert(*p.groupID);
    document_.setProject(std::move(project));
    document_.setDirty(wasDirty);
    Project::IDSet kept;
    for (const Uuid& id : model_.editing().selection())
        if (document_.project().path(id)) kept.insert(id);
    for (const VectorPath& p : document_.project().paths)
        if (p.groupID && groups.contains(*p.groupID)) kept.insert(p.id);
    model_.editing().setSelection(std::move(kept));
    // Needs the project from before the swap to find which results no longer fit.
    model_.generation().invalidateStaleResults(before, autoRecalc);
}

void Fields::advanceTextCounter() {
    const Project& project = document_.project();
    const bool counterUsed = project.usesTextCounter();
    const std::vector<JobField> used = JobFields::used(project.fieldTexts(), *project.jobFields);
    const bool positionedUsed =
        std::any_of(used.begin(), used.end(), [](const JobField& f) { return JobField::hasPosition(f.kind); });
    if (!counterUsed && !positionedUsed) return;
    Project p = document_.project();
    // Wraps around at the end of the integer range instead of overflowing. A counter at 7 with a
    // step of 3 goes to 10.
    if (counterUsed) p.setTextCounter(numbers::wrappingAdd(p.textCounter(), p.runCounterStep()));
    if (positionedUsed) showWrapNotes(p.advanceJobFieldsAfterRun());
    // Comes after both advances, so the values are read from the moved-on project and the texts
    // show the next run's.
    applyFields(p, fieldValues(p, now()), model_.arrays().arrayLayouts(), true);
    replaceSilently(std::move(p), true);
    // Has to follow replaceSilently, which puts the old flag back; the advanced counter is a
    // change worth saving.
    document_.setDirty(true);
}

// The first note is the toast's title and the others its detail, one per line: A, B, C gives the
// title A over B and C. A single note has no detail.
void Fields::showWrapNotes(const std::vector<std::string>& notes) {
    if (notes.empty()) return;
    std::optional<std::string> detail;
    for (std::size_t i = 1; i < notes.size(); ++i) {
        if (!detail)
            detail = notes[i];
        else
            *detail += "\n" + notes[i];
    }
    s_.messages.showToast(notes.front(), "arrow.counterclockwise", detail);
}

// Refreshes at once instead of queueing.
void Fields::documentReplaced() {
    if (fieldRefresher_) fieldRefresher_(model_);
    model_.arrays().arrayLayouts().removeAll();
}

void Fields::applyJobFieldEdits(const std::vector<JobField>& fields) {
    document_.mutate("Edit Fields", [&](Project& p) {
        p.setJobFields(fields);
        applyFields(p, fieldValues(p, now()), model_.arrays().arrayLayouts(), false);
    });
}

// Merges the answers into the project's fields by id, keeping their order; an answer whose id the
// project lacks is ignored. If nothing differs, no edit is made.
void Fields::applyAskedFieldValues(const std::vector<JobField>& asked) {
    std::vector<JobField> fields = *document_.project().jobFields;
    for (JobField& f : fields)
        for (const JobField& a : asked)
            if (a.id == f.id) f = a;
    if (fields == *document_.project().jobFields) return;
    document_.mutate("Field Values", [&](Project& p) {
        p.setJobFields(fields);
        applyFields(p, fieldValues(p, now()), model_.arrays().arrayLayouts(), false);
    });
}

// When no field has to be asked for, the result is empty and run is dropped without being called,
// so the caller needs its own copy to start it.
std::optional<Fields::FieldAskRequest> Fields::fieldAskRequest(MachineKind machine,
                                                               std::function<void()> run) const {
    // The machine's output toolpaths: ticked, on a layer whose output is on,
    // and of that machine by their strategy.
    std::vector<JobField> asked = model_.exports().jobFieldsUsedByOutput(machine);
    std::erase_if(asked, [](const JobField& f) { return !f.askBeforeRunning; });
    if (asked.empty()) return std::nullopt;
    return FieldAskRequest{Uuid::random(), machine, std::move(asked), std::move(run)};
}

void Fields::setFieldAsk(std::optional<FieldAskRequest> request) {
    if (!request && !fieldAsk_) return;
    fieldAsk_ = std::move(request);
    s_.changes.publish(ModelChanges::Topic::Sheets);
}

// Runs that wait for their toolpaths ---------------------------------------------------

void Fields::clearPendingFieldRun(std::optional<MachineKind> machine) {
    // Without a machine, clears whatever waits; with one, only a run waiting for that machine.
    if (!pendingRun_ || (machine && pendingRun_->machine != *machine)) return;
    pendingRun_.reset();
    QObject::disconnect(pendingRunWaiter_);
    s_.changes.publish(ModelChanges::Topic::Sheets);
}

void Fields::runWhenReady(MachineKind machine, std::function<void()> run) {
    if (!run) return;
    if (runWhenReady_) {
        runWhenReady_(model_, machine, std::move(run));
        return;
    }
    // A newer request replaces whatever waits, ready or not.
    clearPendingFieldRun();
    if (allReady(model_.toolpaths().toolpathReadiness(machine))) {
        s_.clock.post(std::move(run));
        return;
    }
    pendingRun_ = PendingFieldRun{machine, std::move(run)};
    QPointer<AppModel> self(&model_);
    auto queueCheck = [self] {
        if (!self) return;
        Fields& fields = self->fields();
        // One finished calculation can publish several changes; they share a single queued check.
        if (fields.pendingRunCheckQueued_) return;
        fields.pendingRunCheckQueued_ = true;
        self->clock().post([self] {
            if (!self) return;
            self->fields().pendingRunCheckQueued_ = false;
            self->fields().checkPendingFieldRun();
        });
    };
    using Topic = ModelChanges::Topic;
    pendingRunWaiter_ = QObject::connect(&s_.changes, &ModelChanges::changed, &s_.changes,
                                         [queueCheck](ModelChanges::Change c) {
                                             // The Sheets change published below is not among
                                             // these topics, so it does not queue a check.
                                             if (c & (ModelChanges::Change(Topic::Results) | Topic::Computing |
                                                      Topic::Project))
                                                 queueCheck();
                                         });
    // A failure that is already there gives up without waiting for a change.
    queueCheck();
    s_.changes.publish(Topic::Sheets);
}

void Fields::checkPendingFieldRun() {
    if (!pendingRun_) return;
    const ToolpathReadiness r = model_.toolpaths().toolpathReadiness(pendingRun_->machine);
    // One failure ends the wait even while others compute, and so does having no toolpaths at all.
    // With one stale and none failed it keeps waiting; with two ready and nothing else it runs.
    const bool giveUp = !r.failed.empty() || (r.computing.empty() && r.stale.empty() && r.ready.empty());
    const bool wait = !giveUp && (!r.computing.empty() || !r.stale.empty());
    if (wait) return;
    // Moved out first because clearing destroys the pending run. Clearing comes before the call,
    // so a run that itself calls runWhenReady does not have its new request wiped.
    std::function<void()> run = std::move(pendingRun_->run);
    clearPendingFieldRun();
    if (giveUp)
        s_.messages.showToast(fieldRunGaveUpText, "exclamationmark.triangle");
    else run();
}

} // namespace quarn
