#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMetaObject>

#include "QuarnCore/Project/JobField.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/MachineKind.h"

namespace quarn {

class AppModel;
class ArrayLayoutCache;
class Document;
class Messages;
class ModelChanges;
class Project;
class TaskQueue;
struct TextFieldValues;

// Field values in texts, barcodes and array copies: the queued refresh, the
// field clock, the silent replacement, the text counter after a run, the Job
// Fields sheet's edits and the check before a run. Main thread only. A
// refresh re-lays texts and arrays, keeps the selection and waits on the
// toolpaths' readiness, so it holds the model it belongs to.
class Fields final {
  public:
    struct Services {
        ModelChanges& changes;
        AppModel& model;
        Document& document;
        Messages& messages;
        TaskQueue& clock; // the field clock, dates of values
        std::function<std::string()> timeZone;
    };

    static constexpr double fieldClockInterval = 20;

    explicit Fields(Services services);
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;
    ~Fields();

    // The text-field values of a project at the clock's date.
    TextFieldValues fieldValues(const Project& project) const;
    TextFieldValues fieldValues(const Project& project, double date) const;
    // Queues one refresh of field texts for the next turn when the project has
    // fields (runs the refresher; by default refreshFields at the clock's date).
    void scheduleFieldRefresh();
    std::function<void(AppModel&)>& fieldRefresher() { return fieldRefresher_; }
    static bool hasFields(const Project& project);
    void refreshFields(double date, bool fromClock);
    bool fieldClockRunning() const { return fieldClock_.has_value(); }
    static bool applyFields(Project& project, const TextFieldValues& values, ArrayLayoutCache& layouts, bool afterRun);
    // No undo step, no change log; dirty and the selected groups are kept.
    void replaceSilently(Project project, bool autoRecalc);
    void advanceTextCounter();
    // After a document was opened, installed or started: fields refreshed, array layouts emptied.
    void documentReplaced();

    // Job field edits and the check before a run ------------------------------------
    // Fields to confirm before an output is made, and the run to go ahead with.
    struct FieldAskRequest {
        Uuid id = Uuid::random();
        MachineKind machine = MachineKind::router;
        std::vector<JobField> fields;
        std::function<void()> run;
    };
    // Runs `run` once the toolpaths of the machine's output are ready.
    using RunWhenReady = std::function<void(AppModel&, MachineKind, std::function<void()>)>;
    // The Job Fields sheet's list as one "Edit Fields" step: renamed fields
    // follow in every text, and texts and barcodes show the new values.
    void applyJobFieldEdits(const std::vector<JobField>& fields);
    // Fields changed in the check before a run replace those with their ids, in
    // one "Field Values" step; nothing when no field changed.
    void applyAskedFieldValues(const std::vector<JobField>& fields);
    // A request when the machine's output uses fields asked before running, else none.
    std::optional<FieldAskRequest> fieldAskRequest(MachineKind machine, std::function<void()> run) const;
    // The check the main window shows; none when nothing waits.
    const std::optional<FieldAskRequest>& fieldAsk() const { return fieldAsk_; }
    void setFieldAsk(std::optional<FieldAskRequest> request);
    // Runs `run` on a later turn once the machine's toolpaths are ready, or
    // gives up with a toast when one fails; a new run replaces a waiting one.
    void runWhenReady(MachineKind machine, std::function<void()> run);
    // Replaces the waiting above, for tests of the sheets that call it.
    RunWhenReady& runWhenReadyHandler() { return runWhenReady_; }
    struct PendingFieldRun {
        MachineKind machine = MachineKind::router;
        std::function<void()> run;
    };
    // The one run waiting for its toolpaths; none when nothing waits.
    const std::optional<PendingFieldRun>& pendingFieldRun() const { return pendingRun_; }
    // Drops the waiting run (only one of that machine kind when given).
    void clearPendingFieldRun(std::optional<MachineKind> machine = std::nullopt);
    // Runs, gives up or keeps waiting by the machine's readiness now.
    void checkPendingFieldRun();
    static inline const std::string fieldRunGaveUpText =
        "The job didn't start: some toolpaths couldn't be recalculated.";

  private:
    void startFieldClock();
    void stopFieldClock();
    void showWrapNotes(const std::vector<std::string>& notes);
    double now() const;

    Services s_;
    AppModel& model_;
    Document& document_;
    std::function<void(AppModel&)> fieldRefresher_;
    bool fieldRefreshQueued_ = false;
    std::optional<std::uint64_t> fieldClock_;
    std::optional<FieldAskRequest> fieldAsk_;
    RunWhenReady runWhenReady_;
    std::optional<PendingFieldRun> pendingRun_;
    QMetaObject::Connection pendingRunWaiter_;
    bool pendingRunCheckQueued_ = false;
};

} // namespace quarn
