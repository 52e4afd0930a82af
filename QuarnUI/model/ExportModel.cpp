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
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

namespace {

constexpr const char* toolChangeKey = "export.toolChange";
constexpr int utilityNice = 5;

// Lowers the calling pool thread's priority once.
void lowerThreadPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), utilityNice);
}

} // namespace

AppModel::ExportState& AppModel::exportState() const {
    if (export_) return *export_;
    auto state = std::make_shared<ExportState>();
    state->pool.setMaxThreadCount(1);
    TaskQueue* main = &clock_;
    QThreadPool* pool = &state->pool;
    state->times = std::make_unique<JobTimeCache>(
        [pool](JobTimeCache::Task task) {
            pool->start([task = std::move(task)] {
                lowerThreadPriority();
                task();
            });
        },
        [main](JobTimeCache::Task task) { main->post(std::move(task)); });
    auto* self = const_cast<AppModel*>(this);
    state->times->onChange = [self] {
        self->export_->stepsFor.reset();
        self->notify(Topic::Results);
    };
    export_ = std::move(state);
    return *export_;
}

ToolChangeSettings AppModel::loadToolChangeSettings(const SettingsStore& settings) {
    const auto text = settings.string(toolChangeKey);
    if (!text) return {};
    try {
        return ToolChangeSettings::fromJson(quarn::json::parse(*text));
    } catch (const std::exception&) {
        return {};
    }
}

const ToolChangeSettings& AppModel::toolChangeSettings() const {
    ExportState& s = exportState();
    if (!s.park) s.park = loadToolChangeSettings(settings_);
    return *s.park;
}

void AppModel::setToolChangeSettings(const ToolChangeSettings& settings) {
    exportState().park = settings;
    try {
        settings_.setValue(toolChangeKey, settings.toJson().dump());
    } catch (const std::exception&) {
        settings_.remove(toolChangeKey);
    }
    notify(Topic::View);
}

JobTimeCache& AppModel::jobTimes() const { return *exportState().times; }

ExportContext AppModel::exportContext() const {
    const auto& r = machines().routers();
    const auto& l = machines().lasers();
    ExportContext c{document().project(),
                    results_,
                    plugins_->toolpaths(),
                    settings_,
                    r.machines(),
                    r.selected(),
                    l.machines(),
                    l.selected(),
                    toolChangeSettings(),
                    stores().toolLibrary().tools(),
                    PostProcessorRegistry::shared().all()};
    c.computing = computing_;
    for (const auto& [id, error] : errors_) c.failed.insert(id);
    return c;
}

std::shared_ptr<const ExportSnapshot> AppModel::exportSnapshot() const {
    return std::make_shared<const ExportSnapshot>(exportContext());
}

std::optional<LaserModulePlan::Card> AppModel::laserModuleCard(const ToolpathSpec& spec) const {
    return LaserModulePlan::card(exportContext(), spec);
}

std::vector<ExportFile> AppModel::basicExportPlan(const PostProcessor& post, std::optional<double> travelZ) const {
    return ExportPlan::basic(exportContext(), post, travelZ);
}

std::vector<ExportFile> AppModel::applyingLaserModule(std::vector<ExportFile> plan, const PostProcessor& post,
                                                      std::optional<double> travelZ) const {
    return LaserModulePlan::apply(exportContext(), std::move(plan), post, travelZ);
}

std::optional<PostProcessor> AppModel::jobRouterPost() const {
    return JobOutputMachines::jobRouterPost(exportContext());
}

std::optional<PostProcessor> AppModel::jobLaserPost() const { return JobOutputMachines::jobLaserPost(exportContext()); }

void AppModel::applyNewJobMachines(JobSetup& job) const {
    JobOutputMachines::applyNewJobMachines(exportContext(), job);
}

void AppModel::rememberJobMachines(const JobSetup& job) { JobOutputMachines::rememberJobMachines(settings_, job); }

void AppModel::rememberLaserPost(const std::optional<std::string>& profileID) {
    JobOutputMachines::rememberLaserPost(settings_, profileID);
}

void AppModel::selectJobMachinesInControls() {
    const auto& controllers = machines_->controllers();
    const Machines::ControllerStates connected = controllers ? controllers() : Machines::ControllerStates{};
    const auto choice = JobOutputMachines::routerChoice(exportContext());
    auto& r = machines().routers();
    if (choice.chosen && choice.machine && r.selectedID() != choice.machine->id && !connected.cncConnected)
        r.setSelectedID(choice.machine->id);
    const auto& laser = document().project().job.laser;
    auto& l = machines().lasers();
    if (laser && laser->kind == JobLaser::Kind::profile && !connected.laserConnected &&
        l.selectedID() != laser->profileID) {
        const auto& list = l.machines();
        if (std::any_of(list.begin(), list.end(), [&](const LaserMachine& m) { return m.id == laser->profileID; }))
            l.setSelectedID(laser->profileID);
    }
}

} // namespace quarn
