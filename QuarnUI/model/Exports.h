#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Export/LaserModulePlan.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Layers/ToolpathBarContents.h"
#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

class AppModel;
class ExportSnapshot;
class JobTimeCache;
class SettingsStore;
struct CutProgramRender;
struct ExportContext;
struct ExportFile;
struct LaserMachine;
struct LaserPlacement;
struct PostProcessor;
struct RouterMachine;
struct RunSheetStep;
struct ToolChangeSettings;
namespace GcodeFiles {
struct SavePlan;
class FileSink;
} // namespace GcodeFiles
namespace Registration {
struct Layout;
}
namespace MachineRuns {
struct Run;
struct StepProgram;
struct LaserProgram;
} // namespace MachineRuns

// The export flow of the open job: the run sheet, the park preference,
// export plans and estimates, saving G-code, tiling, what the simulation
// plays and the machine windows run, and the cut order the toolpath views
// show. It reads the document, results and machines through the model it is
// given. Main thread only.
struct ExportPlanInputs;

class Exports final {
  public:
    using IDSet = std::set<Uuid>;

    explicit Exports(AppModel& model);
    Exports(const Exports&) = delete;
    Exports& operator=(const Exports&) = delete;
    ~Exports();


    // The run-sheet steps of the job; they come from the export plan. With no
    // plan maker installed, none.
    std::vector<RunSheetStep> runSheetSteps() const;
    std::function<std::vector<RunSheetStep>(const AppModel&)>& runSheetStepsMaker() { return runSheetStepsMaker_; }
    void clearRunSheetDone(const std::set<Uuid>& toolpaths, const std::vector<RunSheetStep>& steps);

    // The park preference, plans and estimates (Export*.cpp) -------------------------------
    const ToolChangeSettings& toolChangeSettings() const;
    // Stored at once under "export.toolChange".
    void setToolChangeSettings(const ToolChangeSettings& settings);
    static ToolChangeSettings loadToolChangeSettings(const SettingsStore& settings);
    // One snapshot of everything the export flow reads; it borrows from the model.
    ExportContext exportContext() const;
    // The same as an owning copy, for plans made off the main thread; it costs
    // no copy of the moves.
    std::shared_ptr<const ExportSnapshot> exportSnapshot() const;
    JobTimeCache& jobTimes() const;
    std::vector<ExportFile> basicExportPlan(const PostProcessor& post,
                                            std::optional<double> travelZ = std::nullopt) const;
    std::vector<ExportFile> applyingLaserModule(std::vector<ExportFile> plan, const PostProcessor& post,
                                                std::optional<double> travelZ = std::nullopt) const;
    std::optional<PostProcessor> jobRouterPost() const;
    std::optional<PostProcessor> jobLaserPost() const;
    void applyNewJobMachines(JobSetup& job) const;
    void rememberJobMachines(const JobSetup& job);
    void rememberLaserPost(const std::optional<std::string>& profileID);
    // Selects the job's machines in the libraries unless their window is connected.
    void selectJobMachinesInControls();
    void tickRunSheetSteps(const std::vector<std::string>& keys);
    // Where a job of several steps stands on either machine, in one line; none
    // for fewer than two steps. Controllers not made yet run nothing.
    std::optional<std::string> wholeJobLine() const;
    // Steps timed with the connected controllers' limits, as the machine windows' cards are.
    void retimeForControllers(std::vector<RunSheetStep>& steps) const;
    // The run sheet's head for these steps: the machines they run on and the
    // job fields any output uses.
    RunSheetHeader runSheetHeader(const std::vector<RunSheetStep>& steps) const;
    // The job fields the texts of the output toolpaths use; none: every machine.
    // Whether a toolpath is calculated does not matter.
    std::vector<JobField> jobFieldsUsedByOutput(std::optional<MachineKind> machine) const;
    // The steps made from the job's plans, remembered until the project, a
    // result, the machines or an export setting changes. A large job's are
    // made on a worker: until they land, the last finished ones (none at
    // first), and a change is published when they do.
    std::vector<RunSheetStep> jobRunSheetSteps() const;
    // Times the steps were made, here or on the worker, so a test can tell
    // that many changes in a row cost one pass.
    std::size_t stepsMade() const;
    // Header comments of one written file; empty at once for an empty run sheet.
    std::vector<std::string> runSheetHeaderComments(const ExportFile& file, bool first,
                                                    const std::optional<std::vector<std::string>>& stepIDs) const;
    // Saving G-code (ExportSave.cpp) ----------------------------------------------------
    // The posts that save the job's router and laser files, router first; a
    // machine without a post drops out.
    std::vector<PostProcessor> jobSavePosts() const;
    // The machine of the only save post; none for none or two.
    std::optional<MachineKind> jobSaveKind() const;
    std::vector<GcodeFiles::SavePlan> jobSavePlans() const;
    std::vector<std::string> jobMissingMachineMessages() const;
    // Asks where, then writes every machine's files as one set and reports.
    // The files are rendered and written off the main thread: this returns
    // once they are on their way, and the report or the failure follows on a
    // later turn. While a save writes, another is refused with a toast.
    void exportJob();
    // The same for one post, another format than the job's machines.
    void exportGcode(const PostProcessor& post);
    // With the plans the Save G-code sheet shows, made without their moves:
    // asks where at once, then makes the moves, renders and writes the files
    // off the main thread, counting them as they are written.
    void exportJob(const std::vector<GcodeFiles::SavePlan>& shown);
    void exportGcode(const PostProcessor& post, const std::vector<GcodeFiles::SavePlan>& shown);
    // Whether a save's files are being written.
    bool gcodeSaving() const;
    // Stops the save being written: the files it has written so far are
    // removed, none is put in place, and nothing is reported.
    void stopGcodeSave();
    // Stop was pressed and the save's thread has not ended yet.
    bool gcodeSaveStopping() const;
    struct SaveProgress {
        std::size_t written = 0;
        std::size_t files = 0; // 0 while the files' moves are made
    };
    SaveProgress gcodeSaveProgress() const;
    static constexpr const char* stillSavingText = "The files of the last save are still being written.";
    void reportSaved(const std::vector<std::string>& saved, const std::vector<GcodeFiles::SavePlan>& plans);
    // One comment per job field the file's toolpaths show.
    std::vector<std::string> fieldHeaderComments(const ExportFile& file) const;
    // A file's header lines: its notes, its job fields, then the run sheet's notes.
    std::vector<std::string> gcodeHeader(const ExportFile& file, bool first,
                                         const std::optional<std::vector<std::string>>& stepIDs) const;
    // A file's complete saved bytes: the rendering with its header, in ASCII.
    std::string gcodeFileBytes(const ExportFile& file, const PostProcessor& post, bool first,
                               const std::optional<std::vector<std::string>>& stepIDs) const;
    // The run sheet's step ids when it holds anything, for every file of a save.
    std::optional<std::vector<std::string>> saveStepIDs() const;
    // Where saved G-code goes; tests put a failing one here. Unset: the disk.
    std::shared_ptr<GcodeFiles::FileSink>& gcodeSink();
    // Moves a stale file to the trash; unset: QFile::moveToTrash.
    std::function<bool(const std::string&)>& trashFile();
    // Tiling of the open project: layout, seam warning, tile size and previews.
    std::optional<std::string> seamWarning() const;
    std::vector<std::string> registrationCollisions() const;
    // Opens a seam-test project for the first flat bit; false when the user cancels.
    bool makeSeamTest();
    Registration::Layout registrationLayout() const;
    // The largest tile the job's (or the given job's) router allows; none without a router.
    std::optional<std::pair<double, double>> machineTileSize(double margin,
                                                             const std::optional<JobSetup>& job = std::nullopt) const;
    // The settings to store when the user switches tiling on.
    TilingSettings tilingSwitchedOn(TilingSettings settings, const std::optional<JobSetup>& job = std::nullopt) const;
    // The shown results, clipped to one tile with its registration holes first.
    std::vector<ToolpathResult> previewResults(std::int64_t tile) const;
    // The same, made later on any thread: what it needs of the model is
    // copied now, and the clipping, which grows with the moves, is left to it.
    std::function<std::vector<ToolpathResult>()> previewResultsLater(std::int64_t tile) const;

    // What the simulation plays and the control windows run (ExportRuns.cpp).
    std::vector<CutProgramRender> jobSimulateProgramRenders(bool wholeJob, MachineKind play, std::int64_t tile) const;
    std::optional<std::string> simulateMissingMachineMessage() const;
    std::string simulateMachinesTitle(bool wholeJob, MachineKind play) const;
    bool canSimulateBothMachines() const;
    std::vector<MachineRuns::Run> routerRuns(const RouterMachine& router, bool render) const;
    std::optional<MachineRuns::StepProgram> routerRunProgram(const RouterMachine& router,
                                                             const std::string& stepID) const;
    std::optional<MachineRuns::LaserProgram> laserProgram(const LaserMachine& laser, const LaserPlacement& placement,
                                                          std::optional<Vec2> head, bool render) const;
    std::vector<std::string> laserStepIDs(const LaserMachine& laser) const;
    // The quick estimate of one toolpath's result, remembered by result
    // revision, rapid rate and safe Z; 0 without a result.
    double estimatedSeconds(const Uuid& toolpathID) const;
    // The job's router and laser, and what the toolpath views read of the cut
    // order (CutSequence.cpp): a machine kind's output toolpaths in cutting
    // order, of the open project or a working copy, and their 1-based numbers.
    JobMachines::Router jobRouterChoice() const;
    JobMachines::Laser jobLaserChoice() const;
    // The editor's card for a toolpath the job's router laser module cannot
    // burn as set; none without such a module or when it can.
    std::optional<LaserModulePlan::Card> laserModuleCard(const ToolpathSpec& spec) const;
    std::vector<ToolpathSpec> cutSequence(MachineKind kind, const Project* in = nullptr) const;
    std::map<Uuid, std::int64_t> cutOrderNumbers() const;
    // The machine of a toolpath's strategy; router when none is installed.
    MachineKind toolpathMachine(const ToolpathSpec& spec) const;
    // The toolpath bar's buttons for the installed strategies and the job's machines.
    ToolpathBarContents toolpathBar() const;

    // The machine libraries, park preference, estimate cache and memo of the
    // export flow, made on first use (ExportState.h).
    struct ExportState;
    ExportState& exportState() const;
    // What the plans and the run-sheet steps are made from besides the posts,
    // to tell cheaply whether they would come out different.
    ExportPlanInputs planInputs() const;

  private:
    using Topic = ModelChanges::Topic;
    using Change = ModelChanges::Change;
    void notify(Change change);
    AppModel& model_;
    std::function<std::vector<RunSheetStep>(const AppModel&)> runSheetStepsMaker_;
    mutable std::shared_ptr<ExportState> export_;
};

} // namespace quarn
