// Tiling previews, simulation programs and machine runs of the open project.
#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/CutProgramRender.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/MachineRuns.h"
#include "QuarnCore/Layers/ToolpathLayers.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Preview/PreviewContent.h"
#include "QuarnCore/Tiling/Registration.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

// Gives an empty layout when registration is off or the job splits into more than `maxTiles`
// tiles. The count is checked before `Tiling::tiles` builds its list, so an oversized split never
// gets that far.
Registration::Layout Exports::registrationLayout() const {
    const JobSetup& job = model_.document().project().job;
    if (!job.tiling.registration || Tiling::count(job, job.tiling) > Tiling::maxTiles) return {};
    return Registration::layout(job, job.tiling, Tiling::tiles(job, job.tiling));
}

// Looks at the open project's job when none is passed. No value means no router was found for that
// job; `tilingSwitchedOn` then leaves the width and height it was given.
std::optional<std::pair<double, double>> Exports::machineTileSize(double margin,
                                                                   const std::optional<JobSetup>& job) const {
    const auto& lib = model_.machines().routers();
    const auto router = JobMachines::router(job ? *job : model_.document().project().job, lib.machines(), lib.selected()).machine;
    if (!router) return std::nullopt;
    const auto size = Tiling::machineTileSize(*router, margin);
    return std::pair{size.width, size.height};
}

// The tile size is worked out with the margin already in `settings`, and registration settings
// that are already present are kept rather than reset.
TilingSettings Exports::tilingSwitchedOn(TilingSettings settings, const std::optional<JobSetup>& job) const {
    const JobSetup& j = job ? *job : model_.document().project().job;
    if (const auto size = machineTileSize(settings.tileMargin, j)) {
        settings.tileWidth = size->first;
        settings.tileHeight = size->second;
    }
    const ExportContext c = exportContext();
    // A job with no output at all still counts as a router job, because the second test is then
    // true. With laser output alone both tests fail and no registration is added. `noRouter` rules
    // it out in either case.
    const bool router = !j.noRouter && (CutGroups::hasOutput(c, MachineKind::router) ||
                                        !CutGroups::hasOutput(c, MachineKind::laser));
    if (router && !settings.registration) settings.registration = RegistrationSettings{};
    return settings;
}

std::vector<ToolpathResult> Exports::previewResults(std::int64_t tile) const { return previewResultsLater(tile)(); }

// Reads the model now and returns a function that holds its own values instead of `this`, so
// calling it later does not go back to the model.
std::function<std::vector<ToolpathResult>()> Exports::previewResultsLater(std::int64_t tile) const {
    // Copies of results share their moves.
    std::vector<ToolpathResult> visible = PreviewContent::visibleResults(model_.document().project(), model_.generation().results());
    const JobSetup& job = model_.document().project().job;
    const std::int64_t count = Tiling::count(job, job.tiling);
    // Tiles are numbered from 1, so tile 3 is `tiles[2]`. Tile 0, a number past the last one, an
    // untiled job and a job with too many tiles get the whole job's results.
    if (tile < 1 || tile > count || count < 2 || count > Tiling::maxTiles) return [visible] { return visible; };
    const auto tiles = Tiling::tiles(job, job.tiling);
    const Tile t = tiles[std::size_t(tile - 1)];
    // The tile's registration holes come first, where they lie on the board.
    std::optional<ToolpathResult> holes;
    const ExportContext c = exportContext();
    // Either step may give nothing, and `holes` then stays empty. The result is shifted by the
    // tile's minimum corner: a tile starting at (600, 0) has its holes moved by 600 in x.
    if (const auto reg = ExportPlan::registrationPlan(c, job, tiles))
        if (auto made = Registration::toolpath(tile, reg->layout, job, t.rect, reg->settings, reg->tool))
            holes = PreviewContent::translated(std::move(made->result), Vec2(t.rect.minX, t.rect.minY));
    return [visible = std::move(visible), t, safeZ = job.safeZ, holes = std::move(holes)] {
        std::vector<ToolpathResult> out = PreviewContent::tileResults(visible, t, safeZ);
        // Inserts a copy, so the returned function gives the same list when it is called again.
        if (holes) out.insert(out.begin(), *holes);
        return out;
    };
}

std::vector<CutProgramRender> Exports::jobSimulateProgramRenders(bool wholeJob, MachineKind play,
                                                                  std::int64_t tile) const {
    return SimulatePrograms::jobRenders(exportContext(), wholeJob, play, tile);
}

std::optional<std::string> Exports::simulateMissingMachineMessage() const {
    return SimulatePrograms::missingMachineMessage(exportContext());
}

std::string Exports::simulateMachinesTitle(bool wholeJob, MachineKind play) const {
    return SimulatePrograms::machinesTitle(exportContext(), wholeJob, play);
}

bool Exports::canSimulateBothMachines() const { return SimulatePrograms::canSimulateBothMachines(exportContext()); }

std::vector<MachineRuns::Run> Exports::routerRuns(const RouterMachine& router, bool render) const {
    return MachineRuns::routerRuns(exportContext(), jobTimes(), router, render);
}

std::optional<MachineRuns::StepProgram> Exports::routerRunProgram(const RouterMachine& router,
                                                                   const std::string& stepID) const {
    return MachineRuns::routerRunProgram(exportContext(), router, stepID);
}

std::optional<MachineRuns::LaserProgram> Exports::laserProgram(const LaserMachine& laser,
                                                                const LaserPlacement& placement,
                                                                std::optional<Vec2> head, bool render) const {
    return MachineRuns::laserProgram(exportContext(), jobTimes(), laser, placement, head, render);
}

std::vector<std::string> Exports::laserStepIDs(const LaserMachine& laser) const {
    return MachineRuns::laserStepIDs(exportContext(), laser);
}

// Gives 0 for a toolpath without a result. Otherwise the time is kept in the export state and
// worked out again only when its key no longer matches.
double Exports::estimatedSeconds(const Uuid& toolpathID) const {
    const auto r = model_.generation().results().find(toolpathID);
    if (r == model_.generation().results().end()) return 0;
    double rate = 5080;
    if (r->second.tool.isLaser()) {
        const auto& l = model_.machines().lasers();
        // The router is resolved first because the choice of laser takes it as an input.
        const auto laser =
            JobMachines::laser(model_.document().project().job, l.machines(), l.selected(),
                               JobMachines::router(model_.document().project().job, model_.machines().routers().machines(),
                                                   model_.machines().routers().selected())
                                   .machine)
                .machine;
        rate = laser ? laser->rapidRate : 6000;
    }
    ExportState& s = model_.exports().exportState();
    // Holds the three things the estimate depends on: the result's revision, the rapid rate and
    // the safe height. Choosing a laser with another rapid rate therefore misses the stored entry,
    // which is then overwritten, so a toolpath has one entry at most.
    const ExportState::QuickKey key{model_.generation().resultRevision(toolpathID), rate, model_.document().project().job.safeZ};
    if (const auto m = s.quickEstimates.find(toolpathID); m != s.quickEstimates.end() && m->second.first == key)
        return m->second.second;
    const double seconds = r->second.estimatedSeconds(model_.document().project().job.safeZ, rate);
    s.quickEstimates[toolpathID] = {key, seconds};
    return seconds;
}

} // namespace quarn
