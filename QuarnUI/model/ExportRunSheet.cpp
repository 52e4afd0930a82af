// The run sheet and tiling members of the application model.
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Export/RunSheetSteps.h"
#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tiling/Registration.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {

namespace {

// The user settings a plan or an estimate reads.
std::vector<std::optional<SettingValue>> exportSettingValues(const SettingsStore& s, const ExportContext& c) {
    std::vector<std::optional<SettingValue>> out;
    for (const auto& k : ExportSnapshot::settingKeys(c)) out.push_back(s.value(k));
    return out;
}

} // namespace

std::vector<RunSheetStep> AppModel::jobRunSheetSteps() const {
    const ExportContext c = exportContext();
    ExportState& s = exportState();
    ExportState::StepsInputs inputs{document().project(),
                                    resultRevisions_,
                                    c.routers,
                                    c.selectedRouter ? std::optional<Uuid>(c.selectedRouter->id) : std::nullopt,
                                    c.lasers,
                                    c.selectedLaser ? std::optional<Uuid>(c.selectedLaser->id) : std::nullopt,
                                    c.park,
                                    exportSettingValues(settings_, c)};
    if (s.stepsFor && *s.stepsFor == inputs) return s.steps;
    s.steps = RunSheetSteps::all(c, *s.times);
    s.stepsFor = std::move(inputs);
    return s.steps;
}

void AppModel::tickRunSheetSteps(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    RunSheet sheet = *document().project().runSheet;
    for (const auto& k : keys) sheet.setDone(k, true);
    if (sheet == *document().project().runSheet) return;
    Project next = document().project();
    next.runSheet = std::move(sheet);
    document().setProject(std::move(next));
}

std::optional<std::string> AppModel::wholeJobLine() const {
    const std::vector<RunSheetStep> steps = runSheetSteps();
    if (steps.size() < 2) return std::nullopt;
    std::vector<RunSheetSteps::ControllerRun> runs;
    for (const auto* controller : {machines_->madeCNCController(), machines_->madeLaserController()}) {
        if (!controller) continue;
        const LaserController::Fields& f = controller->fields();
        const bool cardRuns = f.connected && f.cardRun && !f.cardRun->phase.as<CardRunPhase::Failed>();
        runs.push_back({f.jobState != GrblJobState::none || cardRuns, f.stepIDs,
                        f.progress ? f.progress->remaining : std::nullopt});
    }
    return RunSheetSteps::wholeJobLine(steps, document().project().runSheet->done, runs);
}

RunSheetHeader AppModel::runSheetHeader(const std::vector<RunSheetStep>& steps) const {
    const auto runsOn = [&](MachineKind kind) {
        return std::any_of(steps.begin(), steps.end(), [&](const RunSheetStep& s) { return s.machine == kind; });
    };
    std::optional<std::string> router, laser;
    if (runsOn(MachineKind::router))
        if (const auto machine = jobRouterChoice().machine) router = machine->name;
    if (runsOn(MachineKind::laser))
        if (const auto post = RunSheetSteps::laserPost(exportContext()); post && post->laser) laser = post->laser->name;
    std::string fields;
    if (const auto used = jobFieldsUsedByOutput(std::nullopt); !used.empty())
        fields = JobFields::summary(used, this->fields().fieldValues(document().project(), now()), arrays().runCopiesByField());
    return RunSheetHeader::make(document().project().job, router, laser, fields);
}

std::vector<JobField> AppModel::jobFieldsUsedByOutput(std::optional<MachineKind> machine) const {
    if (document().project().jobFields->empty()) return {};
    const ExportContext c = exportContext();
    IDSet paths;
    for (const ToolpathSpec& t : *document().project().toolpaths)
        if (c.isOutput(t) && (!machine || c.machine(t) == *machine)) paths.insert(t.pathIDs.begin(), t.pathIDs.end());
    return document().project().jobFieldsUsedByPaths(paths);
}

std::vector<std::string> AppModel::runSheetHeaderComments(
    const ExportFile& file, bool first, const std::optional<std::vector<std::string>>& stepIDs) const {
    if (document().project().runSheet->isEmpty()) return {};
    std::vector<std::string> keys;
    if (stepIDs) keys = *stepIDs;
    else
        for (const RunSheetStep& step : runSheetSteps()) keys.push_back(step.id);
    return document().project().runSheet->headerComments(file.stepID, first, keys);
}

std::optional<std::string> AppModel::seamWarning() const {
    const JobSetup& job = document().project().job;
    if (Tiling::count(job, job.tiling) > Tiling::maxTiles) return std::nullopt;
    return Tiling::seamMessage(Tiling::seamCrossings(document().project(), Tiling::tiles(job, job.tiling)));
}

std::vector<std::string> AppModel::registrationCollisions() const {
    const JobSetup& job = document().project().job;
    if (!job.tiling.registration || Tiling::count(job, job.tiling) > Tiling::maxTiles) return {};
    const auto layout = Registration::layout(job, job.tiling, Tiling::tiles(job, job.tiling));
    return Registration::collisions(layout, document().project(), *job.tiling.registration);
}

bool AppModel::makeSeamTest() {
    const auto bits = CutGroups::jobBits(exportContext());
    const Tool bit = bits.empty() ? Tool::defaults().front() : bits.front();
    Project test = Tiling::seamTestProject(document().project(), bit);
    if (!document().confirmDiscard()) return false;
    document().install(std::move(test));
    return true;
}

} // namespace quarn
