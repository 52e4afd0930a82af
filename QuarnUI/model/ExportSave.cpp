// Saving G-code: the job's save posts and plans, the save panel, writing the
// files as one set, the report, and runs that wait for their toolpaths.
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Post/RenderStop.h"
#include "QuarnCore/Tools/MyTools.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Fields.h"

namespace quarn {

namespace {

// One toolpath that is computing, stale or failed holds back the whole save. An empty readiness
// does not pass either, since at least one toolpath must be ready.
bool readyToSave(const ToolpathReadiness& r) {
    return r.computing.empty() && r.stale.empty() && r.failed.empty() && !r.ready.empty();
}

// Counts files, not plans: two plans with 3 files and 1 file give 4.
std::size_t fileCount(const std::vector<GcodeFiles::SavePlan>& plans) {
    std::size_t n = 0;
    for (const auto& p : plans) n += p.plan.size();
    return n;
}

} // namespace

// The job's save ----------------------------------------------------------------------

std::vector<PostProcessor> Exports::jobSavePosts() const {
    // A machine contributes a post when the job has output for it and a post can be found for it.
    // The router's comes first, and that order carries through to the plans, the file list and the
    // headers.
    const ExportContext c = exportContext();
    std::vector<PostProcessor> out;
    if (CutGroups::hasOutput(c, MachineKind::router))
        if (auto p = JobOutputMachines::jobRouterPost(c)) out.push_back(std::move(*p));
    if (CutGroups::hasOutput(c, MachineKind::laser))
        if (auto p = JobOutputMachines::jobLaserPost(c)) out.push_back(std::move(*p));
    return out;
}

// Names a machine only when there is exactly one post. A job with both router and laser posts
// gives no value, as does one with none, and the readiness check is then asked without a machine.
std::optional<MachineKind> Exports::jobSaveKind() const {
    const auto posts = jobSavePosts();
    if (posts.size() != 1) return std::nullopt;
    return posts.front().machine();
}

std::vector<GcodeFiles::SavePlan> Exports::jobSavePlans() const {
    std::vector<GcodeFiles::SavePlan> out;
    for (const PostProcessor& post : jobSavePosts()) {
        auto plan = applyingLaserModule(basicExportPlan(post), post);
        // A post whose plan has no files is left out, so the entries in the result have at least
        // one file.
        if (!plan.empty()) out.push_back({post, std::move(plan)});
    }
    return out;
}

// Mirrors `jobSavePosts`: output without a post to write it gives a message. Laser work is not
// reported when the laser choice is the CNC's own module, since it needs no separate laser.
std::vector<std::string> Exports::jobMissingMachineMessages() const {
    const ExportContext c = exportContext();
    std::vector<std::string> out;
    if (CutGroups::hasOutput(c, MachineKind::router) && !JobOutputMachines::jobRouterPost(c))
        out.emplace_back(JobMachines::noRouterMessage);
    if (CutGroups::hasOutput(c, MachineKind::laser) && !JobOutputMachines::jobLaserPost(c) &&
        !JobOutputMachines::laserChoice(c).cncModule)
        out.emplace_back(JobMachines::noLaserMessage);
    return out;
}

// Header and bytes ---------------------------------------------------------------------

std::vector<std::string> Exports::fieldHeaderComments(const ExportFile& file) const {
    // Projects without fields leave before any path IDs are gathered.
    if (model_.document().project().jobFields->empty()) return {};
    // A set, so a path used by several toolpaths of the file is looked up once.
    IDSet paths;
    for (const PostToolpath& item : file.items) paths.insert(item.spec.pathIDs.begin(), item.spec.pathIDs.end());
    // A fitted laser module burns its texts from the same file.
    if (file.laserPart)
        for (const PostToolpath& item : file.laserPart->items)
            paths.insert(item.spec.pathIDs.begin(), item.spec.pathIDs.end());
    const std::vector<JobField> fields = model_.document().project().jobFieldsUsedByPaths(paths);
    if (fields.empty()) return {};
    return JobFields::headerComments(fields, model_.fields().fieldValues(model_.document().project(), model_.clock().wallClock()), model_.arrays().runCopiesByField());
}

// An empty run sheet gives an empty list, not an empty optional. The IDs are fetched once per save
// and handed to `gcodeHeader` for each file.
std::optional<std::vector<std::string>> Exports::saveStepIDs() const {
    if (model_.document().project().runSheet->isEmpty()) return std::vector<std::string>{};
    std::vector<std::string> ids;
    for (const RunSheetStep& step : runSheetSteps()) ids.push_back(step.id);
    return ids;
}

// The order of the lines is fixed: the file's notes, then its fields, then the run sheet. `first`
// and `stepIDs` matter to the run sheet lines alone.
std::vector<std::string> Exports::gcodeHeader(const ExportFile& file, bool first,
                                               const std::optional<std::vector<std::string>>& stepIDs) const {
    std::vector<std::string> header;
    for (const std::string& note : file.notes) header.push_back(GcodeFiles::noteComment(note));
    for (std::string& c : fieldHeaderComments(file)) header.push_back(std::move(c));
    for (std::string& c : runSheetHeaderComments(file, first, stepIDs)) header.push_back(std::move(c));
    return header;
}

std::string Exports::gcodeFileBytes(const ExportFile& file, const PostProcessor& post, bool first,
                                     const std::optional<std::vector<std::string>>& stepIDs) const {
    return GcodeFiles::fileBytes(file, post, gcodeHeader(file, first, stepIDs));
}

// Returns the slot itself, so a caller can put in another sink. While it is empty, `writePlans`
// writes through a plain `FileSink`.
std::shared_ptr<GcodeFiles::FileSink>& Exports::gcodeSink() { return model_.exports().exportState().sink; }

// Also a slot to fill. While it is empty, `savedPlans` moves old files with `QFile::moveToTrash`.
std::function<bool(const std::string&)>& Exports::trashFile() { return model_.exports().exportState().trash; }

// Writing ------------------------------------------------------------------------------

namespace {

// Points into the list of plans it was made from, so that list must outlive it and must not be
// resized meanwhile. `index` is the file's place within its own plan.
struct SaveTarget {
    const GcodeFiles::SavePlan* plan;
    std::size_t index;
    std::filesystem::path path;
};

// Flattens the plans into one list, plan by plan and file by file. `saveHeaders` walks them in the
// same order, and `writePlans` pairs the two by position: with plans of 2 files and 1 file,
// position 2 is the first file of the second plan.
std::vector<SaveTarget> saveTargets(const std::vector<GcodeFiles::SavePlan>& plans, const std::filesystem::path& folder,
                                    const std::string& stem) {
    std::vector<SaveTarget> out;
    for (const auto& p : plans)
        for (std::size_t i = 0; i < p.plan.size(); ++i)
            out.push_back({&p, i, folder / GcodeFiles::fileName(stem, p.plan[i], p.post)});
    return out;
}

} // namespace

// Records the saved files' bits as used, with a toast for those newly added.
static void markBitsUsed(AppModel& m, const std::vector<GcodeFiles::SavePlan>& plans) {
    std::vector<Tool> bits;
    for (const auto& p : plans)
        for (const ExportFile& f : p.plan) {
            for (const PostToolpath& item : f.items) bits.push_back(item.spec.tool);
            // Bits used by a laser part inside a router file count as used too.
            if (f.laserPart)
                for (const PostToolpath& item : f.laserPart->items) bits.push_back(item.spec.tool);
        }
    const std::vector<Tool> added = m.stores().toolLibrary().markUsed(bits);
    const auto notice = MyTools::addedNotice(added);
    // Without a notice for the added bits no toast is shown, although the bits have been marked by
    // then.
    if (!notice) return;
    std::string detail;
    for (const Tool& t : added) detail += (detail.empty() ? "" : "\n") + t.name;
    m.messages().showToast(*notice, "plus.circle", detail);
}

void Exports::reportSaved(const std::vector<std::string>& saved, const std::vector<GcodeFiles::SavePlan>& plans) {
    std::vector<std::filesystem::path> paths(saved.begin(), saved.end());
    // The note about cleared floors is made from the router's files alone, while the report itself
    // gets all the plans.
    std::vector<ExportFile> routerFiles;
    for (const auto& p : plans)
        if (p.post.machine() == MachineKind::router) routerFiles.insert(routerFiles.end(), p.plan.begin(), p.plan.end());
    const auto sizeOnDisk = [](const std::filesystem::path& p) -> std::optional<std::int64_t> {
        // The `error_code` form does not throw, so a file that cannot be measured is passed on
        // without a size and the report is still shown.
        std::error_code ec;
        const auto size = std::filesystem::file_size(p, ec);
        if (ec) return std::nullopt;
        return static_cast<std::int64_t>(size);
    };
    const std::string message =
        GcodeFiles::reportMessage(paths, plans, sizeOnDisk, ExportNotes::clearedFloorNote(routerFiles, model_.document().project().job));
    model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), "G-code saved", message, std::nullopt});
}

// Back on the main thread once a save's files are written, or not.
static void savedPlans(AppModel& m, const std::vector<GcodeFiles::SavePlan>& plans,
                       const std::vector<std::filesystem::path>& stale, bool trashStale,
                       const GcodeFiles::SetResult& result) {
    // Releases the save before anything else, so a stopped or failed one also leaves the sheet
    // ready for the next.
    m.exports().exportState().saving = false;
    m.exports().exportState().saveStop.reset();
    m.publish(ModelChanges::Topic::Sheets);
    // A stop was asked for by the operator, so it ends without a message.
    if (result.stopped) return;
    if (result.error) {
        m.messages().setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't save G-code", *result.error, std::nullopt});
        return;
    }
    std::vector<std::string> saved;
    for (const auto& p : result.replaced) saved.push_back(p.string());
    if (saved.empty()) return;
    // Old files are moved away only here, after the stopped and failed cases have returned, so a
    // save that fails leaves the earlier set in place.
    if (trashStale)
        for (const auto& p : stale) {
            const bool moved = m.exports().trashFile() ? m.exports().trashFile()(p.string()) : QFile::moveToTrash(QString::fromStdString(p));
            (void)moved; // a file left in place is harmless: the new set does not name it
        }
    markBitsUsed(m, plans);
    m.view().setSheetShown(ViewRequests::Sheet::exportGcode, false);
    m.exports().reportSaved(saved, plans);
    // Reached only when files were saved, so a cancelled, stopped or failed save does not move the
    // counter on.
    m.fields().advanceTextCounter();
}

namespace {

// Where the operator chose to save a set of files.
struct SaveChoice {
    std::filesystem::path folder;
    std::string stem;
    std::vector<std::filesystem::path> stale;
    bool trashStale = false;
};

} // namespace

// Asks where to save `plans` and about files already there; nothing when the
// panel or the question is cancelled. The plans need no moves.
static std::optional<SaveChoice> askWhere(AppModel& m, const std::vector<GcodeFiles::SavePlan>& plans) {
    const std::size_t n = fileCount(plans);
    // Needs at least one plan. `savePlans` checks for an empty list and `askThenPlanAndSave` for a
    // file count of zero before calling.
    const std::string& extension = plans.front().post.fileExtension;
    DialogService::FilePanel panel;
    panel.title = "Save G-code";
    panel.folderKind = "gcode";
    panel.extensions = {extension};
    panel.suggestedName = GcodeFiles::proposedName(m.document().project().job.name, extension);
    panel.message = GcodeFiles::panelMessage(n);
    // The set is checked as a whole below; the panel would ask about one name only.
    panel.confirmOverwrite = n < 2;
    const auto chosen = m.dialogs().saveFile(panel);
    if (!chosen || chosen->empty()) return std::nullopt;
    const std::filesystem::path url(*chosen);
    SaveChoice choice;
    // A bare file name has no parent path, so it is taken to mean the current folder.
    choice.folder = url.parent_path().empty() ? "." : url.parent_path();
    choice.stem = GcodeFiles::stem(url);

    std::vector<std::filesystem::path> targets;
    std::vector<std::string> extensions;
    for (const auto& t : saveTargets(plans, choice.folder, choice.stem)) targets.push_back(t.path);
    // Collects each extension once, since a router post and a laser post may share one.
    for (const auto& p : plans)
        if (std::find(extensions.begin(), extensions.end(), p.post.fileExtension) == extensions.end())
            extensions.push_back(p.post.fileExtension);
    std::vector<std::filesystem::path> existing;
    // A single file was already asked about by the panel. For a set, the names written are derived
    // from the chosen stem, so they are looked up here.
    if (n >= 2)
        for (const auto& t : targets) {
            // With an `error_code`, a failed lookup counts as not existing instead of throwing out
            // of the save.
            std::error_code ec;
            if (std::filesystem::exists(t, ec)) existing.push_back(t);
        }
    choice.stale = GcodeFiles::staleFiles(choice.folder, choice.stem, extensions, targets);
    // Nothing is asked when the folder holds neither a file to replace nor one left from an
    // earlier save.
    if (!existing.empty() || !choice.stale.empty()) {
        std::string message;
        auto list = [](const std::vector<std::filesystem::path>& ps) {
            std::string s;
            for (const auto& p : ps) s += "\n" + p.filename().string();
            return s;
        };
        if (!existing.empty()) message += "These files are already in the folder and will be replaced:" + list(existing);
        if (!choice.stale.empty())
            message += std::string(message.empty() ? "" : "\n\n") +
                       "These files of an earlier save are not part of this one:" + list(choice.stale);
        std::vector<DialogService::Button> buttons{{"Replace", DialogService::Role::destructive}};
        if (!choice.stale.empty()) buttons.push_back({"Replace and Move Old Files to Trash", DialogService::Role::destructive});
        buttons.push_back({"Cancel", DialogService::Role::cancel});
        const std::size_t answer = m.dialogs().confirm(
            existing.empty() ? "Keep the files of an earlier save?" : "Replace existing G-code files?", message,
            buttons);
        // An answer outside the list of buttons is treated like Cancel.
        if (answer >= buttons.size() || buttons[answer].role == DialogService::Role::cancel) return std::nullopt;
        // The choice is told apart by the button's title, so the text "Replace" here must stay
        // equal to the one given to the first button above. Picking that button leaves the old
        // files where they are.
        choice.trashStale = buttons[answer].title != "Replace";
    }
    return choice;
}

// The header lines of every file of `plans`, in order; they read the model,
// so they are made on the main thread. The plans need no moves.
static std::vector<std::vector<std::string>> saveHeaders(AppModel& m, const std::vector<GcodeFiles::SavePlan>& plans) {
    const auto stepIDs = m.exports().saveStepIDs();
    std::vector<std::vector<std::string>> out;
    for (const auto& p : plans)
        for (std::size_t i = 0; i < p.plan.size(); ++i) out.push_back(m.exports().gcodeHeader(p.plan[i], i == 0, stepIDs));
    return out;
}

// On the save thread: renders and writes the files of `plans` to the chosen
// place, counting them for the sheet as they go.
static GcodeFiles::SetResult writePlans(QPointer<AppModel> self, const std::vector<GcodeFiles::SavePlan>& plans,
                                        const SaveChoice& choice, const std::vector<std::vector<std::string>>& headers,
                                        const std::shared_ptr<GcodeFiles::FileSink>& sink,
                                        const std::atomic<bool>& stop) {
    GcodeFiles::SetResult result;
    try {
        // Works on the save thread from what it was given. The model is reached through `self`
        // only inside the call queued to the main thread.
        const auto targets = saveTargets(plans, choice.folder, choice.stem);
        // Headers are matched to files by position, so the counts must agree. They can differ when
        // the headers came from the plans shown in the sheet and the plans were made afresh from
        // the snapshot.
        if (targets.size() != headers.size()) throw std::runtime_error("The job changed while it was being saved. Save it again.");
        std::vector<std::filesystem::path> paths;
        for (const SaveTarget& t : targets) paths.push_back(t.path);
        GcodeFiles::FileSink disk;
        result = GcodeFiles::writeSet(
            paths,
            [&](std::size_t k) {
                // `writeSet` asks for file k by its number, so the text of a file is made when it
                // is its turn and not for the whole set up front.
                const SaveTarget& t = targets[k];
                std::string bytes = GcodeFiles::fileBytes(t.plan->plan[t.index], t.plan->post, headers[k]);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, k, n = targets.size()] {
                        // By the time this runs the model may be gone or the save may have ended,
                        // and a late count must not show up then.
                        if (!self || !self->exports().exportState().saving) return;
                        auto& state = self->exports().exportState();
                        state.saveFiles = n;
                        // File k is being written: those before it are.
                        state.savedFiles = std::max(state.savedFiles, k);
                        self->publish(ModelChanges::Topic::Sheets);
                    },
                    Qt::QueuedConnection);
                return bytes;
            },
            sink ? *sink : disk, &stop);
    } catch (const std::exception& e) {
        // Failures become part of the result, because an exception must not leave a task running
        // on a thread pool.
        result.error = e.what();
    }
    return result;
}

// Asks where to save `plans`, then starts writing them; false when nothing
// is to be written (no plans, the panel or the question cancelled).
static bool savePlans(AppModel& m, std::vector<GcodeFiles::SavePlan> plans) {
    // Called on the main thread once the plans exist. It uses `state.saveStop` without checking
    // it, so the caller must have set up the save first, as `planAndSave` does.
    if (plans.empty()) return false;
    const auto choice = askWhere(m, plans);
    if (!choice) return false;
    // Made before the plans are moved into shared storage on the next line.
    auto headers = saveHeaders(m, plans);
    // Shared and constant, so the save thread and the final call on the main thread read the same
    // plans without copying their moves.
    auto saving = std::make_shared<const std::vector<GcodeFiles::SavePlan>>(std::move(plans));
    Exports::ExportState& state = m.exports().exportState();
    state.saveFiles = fileCount(*saving);
    state.savedFiles = 0;
    QPointer<AppModel> self(&m);
    state.savePool.start([self, saving, choice = *choice, headers = std::move(headers), sink = state.sink,
                          stop = state.saveStop] {
        GcodeFiles::SetResult result = writePlans(self, *saving, choice, headers, sink, *stop);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, saving, choice, result = std::move(result)] {
                // If the model is gone the files stay as written and nothing is reported.
                if (self) savedPlans(*self, *saving, choice.stale, choice.trashStale, result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// Ends a save that wrote nothing.
static void savedNothing(AppModel& m) {
    // Also used when the operator cancels the panel or when making the plans failed; it says
    // nothing itself.
    m.exports().exportState().saving = false;
    m.exports().exportState().saveStop.reset();
    m.publish(ModelChanges::Topic::Sheets);
}

// Makes the plans of `posts` from a snapshot of the job on the save thread,
// since they copy the moves, then asks where on the main thread and writes.
static void planAndSave(AppModel& m, std::vector<PostProcessor> posts) {
    if (posts.empty()) return;
    Exports::ExportState& state = m.exports().exportState();
    // One save runs at a time. A second attempt gets a toast and leaves the running one alone.
    if (state.saving) {
        m.messages().showToast(Exports::stillSavingText, "exclamationmark.triangle");
        return;
    }
    // Set before the plans are made, not just before writing, so a second press during the
    // planning is refused as well.
    state.saving = true;
    // Each save gets its own flag, shared with its task. A stop meant for this save cannot reach a
    // later one.
    state.saveStop = std::make_shared<std::atomic<bool>>(false);
    m.publish(ModelChanges::Topic::Sheets);
    QPointer<AppModel> self(&m);
    // The snapshot is taken here, as the task is built on the main thread; the task then works
    // from it and not from the live model.
    state.savePool.start([self, snapshot = m.exports().exportSnapshot(), posts = std::move(posts),
                          stop = state.saveStop] {
        std::vector<GcodeFiles::SavePlan> plans;
        std::optional<std::string> error;
        try {
            const ExportContext& c = snapshot->context();
            for (const PostProcessor& post : posts) {
                if (stop->load()) break;
                if (auto plan = LaserModulePlan::apply(c, ExportPlan::basic(c, post), post); !plan.empty())
                    plans.push_back({post, std::move(plan)});
            }
            // A stop may leave some posts without a plan. Dropping them all makes `savePlans`
            // return false, which ends the save without asking for a folder.
            if (stop->load()) plans.clear();
        } catch (const std::exception& e) {
            plans.clear();
            error = e.what();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, plans = std::move(plans), error = std::move(error)]() mutable {
                if (!self) return;
                // A plan that could not be made is said, never taken for a save with nothing in it.
                if (error)
                    self->messages().setAlert(
                        Messages::AlertMessage{Uuid::random(), "Couldn't save G-code", *error, std::nullopt});
                // The save is released here unless `savePlans` has started writing; from then on
                // `savedPlans` releases it.
                if (error || !savePlans(*self, std::move(plans))) savedNothing(*self);
            },
            Qt::QueuedConnection);
    });
}

// Asks where first, from the plans the sheet shows (made without moves), then
// makes the plans of `posts` with their moves from a snapshot of the job on
// the save thread and writes them there: a large job's plans take long.
static void askThenPlanAndSave(AppModel& m, std::vector<PostProcessor> posts,
                               const std::vector<GcodeFiles::SavePlan>& shown) {
    if (posts.empty() || fileCount(shown) == 0) return;
    Exports::ExportState& state = m.exports().exportState();
    if (state.saving) {
        m.messages().showToast(Exports::stillSavingText, "exclamationmark.triangle");
        return;
    }
    // Asked before `saving` is set, so a cancelled panel has nothing to undo.
    const auto choice = askWhere(m, shown);
    if (!choice) return;
    state.saving = true;
    state.saveStop = std::make_shared<std::atomic<bool>>(false);
    state.saveFiles = 0;
    state.savedFiles = 0;
    m.publish(ModelChanges::Topic::Sheets);
    // Keeps the plans the sheet showed for marking bits and reporting at the end, where moves are
    // not needed. The full plans live only as long as the task.
    auto report = std::make_shared<const std::vector<GcodeFiles::SavePlan>>(shown);
    QPointer<AppModel> self(&m);
    state.savePool.start([self, snapshot = m.exports().exportSnapshot(), posts = std::move(posts), report,
                          choice = *choice, headers = saveHeaders(m, shown), sink = state.sink,
                          stop = state.saveStop] {
        GcodeFiles::SetResult result;
        try {
            const ExportContext& c = snapshot->context();
            std::vector<GcodeFiles::SavePlan> plans;
            for (const PostProcessor& post : posts) {
                if (stop->load()) break;
                if (auto plan = LaserModulePlan::apply(c, ExportPlan::basic(c, post), post); !plan.empty())
                    plans.push_back({post, std::move(plan)});
            }
            // Stopped while the plans were made: some may be missing.
            if (stop->load()) throw RenderStopped();
            // The total is corrected once the real plans exist. Until then it is 0, and the sheet
            // shows its saving text without numbers.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, n = fileCount(plans)] {
                    if (!self || !self->exports().exportState().saving) return;
                    self->exports().exportState().saveFiles = n;
                    self->publish(ModelChanges::Topic::Sheets);
                },
                Qt::QueuedConnection);
            result = writePlans(self, plans, choice, headers, sink, *stop);
        } catch (const RenderStopped&) {
            // Caught ahead of the general handler, so a stop ends quietly and is not shown as an
            // error.
            result.stopped = true;
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, report, choice, result = std::move(result)] {
                if (self) savedPlans(*self, *report, choice.stale, choice.trashStale, result);
            },
            Qt::QueuedConnection);
    });
}

// `export_` is checked because it may not have been created; that counts as not saving.
bool Exports::gcodeSaving() const { return export_ && export_->saving; }

// Only raises the flag. `saving` stays true until the task notices it and reports back, and in
// between `gcodeSaveStopping` is true. Repeated calls do nothing.
void Exports::stopGcodeSave() {
    if (!gcodeSaving() || !export_->saveStop || export_->saveStop->load()) return;
    export_->saveStop->store(true);
    model_.publish(ModelChanges::Topic::Sheets);
}

bool Exports::gcodeSaveStopping() const { return gcodeSaving() && export_->saveStop && export_->saveStop->load(); }

// Gives the written count first, then the total; both are zero when no save is running.
Exports::SaveProgress Exports::gcodeSaveProgress() const {
    if (!export_ || !export_->saving) return {};
    return {export_->savedFiles, export_->saveFiles};
}

// Saves all the job's output, making the plans first and asking for the folder afterwards. It does
// nothing while a toolpath is not ready.
void Exports::exportJob() {
    const ToolpathReadiness r = model_.toolpaths().toolpathReadiness(jobSaveKind());
    if (!readyToSave(r)) return;
    planAndSave(model_, jobSavePosts());
}

void Exports::exportGcode(const PostProcessor& post) {
    if (!readyToSave(model_.toolpaths().toolpathReadiness(post.machine()))) return;
    planAndSave(model_, {post});
}

// Takes the plans already listed in the sheet, so the folder can be asked for at once and the long
// planning happens after the answer.
void Exports::exportJob(const std::vector<GcodeFiles::SavePlan>& shown) {
    if (!readyToSave(model_.toolpaths().toolpathReadiness(jobSaveKind()))) return;
    askThenPlanAndSave(model_, jobSavePosts(), shown);
}

void Exports::exportGcode(const PostProcessor& post, const std::vector<GcodeFiles::SavePlan>& shown) {
    if (!readyToSave(model_.toolpaths().toolpathReadiness(post.machine()))) return;
    askThenPlanAndSave(model_, {post}, shown);
}

} // namespace quarn
