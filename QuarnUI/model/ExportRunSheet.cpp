// The run sheet and tiling members of the application model.
#include <QCoreApplication>
#include <QThreadPool>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Export/MachineRuns.h"
#include "QuarnCore/Export/RunSheetSteps.h"
#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tiling/Registration.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Fields.h"

namespace quarn {

namespace {

// The user settings a plan or an estimate reads.
std::vector<std::optional<SettingValue>> exportSettingValues(const SettingsStore& s, const ExportContext& c) {
    // One entry per key, in key order, with an empty one for a setting that is not stored. Adding
    // or removing a setting therefore changes the comparison just as a new value does.
    std::vector<std::optional<SettingValue>> out;
    for (const auto& k : ExportSnapshot::settingKeys(c)) out.push_back(s.value(k));
    return out;
}

// The key that tells whether stored steps are still valid. It takes result revisions in place of
// the results, so comparing two keys does not walk through the moves. Anything new that affects
// the steps has to be added here, or stale steps will be returned.
ExportPlanInputs stepsInputs(AppModel& model, const ExportContext& c) {
    return {model.document().project(),
            model.generation().resultRevisions(),
            c.routers,
            c.selectedRouter ? std::optional<Uuid>(c.selectedRouter->id) : std::nullopt,
            c.lasers,
            c.selectedLaser ? std::optional<Uuid>(c.selectedLaser->id) : std::nullopt,
            c.park,
            exportSettingValues(model.settings(), c)};
}

using State = Exports::ExportState;

// The steps' key plus what the retimed seconds depend on. A controller that has not been made, or
// reports no limits, leaves its entry empty; with no router selected the generic one is used.
State::RetimeInputs retimeInputs(AppModel& model, const ExportContext& c) {
    const LaserController* cnc = model.machines().madeCNCController();
    const LaserController* laser = model.machines().madeLaserController();
    return {stepsInputs(model, c), model.machines().routers().selected().value_or(RouterMachine::generic()),
            cnc ? cnc->motionLimits() : std::nullopt, laser ? laser->motionLimits() : std::nullopt};
}

// The steps, and their times with the controllers' limits when there are any.
struct StepsMade {
    std::vector<RunSheetStep> steps;
    std::map<std::string, double> retimed;
};

// With `plain` false the step list stays empty and just the times are filled, which is what
// retimeForControllers() needs. With no limits on either side `retimed` stays empty, so the steps
// keep their plain seconds.
StepsMade makeSteps(const ExportContext& c, JobTimeCache& times, const State::RetimeInputs& in, bool plain) {
    StepsMade out;
    if (plain) out.steps = RunSheetSteps::all(c, times);
    if (!in.cnc && !in.laser) return out;
    for (const RunSheetStep& step : RunSheetSteps::all(c, times, in.cnc, in.laser)) out.retimed[step.id] = step.seconds;
    // The CNC card's own runs, for the router's steps and its laser module's.
    if (in.cnc)
        for (const MachineRuns::Run& run : MachineRuns::routerRuns(c, times, in.router, false, in.cnc))
            out.retimed[run.stepID] = run.seconds;
    return out;
}

// Back on the main thread with a pass's steps (none when it was stopped).
void landPass(AppModel& model, State& s, std::optional<StepsMade> made, State::RetimeInputs inputs,
              JobTimeCache& asked) {
    // Cleared before the publish at the end, so a listener that asks for steps then is free to
    // start the next pass.
    s.pass.running.reset();
    s.pass.runningFor.reset();
    const bool again = std::exchange(s.pass.again, false);
    if (made) {
        // Finished steps are kept even when another pass is due, since they are newer than what
        // was there.
        s.steps = std::move(made->steps);
        s.retimed = std::move(made->retimed);
        // With `again` set the keys are not updated, so these steps do not count as current and
        // the next request starts a fresh pass.
        if (!again) {
            // Copied before the next line moves `inputs` away.
            s.stepsFor = inputs.steps;
            s.retimedFor = std::move(inputs);
        }
    }
    // The large files' estimates it met are timed by the model's cache.
    asked.replay(*s.times);
    // Comes last, when the state is settled. Listeners that ask for the steps again get the new
    // ones, or start the pass that follows.
    static_cast<ModelChanges&>(model).publish(ModelChanges::Topic::Results);
}

// Makes the steps on the background pool and hands them to landPass(). The snapshot and known
// times are captured here, on the calling thread, so the worker does not read the live model.
void startPass(AppModel& model, const std::shared_ptr<State>& state, State::RetimeInputs inputs) {
    State& s = *state;
    auto context = std::make_shared<GenerationContext>();
    // Kept so that stepsInBackground() can cancel the pass when the inputs change.
    s.pass.running = context;
    s.pass.runningFor = inputs;
    ++s.stepsMade;
    // The worker holds the state weakly, so a pass still running does not keep it alive after the
    // model has gone.
    std::weak_ptr<State> weak = state;
    AppModel* m = &model;
    backgroundPool().start([m, weak, context, inputs = std::move(inputs), snapshot = model.exports().exportSnapshot(),
                            known = s.times->values()]() mutable {
        // A cache of the pass's own, seeded with the known times, so the worker does not touch the
        // model's cache. What it was asked for is replayed into that one on landing.
        auto asked = std::make_shared<JobTimeCache>(std::move(known));
        std::optional<StepsMade> made;
        try {
            // Runs under the context so that a cancel can end the work early by throwing
            // CancellationError.
            made = GenerationContext::run(context, [&] { return makeSteps(snapshot->context(), *asked, inputs, true); });
        } catch (const CancellationError&) {
        }
        // A cancel can also arrive too late to throw. Steps made for outdated inputs are dropped
        // here all the same.
        if (context->isCancelled()) made.reset();
        // Queued to the application object, so landing runs on the main thread. A cancelled pass
        // is posted too, because landPass() has to clear `running`.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [m, weak, made = std::move(made), inputs = std::move(inputs), asked]() mutable {
                // The model went while it ran: the model owns the state alone.
                if (const auto state = weak.lock()) landPass(*m, *state, std::move(made), std::move(inputs), *asked);
            },
            Qt::QueuedConnection);
    });
}

// The measure of a job's size: three results of 400,000 moves each give 1,200,000, which is
// compared with the threshold for working in the background.
std::size_t movesHeld(const ExportContext& c) {
    std::size_t n = 0;
    for (const auto& [id, result] : c.results) n += result.moves.size();
    return n;
}

// True when the job's steps are made on the worker; starts a pass unless one
// is under way for these inputs (one that is not is stopped, and followed).
bool stepsInBackground(AppModel& model, const std::shared_ptr<State>& state, const ExportContext& c,
                       const State::RetimeInputs& inputs) {
    // Small jobs return false, and the caller makes the steps itself at once.
    if (movesHeld(c) < State::backgroundStepsMoves) return false;
    State& s = *state;
    // Retimed values matter only when a controller gives limits; without them a stale `retimedFor`
    // must not cause another pass.
    const bool limits = inputs.cnc || inputs.laser;
    // True also when nothing is left to do: it tells the caller to use the stored values, whether
    // current or still being worked out.
    if (s.stepsFor && *s.stepsFor == inputs.steps && (!limits || (s.retimedFor && *s.retimedFor == inputs)))
        return true;
    if (s.pass.running) {
        // A pass for the same inputs is left to finish. For other inputs it is cancelled, but no
        // second one starts beside it: the next request after it lands does that, so one pass runs
        // at a time.
        if (!(s.pass.runningFor && *s.pass.runningFor == inputs)) {
            s.pass.running->cancel();
            s.pass.again = true;
        }
        return true;
    }
    startPass(model, state, inputs);
    return true;
}

} // namespace

ExportPlanInputs Exports::planInputs() const { return stepsInputs(model_, exportContext()); }

// For a large job this returns the last steps that landed, which may be out of date, or empty
// before the first pass ends; a Results change tells when to ask again. A small job gets current
// steps at once, made anew only when their inputs differ.
std::vector<RunSheetStep> Exports::jobRunSheetSteps() const {
    const ExportContext c = exportContext();
    // Has to come before `export_` is passed on below, as it creates the state when there is none.
    ExportState& s = exportState();
    if (stepsInBackground(model_, export_, c, retimeInputs(model_, c))) return s.steps;
    ExportPlanInputs inputs = stepsInputs(model_, c);
    if (s.stepsFor && *s.stepsFor == inputs) return s.steps;
    ++s.stepsMade;
    s.steps = RunSheetSteps::all(c, *s.times);
    s.stepsFor = std::move(inputs);
    return s.steps;
}

std::size_t Exports::stepsMade() const { return exportState().stepsMade; }

void Exports::tickRunSheetSteps(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    // Works on a copy and compares it afterwards: ticking steps that are already done leaves the
    // document untouched.
    RunSheet sheet = *model_.document().project().runSheet;
    for (const auto& k : keys) sheet.setDone(k, true);
    if (sheet == *model_.document().project().runSheet) return;
    Project next = model_.document().project();
    next.runSheet = std::move(sheet);
    model_.document().setProject(std::move(next));
}

std::optional<std::string> Exports::wholeJobLine() const {
    std::vector<RunSheetStep> steps = runSheetSteps();
    // A line for the whole job adds something only from two steps up.
    if (steps.size() < 2) return std::nullopt;
    // Done before summing, so the total uses the same times as the machine cards.
    retimeForControllers(steps);
    std::vector<RunSheetSteps::ControllerRun> runs;
    for (const auto* controller : {model_.machines().madeCNCController(), model_.machines().madeLaserController()}) {
        if (!controller) continue;
        const LaserController::Fields& f = controller->fields();
        // A run from the machine's card counts while connected and until it has failed, even when
        // `jobState` is none.
        const bool cardRuns = f.connected && f.cardRun && !f.cardRun->phase.as<CardRunPhase::Failed>();
        runs.push_back({f.jobState != GrblJobState::none || cardRuns, f.stepIDs,
                        f.progress ? f.progress->remaining : std::nullopt});
    }
    return RunSheetSteps::wholeJobLine(steps, model_.document().project().runSheet->done, runs);
}

// Replaces the seconds of steps that have a retimed entry; the others keep theirs.
void Exports::retimeForControllers(std::vector<RunSheetStep>& steps) const {
    // The machine windows' cards time their runs with the connected controllers' limits; the
    // steps still to come are timed the same way, so the two agree.
    const LaserController* cnc = model_.machines().madeCNCController();
    const LaserController* laser = model_.machines().madeLaserController();
    // With no limits from either controller the plain times stand, and building the context is
    // spared.
    if (!(cnc && cnc->motionLimits()) && !(laser && laser->motionLimits())) return;
    const ExportContext c = exportContext();
    ExportState& s = exportState();
    ExportState::RetimeInputs inputs = retimeInputs(model_, c);
    // A large job uses the times already stored, even if a pass is still replacing them. A small
    // one is timed here when its inputs have changed.
    if (!stepsInBackground(model_, export_, c, inputs) && (!s.retimedFor || !(*s.retimedFor == inputs))) {
        s.retimed = makeSteps(c, jobTimes(), inputs, false).retimed;
        s.retimedFor = std::move(inputs);
    }
    // Matched by id, not position, as the stored times may belong to an earlier list. A step of 90
    // s with 110 s stored becomes 110 s; one with no entry stays at 90 s.
    for (RunSheetStep& step : steps)
        if (auto it = s.retimed.find(step.id); it != s.retimed.end()) step.seconds = it->second;
}

// A machine is named only when some step runs on it, so a job cut wholly on the router shows no
// laser even if one is set up.
RunSheetHeader Exports::runSheetHeader(const std::vector<RunSheetStep>& steps) const {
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
        fields = JobFields::summary(used, model_.fields().fieldValues(model_.document().project(), model_.clock().wallClock()), model_.arrays().runCopiesByField());
    return RunSheetHeader::make(model_.document().project().job, router, laser, fields);
}

// No machine given means the output of both. The set merges paths shared by several toolpaths, and
// toolpaths left out of the output do not count.
std::vector<JobField> Exports::jobFieldsUsedByOutput(std::optional<MachineKind> machine) const {
    if (model_.document().project().jobFields->empty()) return {};
    const ExportContext c = exportContext();
    IDSet paths;
    for (const ToolpathSpec& t : *model_.document().project().toolpaths)
        if (c.isOutput(t) && (!machine || c.machine(t) == *machine)) paths.insert(t.pathIDs.begin(), t.pathIDs.end());
    return model_.document().project().jobFieldsUsedByPaths(paths);
}

std::vector<std::string> Exports::runSheetHeaderComments(
    const ExportFile& file, bool first, const std::optional<std::vector<std::string>>& stepIDs) const {
    if (model_.document().project().runSheet->isEmpty()) return {};
    std::vector<std::string> keys;
    // A caller that has the step ids passes them and spares making the steps again. An empty list
    // is used as given; only a missing one falls back to runSheetSteps().
    if (stepIDs) keys = *stepIDs;
    else
        for (const RunSheetStep& step : runSheetSteps()) keys.push_back(step.id);
    return model_.document().project().runSheet->headerComments(file.stepID, first, keys);
}

std::optional<std::string> Exports::seamWarning() const {
    const JobSetup& job = model_.document().project().job;
    // The count is checked before the tiles are built, so a tiny tile size on a large job does not
    // produce a huge list. Past the limit there is no seam warning.
    if (Tiling::count(job, job.tiling) > Tiling::maxTiles) return std::nullopt;
    return Tiling::seamMessage(Tiling::seamCrossings(model_.document().project(), Tiling::tiles(job, job.tiling)));
}

std::vector<std::string> Exports::registrationCollisions() const {
    const JobSetup& job = model_.document().project().job;
    // Without registration there is nothing to collide, and the last line relies on this check
    // when it dereferences the setting. The tile limit holds here too.
    if (!job.tiling.registration || Tiling::count(job, job.tiling) > Tiling::maxTiles) return {};
    const auto layout = Registration::layout(job, job.tiling, Tiling::tiles(job, job.tiling));
    return Registration::collisions(layout, model_.document().project(), *job.tiling.registration);
}

bool Exports::makeSeamTest() {
    const auto bits = CutGroups::jobBits(exportContext());
    // Uses the job's first bit, or the first default tool when the job has none.
    const Tool bit = bits.empty() ? Tool::defaults().front() : bits.front();
    Project test = Tiling::seamTestProject(model_.document().project(), bit);
    // The test project is built from the open one beforehand, since installing replaces it. If the
    // user declines, the document stays as it was and the result is false.
    if (!model_.document().confirmDiscard()) return false;
    model_.document().install(std::move(test));
    return true;
}

std::vector<RunSheetStep> Exports::runSheetSteps() const {
    // Goes through the replaceable maker; with none set the run sheet has no steps.
    return runSheetStepsMaker_ ? runSheetStepsMaker_(model_) : std::vector<RunSheetStep>{};
}

// Unticks the steps that use one of the given toolpaths. With a and b done, a using T1 and b using
// T2, passing T1 leaves b ticked.
void Exports::clearRunSheetDone(const std::set<Uuid>& toolpaths, const std::vector<RunSheetStep>& steps) {
    if (toolpaths.empty() || model_.document().project().runSheet->done.empty()) return;
    std::set<std::string> done = model_.document().project().runSheet->done;
    bool cleared = false;
    // A step's id is erased once even if several of its toolpaths match, as a second erase finds
    // nothing. Ticked ids that are not among `steps` stay.
    for (const RunSheetStep& step : steps)
        for (const Uuid& id : step.toolpathIDs)
            if (toolpaths.contains(id) && done.erase(step.id)) cleared = true;
    // With no tick removed the project is not set again, so no empty edit is made.
    if (!cleared) return;
    Project next = model_.document().project();
    next.runSheet.mutate().done = std::move(done);
    model_.document().setProject(std::move(next));
}

} // namespace quarn
