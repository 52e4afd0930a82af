// New, open and save, the save-changes question, and restoring saved versions.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QString>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Project/CoordinateReach.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The whole file, or an Error whose sentence says why not.
std::string readDocumentFile(const std::string& path) {
    // Cleared first, since errno keeps the code of some earlier failure; a read that fails without
    // setting it then gets the plain wording instead of an unrelated reason.
    errno = 0;
    if (std::optional<std::string> bytes = fileio::readFile(path)) return std::move(*bytes);
    // Taken before the message is built, because the calls that build it may change errno.
    const int err = errno;
    throw Error(fmt::format("The file “{}” couldn't be opened: {}.", fileNameOf(path),
                            err ? std::strerror(err) : "it could not be read"));
}

// Compares the text of the paths without touching the disk, so a target that does not exist yet
// can be compared: "/a/./b.quarn" equals "/a/b.quarn". Links are not followed; two routes to one
// file count as different.
bool samePath(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// An extension the user typed is replaced only when it is a word ("plan.txt");
// "Box 1.5mm" keeps its digits.
bool isTypedExtension(const QString& extension) {
    for (const QChar c : extension)
        if (!c.isLetter()) return false;
    // An empty extension gets here too, so a name ending in a dot loses that dot: "plan." is saved
    // as "plan.quarn".
    return true;
}

} // namespace

void AppModel::setFileURL(std::optional<std::string> url) {
    // Saving to, or opening, the path already held ends here, without a notification or a field
    // refresh.
    if (fileURL_ == url) return;
    fileURL_ = std::move(url);
    notify(Topic::File);
    // Fields may show the file name.
    scheduleFieldRefresh();
}

// Callers put the new project in place with setProject first: the opened case reads the format
// version from project_. What belonged to the previous document is cleared before the origin
// decides the file, the dirty flag and the view. The opened case leaves fileURL_ alone because
// openProject has already set it.
void AppModel::resetDocument(DocumentOrigin origin) {
    activeLayerID_.reset();
    colorByLayerChoice_.reset();
    setSelection({});
    // The ids are copied out first so that the loop does not walk results_ while dropResult may be
    // changing it.
    std::vector<Uuid> resultIDs;
    for (const auto& [id, result] : results_) resultIDs.push_back(id);
    for (const Uuid& id : resultIDs) dropResult(id);
    errors_.clear();
    suggestions_.clear();
    dismissedSuggestions_.clear();
    bitAdvice_.clear();
    // Each entry holds a whole project, so one left behind would let undo bring the previous
    // design back into the new document.
    undoStack_.clear();
    redoStack_.clear();
    notify(Change(Topic::Results) | Topic::History | Topic::Layers);
    switch (origin) {
    case DocumentOrigin::newJob:
        setFileURL(std::nullopt);
        setDirty(false);
        openedNewerFile_ = false;
        view().setSheetShown(ViewRequests::Sheet::jobSetup, true);
        documentReplaced();
        break;
    case DocumentOrigin::opened:
        setDirty(false);
        openedNewerFile_ = project_.isFromNewerVersion();
        view().requestZoomToFit();
        documentReplaced();
        computeAllStale();
        break;
    case DocumentOrigin::installed:
        setFileURL(std::nullopt);
        // An installed project has no file behind it, so it starts as changed, unlike a new or
        // opened one.
        setDirty(true);
        openedNewerFile_ = false;
        view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
        view().requestZoomToFit();
        documentReplaced();
        computeAllStale();
        break;
    }
}

// Reads the same bytes twice: decode gives the project that is opened, fromJson the values as
// stored, kept only to find out which models decode changed. Both finish before the open document
// is touched, so a failure in either shows an alert and leaves it as it was.
void AppModel::openProject(const std::string& path) {
    Project repaired;
    Project unrepaired;
    try {
        const std::string bytes = readDocumentFile(path);
        repaired = Project::decode(bytes);
        unrepaired = Project::fromJson(quarn::json::parse(bytes));
    } catch (const std::exception& e) {
        messages().setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't open project", e.what(), std::nullopt});
        return;
    }

    // Passed as a copy, because `repaired` is still compared with the stored values below.
    setProject(repaired);
    setFileURL(path);
    resetDocument(DocumentOrigin::opened);
    imports().cloudFiles().noteRecent(path);

    std::vector<std::string> resetNames;
    // Models are matched by id, so a changed order does not count as a difference.
    for (const PlacedModel& before : *unrepaired.models) {
        const auto after = std::find_if(repaired.models->begin(), repaired.models->end(),
                                        [&](const PlacedModel& m) { return m.id == before.id; });
        if (after == repaired.models->end() || after->depth != before.depth) resetNames.push_back(before.name);
    }
    if (!resetNames.empty()) {
        // The document in memory no longer matches its file. This has to follow resetDocument,
        // which clears the flag for an opened file.
        setDirty(true);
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
        messages().setAlert(
            Messages::AlertMessage{Uuid::random(), "3D model depth reset", message, std::nullopt});
    }
    if (openedNewerFile_)
        messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "Saved by a newer Tavren",
            "This file was saved by a newer version of Tavren. Some of its contents may not show, "
            "and saving it here could lose them. Update Tavren to edit it safely.",
            std::nullopt});
}

void AppModel::newProject() {
    confirmDiscard([this] { startNewProject(); });
}

void AppModel::startNewProject() {
    setProject(Project::newJob());
    resetDocument(DocumentOrigin::newJob);
}

void AppModel::install(Project project) {
    setProject(std::move(project));
    resetDocument(DocumentOrigin::installed);
}

// Examples: "plan.txt" and "plan.quarn" both become "plan.quarn", "Box 1.5mm" becomes "Box
// 1.5mm.quarn" because "5mm" holds a digit, and ".txt" becomes ".txt.quarn".
std::string AppModel::savePanelTarget(const std::string& chosen) {
    const std::filesystem::path path(chosen);
    QString name = QString::fromStdString(path.filename().string());
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot starts a name, not an extension.
    if (dot > 0 && isTypedExtension(name.mid(dot + 1))) name.truncate(dot);
    return (path.parent_path() / (name.toStdString() + "." + std::string(VersionStore::versionExtension))).string();
}

bool AppModel::saveProject(bool as) {
    // A plain save goes straight to the known file. Without a file, or while a newer application's
    // file is open, it falls through to the panel just as Save As does.
    if (!as && !openedNewerFile_ && fileURL_) return writeProject(*fileURL_, false);
    DialogService::FilePanel panel;
    panel.title = "Save";
    panel.extensions = {std::string(VersionStore::versionExtension)};
    panel.suggestedName = project_.job.name + "." + std::string(VersionStore::versionExtension);
    const std::optional<std::string> chosen = dialogs_.saveFile(panel);
    if (!chosen || chosen->empty()) return false;
    return writeProject(savePanelTarget(*chosen), true);
}

bool AppModel::writeProject(const std::string& to, bool renaming) {
    // A copy saved under another name becomes a separate design.
    const bool separate = renaming && fileURL_ && !samePath(*fileURL_, to);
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
        messages().setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't save project", e.what(), std::nullopt});
        return false;
    }
    // The undo and redo snapshots must take the new id as well, or one undo after Save As would
    // return the design to its former identity.
    if (separate) assignNewProjectID(logged.projectID);
    setProject(std::move(logged));
    try {
        // Records the very bytes just written, so the version matches the file.
        versions_.record(project_, bytes, now(), std::nullopt);
    } catch (const std::exception&) {
        // A version that cannot be kept never fails the save.
    }
    imports().cloudFiles().designSaved(to, project_.paths.vector());
    // The design now lives in a place the user chose, so later plain saves may write there without
    // asking.
    if (renaming) openedNewerFile_ = false;
    setFileURL(to);
    setDirty(false);
    return true;
}

std::string AppModel::formatDate(double date, datetext::Style dateStyle, datetext::Style timeStyle) const {
    return datetext::format(date, dateStyle, timeStyle, locale_.value_or(""), timeZone());
}

// Changes to a job with neither paths nor toolpaths do not count, so confirmDiscard goes on
// without a question.
bool AppModel::hasUnsavedWork() const { return dirty_ && (!project_.paths.empty() || !project_.toolpaths->empty()); }

// The button callbacks hold `then` by reference, so they must run before this call returns.
void AppModel::confirmDiscard(const std::function<void()>& then) {
    if (!hasUnsavedWork()) {
        then();
        return;
    }
    dialogs_.ask("Save changes to “" + project_.job.name + "”?", "Your changes will be lost if you don't save them.",
                 {{"Save", DialogService::Role::normal,
                   [this, &then] {
                       // A cancelled panel or a failed write returns false, and the document stays
                       // open with its changes.
                       if (saveProject(false)) then();
                   }},
                  {"Cancel", DialogService::Role::cancel, {}},
                  {"Don't Save", DialogService::Role::destructive, [&then] { then(); }}});
}

bool AppModel::confirmDiscard() {
    // Stays false on Cancel and after a save that did not happen.
    bool goOn = false;
    confirmDiscard([&goOn] { goOn = true; });
    return goOn;
}

void AppModel::assignNewProjectID(const Uuid& id) {
    Project renamed = project_;
    renamed.projectID = id;
    setProject(std::move(renamed));
    for (std::vector<UndoEntry>* stack : {&undoStack_, &redoStack_})
        for (UndoEntry& entry : *stack) {
            entry.project.projectID = id;
            entry.recalculate.clear();
        }
}

// The version is decoded before mutate starts, so an unreadable one leaves no undo step.
void AppModel::restoreVersion(const VersionStore::Version& version) {
    Project restored;
    try {
        restored = Project::decode(readDocumentFile(version.url));
    } catch (const std::exception& e) {
        messages().setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't restore version", e.what(), std::nullopt});
        return;
    }
    const std::string when = formatDate(version.date, datetext::Style::medium, datetext::Style::shortStyle);
    mutate("Restore version from " + when, [&restored](Project& project) {
        Project content = restored;
        // The restored content joins the open design: keeping its id and change log means the
        // restore neither turns it into another design nor loses the log written since that
        // version.
        content.projectID = project.projectID;
        content.changeLog = project.changeLog;
        content.formatVersion = Project::currentFormatVersion;
        project = std::move(content);
    });
    // Selected items may not exist in the restored content.
    setSelection({});
    view().requestZoomToFit();
    computeAllStale();
}

} // namespace quarn
