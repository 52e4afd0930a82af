#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/DateText.h"
#include "QuarnCore/Foundation/QuickIDSet.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnUI/model/IdleGiveBack.h"
#include "QuarnUI/model/KeptResults.h"
#include "QuarnUI/model/VersionStore.h"

namespace quarn {

class AppModel;
class DialogService;
class Messages;
class ModelChanges;
class TaskQueue;
class ViewRequests;

// The open design and its history: the single edit entry, undo and redo, the
// file it came from, new, open and save, and the saved versions. Main thread
// only. It reaches the selection, the layers, the results and the imports of
// the model it belongs to, so it holds that model.
class Document final {
  public:
    // One undo step: the whole document on the other side of the step.
    struct UndoEntry {
        std::string label = {};
        Project project;
        // Toolpaths queued at once when the entry is applied (they come back
        // without results). Empty for edits.
        std::set<Uuid> recalculate = {};
        // The results of `project` that the step away from it dropped (undo
        // and redo only); they return with it while their inputs are the same.
        KeptResults results = {};
    };

    struct Services {
        ModelChanges& changes;
        AppModel& model;
        TaskQueue& clock; // dates of the change log and of versions
        DialogService& dialogs;
        Messages& messages;
        ViewRequests& view;
        std::string versionsFolder;
        // The ICU locale of dates in labels; absent: the user's.
        std::optional<std::string> locale;
        std::function<std::string()> timeZone;
        // Forgets what the model kept of the document being replaced: the
        // selection, the active layer, results, suggestions and advice.
        std::function<void()> forgetDocument;
        // Forgets the active layer alone, quietly.
        std::function<void()> forgetActiveLayer;
        // Queues an undo entry's toolpaths that came back without results.
        std::function<void(const std::set<Uuid>& ids, const Project& before)> recalculateReturning;
    };

    static constexpr std::size_t undoLimit = 200;
    static constexpr std::int64_t currentFormatVersion = Project::currentFormatVersion;

    explicit Document(Services services);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    const Project& project() const { return project_; }
    // A direct write: only the change observer runs (no undo step, no change
    // log, no invalidation).
    void setProject(Project project);
    bool dirty() const { return dirty_; }
    void setDirty(bool dirty);
    const std::optional<std::string>& fileURL() const { return fileURL_; }
    const std::set<Uuid>& arrayCopyPathIDs() const { return arrayCopyPathIDs_; }

    // The single edit entry. `edit` changes the copy it is given; when the
    // result differs from the document the step is logged, pushed for undo,
    // published, and the results it made stale are dropped.
    void mutate(const std::string& label, const std::function<void(Project&)>& edit);
    void undo();
    void redo();
    const std::vector<UndoEntry>& undoStack() const { return undoStack_; }
    const std::vector<UndoEntry>& redoStack() const { return redoStack_; }
    // Let another operation fill `recalculate` of the newest entry, or a live
    // edit open and take back its own entry.
    std::vector<UndoEntry>& mutableUndoStack() { return undoStack_; }
    std::vector<UndoEntry>& mutableRedoStack() { return redoStack_; }
    std::optional<std::string> undoLabel() const;
    // Newest first.
    std::vector<std::string> undoHistory() const;
    std::vector<std::string> redoHistory() const;

    // Gives new paths without a layer the active layer (not first-layer ones).
    void putNewVectorsOnActiveLayer(Project& edited, const Project& before) const;

    // A newer application's file stays open until it is saved to a chosen place.
    bool openedNewerFile() const { return openedNewerFile_; }
    const VersionStore& versions() const { return versions_; }
    // Queues a refresh of field texts when the file really changed.
    void setFileURL(std::optional<std::string> url);
    // Projects open as documents; other files join with the import flows.
    void openFile(const std::string& path);
    // Asks about unsaved work, then offers the open panel.
    void openProject();
    // Reads the file into the open document; a failure leaves the document alone.
    void openProject(const std::string& path);
    // Asks about unsaved work, then starts a new job.
    void newProject();
    void startNewProject();
    // Makes the project the open document, unsaved and without a file.
    void install(Project project);
    // True when the document was written. Asks for a place when needed.
    bool saveProject(bool as);
    bool writeProject(const std::string& to, bool renaming);
    bool hasUnsavedWork() const;
    // Asks to save unsaved work, then runs `then` unless the user cancelled.
    void confirmDiscard(const std::function<void()>& then);
    // The same question answered at once: true to go on.
    bool confirmDiscard();
    // Every snapshot in the undo and redo stacks follows to the new id.
    void assignNewProjectID(const Uuid& id = Uuid::random());
    // One undoable edit; the project id and the change log stay.
    void restoreVersion(const VersionStore::Version& version);
    // A revision saved on another device replaces the open design as one
    // undoable edit: the current design and the loaded one are kept as
    // versions, the change logs merged, and `data` written over `into`.
    enum class RemoteLoadOutcome { saved, notSaved };
    RemoteLoadOutcome loadRemoteRevision(Project project, const std::string& data,
                                         const std::optional<std::string>& device, double savedAt,
                                         const std::string& into);
    // A stored date (seconds since 2001) in the user's locale and time zone.
    std::string formatDate(double date, datetext::Style dateStyle, datetext::Style timeStyle) const;
    // The file a save-panel answer names: always ending in ".quarn".
    static std::string savePanelTarget(const std::string& chosen);
    // Gives the allocator's free pages back once a step that let go of a
    // document (undo, redo, the redo steps an edit ends, a replaced design) is at rest.
    const IdleGiveBack& memoryGiveBack() const { return giveBack_; }

  private:
    enum class DocumentOrigin { newJob, opened, installed };
    void resetDocument(DocumentOrigin origin);
    // `known`: the caller has compared the two already and they differ.
    void projectWritten(const Project& previous, bool known = false);
    void applyUndoEntry(bool isUndo);
    void keepRunState(Project& restore);
    double now() const;

    Services s_;
    AppModel& model_;
    Project project_ = Project::newJob();
    bool dirty_ = false;
    std::optional<std::string> fileURL_;
    std::set<Uuid> arrayCopyPathIDs_;
    // The same ids in the order the paths hold them: the same list is the same set.
    std::vector<Uuid> arrayCopyPathOrder_;
    QuickIDSet arrayCopyPathTable_; // the same ids again, asked what they hold
    // Room for the next edit's list and table.
    std::vector<Uuid> spareCopyPathOrder_;
    QuickIDSet spareCopyPathTable_;
    std::vector<UndoEntry> undoStack_;
    std::vector<UndoEntry> redoStack_;
    bool openedNewerFile_ = false;
    VersionStore versions_;
    IdleGiveBack giveBack_;
};

} // namespace quarn
