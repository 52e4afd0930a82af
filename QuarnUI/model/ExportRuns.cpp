// Tiling previews, simulation programs and machine runs of the open project.
#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/CutProgramRender.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/MachineRuns.h"
#include "QuarnCore/Layers/ToolpathLayers.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Preview/PreviewContent.h"
#include "QuarnCore/Tiling/Registration.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

Registration::Layout AppModel::registrationLayout() const {
    const JobSetup& job = document().project().job;
    if (!job.tiling.registration || Tiling::count(job, job.tiling) > Tiling::maxTiles) return {};
    return Registration::layout(job, job.tiling, Tiling::tiles(job, job.tiling));
}

std::optional<std::pair<double, double>> AppModel::machineTileSize(double margin,
                                                                   const std::optional<JobSetup>& job) const {
    const auto& lib = machines().routers();
    const auto router = JobMachines::router(job ? *job : document().project().job, lib.machines(), lib.selected()).machine;
    if (!router) return std::nullopt;
    const auto size = Tiling::machineTileSize(*router, margin);
    return std::pair{size.width, size.height};
}

TilingSettings AppModel::tilingSwitchedOn(TilingSettings settings, const std::optional<JobSetup>& job) const {
    const JobSetup& j = job ? *job : document().project().job;
    if (const auto size = machineTileSize(settings.tileMargin, j)) {
        settings.tileWidth = size->first;
        settings.tileHeight = size->second;
    }
    const ExportContext c = exportContext();
    const bool router = !j.noRouter && (CutGroups::hasOutput(c, MachineKind::router) ||
                                        !CutGroups::hasOutput(c, MachineKind::laser));
    if (router && !settings.registration) settings.registration = RegistrationSettings{};
    return settings;
}

std::vector<ToolpathResult> AppModel::previewResults(std::int64_t tile) const {
    std::vector<ToolpathResult> visible = PreviewContent::visibleResults(document().project(), results_);
    const JobSetup& job = document().project().job;
    const std::int64_t count = Tiling::count(job, job.tiling);
    if (tile < 1 || tile > count || count < 2 || count > Tiling::maxTiles) return visible;
    const auto tiles = Tiling::tiles(job, job.tiling);
    const Tile& t = tiles[std::size_t(tile - 1)];
    std::vector<ToolpathResult> out = PreviewContent::tileResults(visible, t, job.safeZ);
    // The tile's registration holes come first, where they lie on the board.
    const ExportContext c = exportContext();
    if (const auto reg = ExportPlan::registrationPlan(c, job, tiles))
        if (auto holes = Registration::toolpath(tile, reg->layout, job, t.rect, reg->settings, reg->tool))
            out.insert(out.begin(), PreviewContent::translated(std::move(holes->result), Vec2(t.rect.minX, t.rect.minY)));
    return out;
}

std::vector<CutProgramRender> AppModel::jobSimulateProgramRenders(bool wholeJob, MachineKind play,
                                                                  std::int64_t tile) const {
    return SimulatePrograms::jobRenders(exportContext(), wholeJob, play, tile);
}

std::optional<std::string> AppModel::simulateMissingMachineMessage() const {
    return SimulatePrograms::missingMachineMessage(exportContext());
}

std::string AppModel::simulateMachinesTitle(bool wholeJob, MachineKind play) const {
    return SimulatePrograms::machinesTitle(exportContext(), wholeJob, play);
}

bool AppModel::canSimulateBothMachines() const { return SimulatePrograms::canSimulateBothMachines(exportContext()); }

std::vector<MachineRuns::Run> AppModel::routerRuns(const RouterMachine& router, bool render) const {
    return MachineRuns::routerRuns(exportContext(), jobTimes(), router, render);
}

std::optional<MachineRuns::StepProgram> AppModel::routerRunProgram(const RouterMachine& router,
                                                                   const std::string& stepID) const {
    return MachineRuns::routerRunProgram(exportContext(), router, stepID);
}

std::optional<MachineRuns::LaserProgram> AppModel::laserProgram(const LaserMachine& laser,
                                                                const LaserPlacement& placement,
                                                                std::optional<Vec2> head, bool render) const {
    return MachineRuns::laserProgram(exportContext(), jobTimes(), laser, placement, head, render);
}

std::vector<std::string> AppModel::laserStepIDs(const LaserMachine& laser) const {
    return MachineRuns::laserStepIDs(exportContext(), laser);
}

double AppModel::estimatedSeconds(const Uuid& toolpathID) const {
    const auto r = results_.find(toolpathID);
    if (r == results_.end()) return 0;
    double rate = 5080;
    if (r->second.tool.isLaser()) {
        const auto& l = machines().lasers();
        const auto laser =
            JobMachines::laser(document().project().job, l.machines(), l.selected(),
                               JobMachines::router(document().project().job, machines().routers().machines(),
                                                   machines().routers().selected())
                                   .machine)
                .machine;
        rate = laser ? laser->rapidRate : 6000;
    }
    ExportState& s = exportState();
    const ExportState::QuickKey key{resultRevision(toolpathID), rate, document().project().job.safeZ};
    if (const auto m = s.quickEstimates.find(toolpathID); m != s.quickEstimates.end() && m->second.first == key)
        return m->second.second;
    const double seconds = r->second.estimatedSeconds(document().project().job.safeZ, rate);
    s.quickEstimates[toolpathID] = {key, seconds};
    return seconds;
}

} // namespace quarn
