// The open design and its history: the single edit entry, the change
// observer, undo and redo, new, open and save, the save-changes question,
// and restoring saved versions.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include <QString>
#include <QThreadPool>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/CloudFiles/OpenDesignUpdateCard.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Foundation/QuickIDSet.h"
#include "QuarnCore/Project/CoordinateReach.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The whole file, or an Error whose sentence says why not.
std::string readDocumentFile(const std::string& path) {
    // Cleared first, so an error left by an earlier call is not reported as the reason. The value
    // is copied straight after the read, before later calls can overwrite it.
    errno = 0;
    if (std::optional<std::string> bytes = fileio::readFile(path)) return std::move(*bytes);
    const int err = errno;
    throw Error(fmt::format("The file “{}” couldn't be opened: {}.", fileNameOf(path),
                            err ? std::strerror(err) : "it could not be read"));
}

// Compares the text only, without touching the disk: "a/./b" equals "a/b", but two links to one
// file count as different.
bool samePath(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// An extension the user typed is replaced only when it is a word ("plan.txt");
// "Box 1.5mm" keeps its digits.
bool isTypedExtension(const QString& extension) {
    // An empty extension passes as a word too, so the name "plan." loses its dot in
    // savePanelTarget.
    for (const QChar c : extension)
        if (!c.isLetter()) return false;
    return true;
}

// Project::arrayCopyPathIDs in the order the paths hold them, without building
// the set, written into `ids`.
void arrayCopyPathOrder(const Project& project, std::vector<Uuid>& ids) {
    ids.clear();
    if (project.arrays->empty()) return;
    QuickIDSet groups;
    for (const PathArray& a : *project.arrays)
        for (const Uuid& g : a.copyGroupIDs()) groups.insert(g);
    if (groups.empty()) return;
    for (const VectorPath& p : *project.paths)
        if (p.groupID && groups.contains(*p.groupID)) ids.push_back(p.id);
}

// Versions never fail a load.
void keepVersion(const VersionStore& versions, const Project& project, const std::string& data, double date,
                 const std::string& label) {
    try {
        versions.record(project, data, date, label);
        versions.prune(project.projectID);
    } catch (const std::exception&) {
    }
}

} // namespace

// The initialisers after s_ read from it, so s_ has to be the first of them to be set up. The
// predicate handed to giveBack_ is true while a generation or a task in either thread pool is
// running.
Document::Document(Services services)
    : s_(std::move(services)), model_(s_.model), versions_(s_.versionsFolder),
      giveBack_(s_.clock, [this] {
          return model_.generation().working() || backgroundPool().activeThreadCount() > 0 ||
                 canvasPool().activeThreadCount() > 0;
      }) {}

Document::~Document() {
    // The versions handed over are kept, and tell the model while it is here.
    finishWritesLater();
}

double Document::now() const { return s_.clock.wallClock(); }

// Replaces the design without an undo entry; mutate is the way for edits the user can take back.
// An equal project publishes nothing and leaves the dirty flag alone.
void Document::setProject(Project project) {
    Project previous = std::move(project_);
    project_ = std::move(project);
    projectWritten(previous);
}

// Call after project_ has been replaced, with the project it replaced. `known` says the two are
// already known to differ and saves comparing them whole.
void Document::projectWritten(const Project& previous, bool known) {
    if (!known && project_ == previous) return;
    ModelChanges::Change change = ModelChanges::Topic::Project;
    // The Dirty topic goes out only when the flag really turns, not on each edit of a design that
    // is already dirty.
    if (!dirty_) change |= ModelChanges::Topic::Dirty;
    dirty_ = true;
    // After most edits the copies stand as they stood, and nothing is sorted.
    // The lists and tables are written over, keeping their room.
    std::vector<Uuid>& copies = spareCopyPathOrder_;
    arrayCopyPathOrder(project_, copies);
    if (copies != arrayCopyPathOrder_) {
        // The set is the order's ids: only those that came or went change it,
        // and a copy with a letter more or less keeps the rest.
        QuickIDSet& now = spareCopyPathTable_;
        now.clear();
        now.reserve(copies.size());
        for (const Uuid& id : copies) now.insert(id);
        bool changed = false;
        // The erase and insert stand left of the ||, so they run for each id even once `changed`
        // is true. Going from copies a, b, c to a, c, d erases b and inserts d; a mere change of
        // order touches neither and leaves the Arrays topic out.
        for (const Uuid& id : arrayCopyPathOrder_)
            if (!now.contains(id)) changed = arrayCopyPathIDs_.erase(id) > 0 || changed;
        for (const Uuid& id : copies)
            if (!arrayCopyPathTable_.contains(id)) changed = arrayCopyPathIDs_.insert(id).second || changed;
        // The old table and list become the spares, so the next edit writes into room that is
        // already allocated.
        std::swap(arrayCopyPathTable_, spareCopyPathTable_);
        std::swap(arrayCopyPathOrder_, spareCopyPathOrder_);
        if (changed) change |= ModelChanges::Topic::Arrays;
    }
    // One publish carries all topics, after the copy ids match the new project, so observers never
    // see the two out of step.
    s_.changes.publish(change);
}

void Document::setDirty(bool dirty) {
    if (dirty_ == dirty) return;
    dirty_ = dirty;
    s_.changes.publish(ModelChanges::Topic::Dirty);
}

void Document::putNewVectorsOnActiveLayer(Project& edited, const Project& before) const {
    const std::optional<Uuid>& active = model_.layers().activeLayerID();
    // No active layer, an active layer this project lacks, or the first layer: in these cases new
    // paths are left without a layer ID.
    if (!active || *active == edited.firstLayerID() || !edited.layer(*active)) return;
    const bool anyWithoutLayer =
        std::any_of(edited.paths.begin(), edited.paths.end(), [](const VectorPath& p) { return !p.layerID; });
    if (!anyWithoutLayer) return;
    // A path counts as new when its ID was not in the project before the edit. Older paths without
    // a layer stay as they are.
    std::unordered_set<Uuid> earlier;
    earlier.reserve(before.paths.size());
    for (const VectorPath& p : before.paths) earlier.insert(p.id);
    const Uuid layer = *active;
    // The callback returns whether it changed the path.
    edited.paths.modifyEach([&](VectorPath& p) {
        if (p.layerID || earlier.contains(p.id)) return false;
        p.layerID = layer;
        return true;
    });
}

// An edit that would put anything where the project reader refuses a file is
// refused whole, with an alert.
void Document::mutate(const std::string& label, const std::function<void(Project&)>& edit) {
    // The edit runs on a copy, so project_ stays untouched if the result is refused. Layers,
    // arrays, text blocks and toolpath sync are brought up to date before the comparison below, so
    // they belong to the same undo step as the edit that caused them.
    const Project before = project_;
    Project working = project_;
    edit(working);
    putNewVectorsOnActiveLayer(working, before);
    const TextFieldValues values = model_.fields().fieldValues(working);
    model_.arrays().regenerateArraysIn(working, values);
    working.pruneTextBlocks();
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    // The lookup gives a toolpath's export file as its strategy names it, and none for a kind
    // without a strategy.
    AreaClearanceStrategy::sync(working, [&registry](const ToolpathSpec& spec) -> std::optional<std::string> {
        if (const auto strategy = registry.strategy(spec.kind)) return strategy->exportFile(spec);
        return std::nullopt;
    });
    // An edit without effect leaves no undo entry, keeps the redo steps and does not make the
    // design dirty.
    if (working == before) return;
    if (const auto past = pastCoordinateLimit(working, &before)) {
        const ReachRefusal refusal = reachRefusal(*past);
        s_.messages.setAlert(
            Messages::AlertMessage{Uuid::random(), refusal.title, refusal.message, std::nullopt});
        return;
    }

    // Logged only after the comparison; an earlier entry would make every edit look like a change.
    working.appendChange(label, now());
    // At the limit the oldest step goes, so the stack never grows beyond undoLimit.
    if (undoStack_.size() >= undoLimit) undoStack_.erase(undoStack_.begin());
    undoStack_.push_back(UndoEntry{label, before, {}});
    // The redo steps lead on from a state this edit has left, so they are dropped.
    if (!redoStack_.empty()) {
        redoStack_.clear();
        giveBack_.arm();
    }
    // `working` is known to differ from `before` (and its change log has grown
    // since). The project it replaces is `before` unless the edit wrote it
    // meanwhile, which shared storage tells at once: no second whole compare.
    Project previous = std::move(project_);
    project_ = std::move(working);
    projectWritten(previous, previous == before);
    s_.changes.publish(ModelChanges::Topic::History);
    // Needs the new project in place, and compares it with the one before the edit.
    model_.generation().invalidateStaleResults(before, true);
    model_.fields().scheduleFieldRefresh();
}

void Document::undo() { applyUndoEntry(true); }

void Document::redo() { applyUndoEntry(false); }

void Document::keepRunState(Project& restore) {
    // Ticks and notes belong to the machine work, not to the edit being undone.
    restore.runSheet = project_.runSheet;
    // The arrays are made again only when keepTextCounter reports true, because their text may
    // then read differently from what the entry stored.
    if (!restore.keepTextCounter(project_)) return;
    const TextFieldValues values = model_.fields().fieldValues(restore);
    model_.arrays().regenerateArraysIn(restore, values);
}

// Undo and redo are one step in opposite directions: the top entry leaves one stack and the
// present state goes onto the other under the same label. With edits A and B, an undo leaves A on
// the undo stack and puts B on the redo stack.
void Document::applyUndoEntry(bool isUndo) {
    std::vector<UndoEntry>& source = isUndo ? undoStack_ : redoStack_;
    std::vector<UndoEntry>& target = isUndo ? redoStack_ : undoStack_;
    if (source.empty()) return;
    UndoEntry entry = std::move(source.back());
    source.pop_back();
    target.push_back(UndoEntry{entry.label, project_, entry.recalculate, {}});
    // Taken before the project changes, as the mark against which droppedSince later tells what
    // this step dropped.
    const KeptResults held = model_.generation().keptResults();

    const Project before = project_;
    // The entry's project as it was stored, copied before the change log and the run state are
    // altered below; the kept results are matched to this form.
    const Project madeFor = entry.project;
    Project restore = std::move(entry.project);
    // Undo never rolls the change log back.
    restore.changeLog = project_.changeLog;
    keepRunState(restore);
    restore.appendChange((isUndo ? "Undo " : "Redo ") + entry.label, now());
    // Goes through setProject and not mutate, which would push another undo entry and clear the
    // redo stack.
    setProject(std::move(restore));
    s_.changes.publish(ModelChanges::Topic::History);

    // Paths the step brought back (a deletion undone, a drawing redone) become
    // the selection, so the user sees what returned; otherwise the selection
    // keeps what still exists.
    Project::IDSet returned;
    {
        // Compares path IDs before and after the step; those found only afterwards are the ones
        // that returned.
        std::unordered_set<Uuid> earlier;
        earlier.reserve(before.paths.size());
        for (const VectorPath& p : before.paths) earlier.insert(p.id);
        for (const VectorPath& p : project_.paths)
            if (!earlier.contains(p.id)) returned.insert(p.id);
    }
    if (returned.empty())
        for (const Uuid& id : model_.editing().selection())
            if (project_.path(id)) returned.insert(id);
    model_.editing().setSelection(std::move(returned));
    model_.generation().invalidateStaleResults(before, true);
    // What this step drops waits with the document it left; what the step
    // before dropped comes back with this one.
    target.back().results = model_.generation().droppedSince(held);
    // Comes after droppedSince has been read, so results that return now cannot hide what this
    // step dropped.
    model_.generation().bringBack(entry.results, madeFor);
    s_.recalculateReturning(entry.recalculate, before);
    model_.fields().scheduleFieldRefresh();
    giveBack_.arm();
}

std::optional<std::string> Document::undoLabel() const {
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back().label;
}

// Newest first, so the first label is the step that undo would take next.
std::vector<std::string> Document::undoHistory() const {
    std::vector<std::string> out;
    for (auto it = undoStack_.rbegin(); it != undoStack_.rend(); ++it) out.push_back(it->label);
    return out;
}

std::vector<std::string> Document::redoHistory() const {
    std::vector<std::string> out;
    for (auto it = redoStack_.rbegin(); it != redoStack_.rend(); ++it) out.push_back(it->label);
    return out;
}

// Replaces the open design with a revision from another device as one undoable edit. The present
// state is kept as a version first, then the revision is put in, recorded as a version and written
// to `into`.
Document::RemoteLoadOutcome Document::loadRemoteRevision(Project loaded, const std::string& data,
                                                         const std::optional<std::string>& device, double savedAt,
                                                         const std::string& into) {
    const double at = now();
    const std::string shownDevice = OpenDesignUpdateText::device(device);
    try {
        // keepVersion catches its own errors, but encoded() runs before it is entered, so this
        // block is needed for a failing encoding. The update goes on without the version.
        keepVersion(versions_, project_, project_.encoded(), at, "Before update from " + shownDevice);
    } catch (const std::exception&) {
    }
    // Has to come before mutate, which would put loaded paths without a layer on the active one.
    s_.forgetActiveLayer();
    mutate(OpenDesignUpdateText::undoLabel(device), [&loaded](Project& project) {
        Project content = loaded;
        // The open design keeps its identity, and both change logs are merged, so the history of
        // neither side is simply replaced.
        content.projectID = project.projectID;
        content.changeLog = OpenDesignUpdateRule::mergedChangeLog(project.changeLog.get(), loaded.changeLog.get(), 500);
        content.formatVersion = Project::currentFormatVersion;
        project = std::move(content);
    });
    model_.editing().setSelection({});
    model_.generation().computeAllStale();
    const std::string when = OpenDesignUpdateText::time(savedAt, at, s_.timeZone(), s_.locale.value_or(""));
    // Dated slightly later than the version kept above, so the two sort in the order they
    // happened.
    keepVersion(versions_, project_, data, at + 0.001, OpenDesignUpdateText::fromLabel(device, when));
    try {
        fileio::writeFileAtomically(into, data);
    } catch (const std::exception& e) {
        s_.messages.setAlert(Messages::AlertMessage{
            Uuid::random(), "Couldn't save the loaded changes",
            std::string("They're on screen; save to keep them. ") + e.what(), std::nullopt});
        return RemoteLoadOutcome::notSaved;
    }
    // Reached only when the file is written; after a failed write the dirty flag is left as it
    // stands.
    setDirty(false);
    return RemoteLoadOutcome::saved;
}

void Document::setFileURL(std::optional<std::string> url) {
    if (fileURL_ == url) return;
    fileURL_ = std::move(url);
    s_.changes.publish(ModelChanges::Topic::File);
    // Fields may show the file name.
    model_.fields().scheduleFieldRefresh();
}

// Finishes a change of design and must run after setProject, which marks the design dirty; each
// case then sets the flag as it should be. For an opened file the URL has to be set before as
// well, since that case leaves it alone.
void Document::resetDocument(DocumentOrigin origin) {
    s_.forgetDocument();
    model_.editing().dropPlacings();
    // The entries hold states of the former design, and undoing into them would bring it back.
    undoStack_.clear();
    redoStack_.clear();
    giveBack_.arm();
    s_.changes.publish(ModelChanges::Change(ModelChanges::Topic::Results) | ModelChanges::Topic::History |
                       ModelChanges::Topic::Layers);
    switch (origin) {
    case DocumentOrigin::newJob:
        setFileURL(std::nullopt);
        setDirty(false);
        openedNewerFile_ = false;
        s_.view.setSheetShown(ViewRequests::Sheet::jobSetup, true);
        model_.fields().documentReplaced();
        break;
    case DocumentOrigin::opened:
        setDirty(false);
        // While this is set, a plain save asks for a name instead of writing over the newer file.
        openedNewerFile_ = project_.isFromNewerVersion();
        s_.view.requestZoomToFit();
        model_.fields().documentReplaced();
        model_.generation().computeAllStale();
        break;
    case DocumentOrigin::installed:
        setFileURL(std::nullopt);
        // An installed design has no file yet, so it counts as unsaved from the start.
        setDirty(true);
        openedNewerFile_ = false;
        s_.view.setSheetShown(ViewRequests::Sheet::jobSetup, false);
        s_.view.requestZoomToFit();
        model_.fields().documentReplaced();
        model_.generation().computeAllStale();
        break;
    }
}

void Document::openProject(const std::string& path) {
    // The file is decoded twice, once with repairs and once as it stands, so the two can be
    // compared. Both must succeed before anything is replaced; a failure leaves the open design as
    // it was.
    Project repaired;
    Project unrepaired;
    try {
        const std::string bytes = readDocumentFile(path);
        repaired = Project::decode(bytes);
        unrepaired = Project::fromJson(quarn::json::parse(bytes));
    } catch (const std::exception& e) {
        s_.messages.setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't open project", e.what(), std::nullopt});
        return;
    }

    setProject(repaired);
    setFileURL(path);
    resetDocument(DocumentOrigin::opened);
    model_.imports().cloudFiles().noteRecent(path);

    std::vector<std::string> resetNames;
    // Models are matched by ID. One that the repair removed or gave another depth is listed under
    // its name in the file.
    for (const PlacedModel& before : *unrepaired.models) {
        const auto after = std::find_if(repaired.models->begin(), repaired.models->end(),
                                        [&](const PlacedModel& m) { return m.id == before.id; });
        if (after == repaired.models->end() || after->depth != before.depth) resetNames.push_back(before.name);
    }
    if (!resetNames.empty()) {
        // The repair exists only in memory until the user saves, and resetDocument has just
        // cleared the flag.
        setDirty(true);
        // The message quotes the depth of the first model bearing the first listed name; 6.0 is
        // used only when no repaired model has that name.
        double depth = 6.0;
        for (const PlacedModel& m : *repaired.models)
            if (m.name == resetNames.front()) {
                depth = m.depth;
                break;
            }
        const Units units = project_.job.units;
        const bool one = resetNames.size() == 1;
        const std::string message = (one ? std::string("A 3D model") : std::to_string(resetNames.size()) + " 3D models") +
                                    " had an impossible depth (a bug in resizing, fixed now) and " +
                                    (one ? "was" : "were") + " reset to " + units.format(depth) + " " +
                                    (units == Units::millimeters ? "mm" : "in") +
                                    ". Set the depth you want in the inspector, then save.";
        s_.messages.setAlert(
            Messages::AlertMessage{Uuid::random(), "3D model depth reset", message, std::nullopt});
    }
    if (openedNewerFile_)
        s_.messages.setAlert(Messages::AlertMessage{
            Uuid::random(), "Saved by a newer Tavren",
            "This file was saved by a newer version of Tavren. Some of its contents may not show, "
            "and saving it here could lose them. Update Tavren to edit it safely.",
            std::nullopt});
}

void Document::newProject() {
    confirmDiscard([this] { startNewProject(); });
}

// Asks nothing; newProject is the entry that first offers to save.
void Document::startNewProject() {
    setProject(Project::newJob());
    resetDocument(DocumentOrigin::newJob);
}

// Replaces the open design without the save question, so a caller that wants it must ask
// beforehand.
void Document::install(Project project) {
    setProject(std::move(project));
    resetDocument(DocumentOrigin::installed);
}

std::string Document::savePanelTarget(const std::string& chosen) {
    const std::filesystem::path path(chosen);
    QString name = QString::fromStdString(path.filename().string());
    // "plan.txt" is cut to "plan" before the design extension is added. In "Box 1.5mm" the part
    // after the dot is "5mm", which has a digit, so it stays, and so does a name like ".plan",
    // whose dot is at 0.
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot starts a name, not an extension.
    if (dot > 0 && isTypedExtension(name.mid(dot + 1))) name.truncate(dot);
    return (path.parent_path() / (name.toStdString() + "." + std::string(VersionStore::versionExtension))).string();
}

bool Document::saveProject(bool as) {
    // Writes straight to the known file only if there is one and it does not come from a newer
    // version; otherwise the panel opens even for a plain save.
    if (!as && !openedNewerFile_ && fileURL_) return writeProject(*fileURL_, false);
    DialogService::FilePanel panel;
    panel.title = "Save";
    panel.folderKind = "project";
    panel.extensions = {std::string(VersionStore::versionExtension)};
    panel.suggestedName = project_.job.name + "." + std::string(VersionStore::versionExtension);
    const std::optional<std::string> chosen = s_.dialogs.saveFile(panel);
    // Cancelling counts as not saved, which keeps confirmDiscard from going on to drop the design.
    if (!chosen || chosen->empty()) return false;
    return writeProject(savePanelTarget(*chosen), true);
}

bool Document::writeProject(const std::string& to, bool renaming) {
    // A copy saved under another name becomes a separate design.
    const bool separate = renaming && fileURL_ && !samePath(*fileURL_, to);
    // Without a file URL or with the same path the ID is kept, so the first save of a new design
    // does not make it a separate one. The save is logged in this copy so that the file contains
    // its own entry.
    Project logged = project_;
    if (separate) logged.projectID = Uuid::random();
    logged.appendChange("Save to " + fileNameOf(to), now());

    // The open design changes only once the file is written: a failed save
    // leaves its change log and its identity as they were.
    std::string bytes;
    try {
        // A file the reader would refuse is never written over a good one.
        if (const auto past = pastCoordinateLimit(logged)) throw EncodingError(reachSaveError(*past));
        bytes = logged.encoded();
        fileio::writeFileAtomically(to, bytes);
    } catch (const std::exception& e) {
        s_.messages.setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't save project", e.what(), std::nullopt});
        return false;
    }
    // Also gives the undo and redo entries the new ID, so it is needed besides the setProject
    // below, which replaces only the open project.
    if (separate) assignNewProjectID(logged.projectID);
    setProject(std::move(logged));
    // The lists of versions hear of it once it is on disk; the model outlives
    // the event, which goes with it.
    ModelChanges* changes = &s_.changes;
    // The bytes just written are handed over by move, so the version matches the file and `bytes`
    // must not be used afterwards. The callback queues the publish, so it runs in the thread that
    // `changes` lives in.
    versions_.recordLater(project_, std::move(bytes), now(), [changes] {
        QMetaObject::invokeMethod(
            changes, [changes] { changes->publish(ModelChanges::Topic::Versions); }, Qt::QueuedConnection);
    });
    model_.imports().cloudFiles().designSaved(to, project_.paths.vector());
    if (renaming) openedNewerFile_ = false;
    setFileURL(to);
    // Comes after setProject, which marked the design dirty because of the new log entry.
    setDirty(false);
    return true;
}

std::string Document::formatDate(double date, datetext::Style dateStyle, datetext::Style timeStyle) const {
    return datetext::format(date, dateStyle, timeStyle, s_.locale.value_or(""), s_.timeZone());
}

// A design without paths and toolpaths is not asked about, even if other parts of it were edited.
bool Document::hasUnsavedWork() const { return dirty_ && (!project_.paths.empty() || !project_.toolpaths->empty()); }

// Runs `then` at once when nothing would be lost, otherwise after "Don't Save" or a save that
// succeeded. A failed save or a cancelled panel stops it, as does Cancel, whose action is empty.
// The buttons may capture `then` by reference because ask runs the chosen action before it
// returns.
void Document::confirmDiscard(const std::function<void()>& then) {
    if (!hasUnsavedWork()) {
        then();
        return;
    }
    s_.dialogs.ask("Save changes to “" + OutsideText::name(project_.job.name).isolated().toStdString() + "”?", "Your changes will be lost if you don't save them.",
                 {{"Save", DialogService::Role::normal,
                   [this, &then] {
                       if (saveProject(false)) then();
                   }},
                  {"Cancel", DialogService::Role::cancel, {}},
                  {"Don't Save", DialogService::Role::destructive, [&then] { then(); }}});
}

bool Document::confirmDiscard() {
    bool goOn = false;
    // The answer can be returned directly because the other overload has finished, callback
    // included, when it comes back.
    confirmDiscard([&goOn] { goOn = true; });
    return goOn;
}

void Document::assignNewProjectID(const Uuid& id) {
    Project renamed = project_;
    renamed.projectID = id;
    setProject(std::move(renamed));
    // Without this an undo would bring back the old ID and with it the identity of the design that
    // was saved under the other name.
    for (std::vector<UndoEntry>* stack : {&undoStack_, &redoStack_})
        for (UndoEntry& entry : *stack) {
            entry.project.projectID = id;
            entry.recalculate.clear();
        }
}

void Document::restoreVersion(const VersionStore::Version& version) {
    // Read and decoded in full before the edit starts, so an unreadable version changes nothing.
    Project restored;
    try {
        restored = Project::decode(readDocumentFile(version.url));
    } catch (const std::exception& e) {
        s_.messages.setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't restore version", e.what(), std::nullopt});
        return;
    }
    const std::string when = formatDate(version.date, datetext::Style::medium, datetext::Style::shortStyle);
    // Goes through mutate, so restoring can be undone like any edit. The project ID and the change
    // log stay those of the open design; only the contents come from the version.
    mutate("Restore version from " + when, [&restored](Project& project) {
        Project content = restored;
        content.projectID = project.projectID;
        content.changeLog = project.changeLog;
        content.formatVersion = Project::currentFormatVersion;
        project = std::move(content);
    });
    // The selected paths may not exist in the restored contents, so the selection is emptied.
    model_.editing().setSelection({});
    s_.view.requestZoomToFit();
    model_.generation().computeAllStale();
}

} // namespace quarn
