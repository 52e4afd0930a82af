// The export flow's members of the application model: machine libraries, the
// park preference, the context snapshot, plans, posts and job machines.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Export/LaserModulePlan.h"
#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

namespace {

constexpr const char* toolChangeKey = "export.toolChange";
// A nice value: higher means lower priority, so 5 yields to threads at the default 0.
constexpr int utilityNice = 5;

// Lowers the calling pool thread's priority once.
void lowerThreadPriority() {
    // The flag is per thread because a pool reuses its threads: many tasks on one thread cost one
    // system call.
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // On Linux a thread id given with PRIO_PROCESS changes that thread alone. The process id would
    // name the main thread and slow the interface instead. The result is ignored, so a refusal
    // leaves the priority as it was.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), utilityNice);
}

} // namespace

// The default maker of run sheet steps, which runSheetSteps() calls. It takes the model as an
// argument and captures nothing.
Exports::Exports(AppModel& model) : model_(model) {
    runSheetStepsMaker_ = [](const AppModel& model) { return model.exports().jobRunSheetSteps(); };
}

Exports::~Exports() = default;

void Exports::notify(Change change) { static_cast<ModelChanges&>(model_).publish(change); }

// Makes the state on first use and returns the same one afterwards. Callers that pass `export_` on
// must call this first, since the pointer is null until then.
Exports::ExportState& Exports::exportState() const {
    if (export_) return *export_;
    auto state = std::make_shared<ExportState>();
    // One thread per pool, so the tasks of each run one at a time.
    state->pool.setMaxThreadCount(1);
    state->savePool.setMaxThreadCount(1);
    TaskQueue* main = &model_.clock();
    QThreadPool* pool = &state->pool;
    // The cache gets two ways to run a task: on the low-priority pool for the work, and posted to
    // the main queue for what must happen on the main thread.
    state->times = std::make_unique<JobTimeCache>(
        [pool](JobTimeCache::Task task) {
            pool->start([task = std::move(task)] {
                lowerThreadPriority();
                task();
            });
        },
        [main](JobTimeCache::Task task) { main->post(std::move(task)); });
    // The state is made lazily from const methods, but the change hook has to call the non-const
    // notify().
    auto* self = const_cast<Exports*>(this);
    // New estimates make the stored steps and times stale. Clearing just the two keys keeps the
    // old values at hand to show while a large job is worked out again.
    state->times->onChange = [self] {
        self->export_->stepsFor.reset();
        self->export_->retimedFor.reset();
        // A pass under way has the older estimates.
        if (self->export_->pass.running) self->export_->pass.again = true;
        self->notify(Topic::Results);
    };
    // Stored once the hook is in place; the hook reads `export_`, which is null before this line.
    export_ = std::move(state);
    return *export_;
}

// Missing text and text that does not parse both give default settings, so a damaged preference
// cannot stop an export.
ToolChangeSettings Exports::loadToolChangeSettings(const SettingsStore& settings) {
    const auto text = settings.string(toolChangeKey);
    if (!text) return {};
    try {
        return ToolChangeSettings::fromJson(quarn::json::parse(*text));
    } catch (const std::exception&) {
        return {};
    }
}

const ToolChangeSettings& Exports::toolChangeSettings() const {
    ExportState& s = model_.exports().exportState();
    // Read from the store once and then kept, so a later change has to go through
    // setToolChangeSettings() to be seen here.
    if (!s.park) s.park = loadToolChangeSettings(model_.settings());
    return *s.park;
}

void Exports::setToolChangeSettings(const ToolChangeSettings& settings) {
    // The kept copy changes first, so this session uses the new settings even when writing them
    // out fails below.
    model_.exports().exportState().park = settings;
    try {
        model_.settings().setValue(toolChangeKey, settings.toJson().dump());
    } catch (const std::exception&) {
        // Drops the stored text when the new settings cannot be written, so the next start falls
        // back to the defaults and not to the values just replaced.
        model_.settings().remove(toolChangeKey);
    }
    notify(Topic::View);
}

JobTimeCache& Exports::jobTimes() const { return *model_.exports().exportState().times; }

// Gathers what planning, timing and machine choice read, so they work from one argument and not
// from the model. The arguments go by position, so their order must match ExportContext.
ExportContext Exports::exportContext() const {
    const auto& r = model_.machines().routers();
    const auto& l = model_.machines().lasers();
    ExportContext c{model_.document().project(),
                    model_.generation().results(),
                    model_.plugins().toolpaths(),
                    model_.settings(),
                    r.machines(),
                    r.selected(),
                    l.machines(),
                    l.selected(),
                    toolChangeSettings(),
                    model_.stores().toolLibrary().tools(),
                    PostProcessorRegistry::shared().all()};
    c.computing = model_.generation().computing();
    // Keeps just the ids of the toolpaths that failed; the error texts are left out.
    for (const auto& [id, error] : model_.generation().errors()) c.failed.insert(id);
    return c;
}

// Shared and const so that a worker can hold it for as long as its pass lasts, whatever the main
// thread does meanwhile.
std::shared_ptr<const ExportSnapshot> Exports::exportSnapshot() const {
    return std::make_shared<const ExportSnapshot>(exportContext());
}

std::optional<LaserModulePlan::Card> Exports::laserModuleCard(const ToolpathSpec& spec) const {
    return LaserModulePlan::card(exportContext(), spec);
}

std::vector<ExportFile> Exports::basicExportPlan(const PostProcessor& post, std::optional<double> travelZ) const {
    return ExportPlan::basic(exportContext(), post, travelZ);
}

std::vector<ExportFile> Exports::applyingLaserModule(std::vector<ExportFile> plan, const PostProcessor& post,
                                                      std::optional<double> travelZ) const {
    return LaserModulePlan::apply(exportContext(), std::move(plan), post, travelZ);
}

std::optional<PostProcessor> Exports::jobRouterPost() const {
    return JobOutputMachines::jobRouterPost(exportContext());
}

std::optional<PostProcessor> Exports::jobLaserPost() const { return JobOutputMachines::jobLaserPost(exportContext()); }

void Exports::applyNewJobMachines(JobSetup& job) const {
    JobOutputMachines::applyNewJobMachines(exportContext(), job);
}

void Exports::rememberJobMachines(const JobSetup& job) { JobOutputMachines::rememberJobMachines(model_.settings(), job); }

void Exports::rememberLaserPost(const std::optional<std::string>& profileID) {
    JobOutputMachines::rememberLaserPost(model_.settings(), profileID);
}

// Moves the machine windows to the machines the job names. A side that is connected keeps its
// selection: with router A connected and the job choosing B, A stays selected.
void Exports::selectJobMachinesInControls() {
    const auto& controllers = model_.machines().controllers();
    // The callback may be unset; default states stand in for it then.
    const Machines::ControllerStates connected = controllers ? controllers() : Machines::ControllerStates{};
    const auto choice = JobOutputMachines::routerChoice(exportContext());
    auto& r = model_.machines().routers();
    // Needs a machine the job really chose: one returned with `chosen` unset leaves the selection
    // alone. The id comparison avoids selecting the same machine again.
    if (choice.chosen && choice.machine && r.selectedID() != choice.machine->id && !connected.cncConnected)
        r.setSelectedID(choice.machine->id);
    const auto& laser = model_.document().project().job.laser;
    auto& l = model_.machines().lasers();
    // Applies to a laser given by profile; other kinds have no entry to select here.
    if (laser && laser->kind == JobLaser::Kind::profile && !connected.laserConnected &&
        l.selectedID() != laser->profileID) {
        const auto& list = l.machines();
        // A job may name a profile that is not in this library. The selection then stays as it was
        // and does not point at nothing.
        if (std::any_of(list.begin(), list.end(), [&](const LaserMachine& m) { return m.id == laser->profileID; }))
            l.setSelectedID(laser->profileID);
    }
}

} // namespace quarn
