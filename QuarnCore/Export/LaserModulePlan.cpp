/*
 * Fits the work of a laser module mounted on the router into the export plan, the run sheet and
 * the cut simulation. apply handles both sides of the split: for the job's router post it attaches
 * laser files to router files or adds a park move, and for the module's laser post it drops the
 * files that were attached. Both sides use the same tile and board test, so they have to change
 * together. runSheetLines and cutPrograms then read the laserPart and toolChange that apply left
 * on a file.
 */
#include "QuarnCore/Export/LaserModulePlan.h"

#include <algorithm>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Post/LaserModuleOutput.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"

namespace quarn::LaserModulePlan {

namespace {

// The same tile and board, and not the spoilboard file.
bool sharesTileAndBoard(const ExportFile& router, const ExportFile& laser) {
    // Two files without a tile match, since empty optionals compare equal. The arguments are not
    // interchangeable: tile 0 is ruled out on the router file.
    return router.tile == laser.tile && router.board == laser.board && router.tile != std::optional<std::int64_t>(0);
}

} // namespace

bool writesJobCNC(const ExportContext& c, const PostProcessor& post) {
    if (post.machine() == MachineKind::laser) return false;
    if (const auto job = JobOutputMachines::jobRouterPost(c); job && *job == post) return true;
    const auto router = JobOutputMachines::routerChoice(c).machine;
    // Without a chosen router there is no run post to compare with, and the answer is no.
    return router && JobOutputMachines::routerRunPost(c, *router) == post;
}

std::vector<ExportFile> apply(const ExportContext& c, std::vector<ExportFile> plan, const PostProcessor& post,
                              std::optional<double> travelZ) {
    const auto m = JobOutputMachines::jobLaserModule(c);
    // Without a module, laser output or a file to attach to, the plan goes back unchanged.
    if (!m || !CutGroups::hasOutput(c, MachineKind::laser) || plan.empty()) return plan;
    const double z = travelZ ? *travelZ : m->router.travelZ;

    if (writesJobCNC(c, post)) {
        if (post.dialect == PostProcessor::Dialect::custom) return plan;
        const auto lp = JobOutputMachines::moduleLaserPost(c, post);
        if (!lp) return plan;
        if (!JobOutputMachines::moduleCombines(c)) {
            ExportFile& last = plan.back();
            // A tool change already on the last file is kept, and no park move is added then.
            if (!last.toolChange)
                last.toolChange = LaserModuleOutput::park(c.park.position(last.job, z));
            return plan;
        }
        const auto laserPlan = ExportPlan::basic(c, *lp);
        std::size_t combined = 0;
        for (const ExportFile& l : laserPlan) {
            // Searches from the back, so the laser work follows the last router file for that tile
            // and board, after the earlier ones have been cut.
            const auto r = std::find_if(plan.rbegin(), plan.rend(),
                                        [&](const ExportFile& f) { return sharesTileAndBoard(f, l); });
            // A laser file with no partner is left out of this plan. It stays uncounted, which
            // keeps the suffixes below, and the laser side still writes it as a file of its own.
            if (r == plan.rend()) continue;
            const Vec3 park = c.park.position(r->job, z);
            r->toolChange = LaserModuleOutput::park(park);
            // The part holds copies of the laser file's job and items, because laserPlan ends with
            // this call.
            r->laserPart = ModuleLaserPart{*lp, l.job, l.items, m->module, park};
            r->title += " \u00B7 then the laser module";
            r->notes.emplace_back(LaserModuleOutput::combinedNote);
            ++combined;
        }
        // When every laser file found a place, no separate laser files remain to tell apart, so
        // the seven characters of the prefix go: "-router-a" becomes "-a".
        if (combined == laserPlan.size())
            for (ExportFile& f : plan)
                if (f.suffix.rfind("-router", 0) == 0) f.suffix.erase(0, 7);
        return plan;
    }

    if (post.machine() != MachineKind::laser) return plan;
    // The module's laser post carries the id of the router it is fitted on. A post for a different
    // laser leaves the plan as it was.
    if (!post.laser || post.laser->id != m->router.id) return plan;
    if (JobOutputMachines::moduleCombines(c) && CutGroups::hasOutput(c, MachineKind::router))
        if (const auto routerPost = JobOutputMachines::jobRouterPost(c)) {
            const auto routerPlan = ExportPlan::basic(c, *routerPost);
            // Removes what the router side has attached. The router plan is built afresh here
            // because this call was given only the laser plan.
            std::erase_if(plan, [&](const ExportFile& l) {
                return std::any_of(routerPlan.begin(), routerPlan.end(),
                                   [&](const ExportFile& r) { return sharesTileAndBoard(r, l); });
            });
        }
    for (ExportFile& f : plan) {
        std::erase(f.notes, std::string(RunSheetStep::switchToLaser));
        std::vector<std::string> front;
        if (m->module.codes == LaserModule::Codes::nextWave) front.push_back(LaserModuleOutput::nextWaveNote(f.job));
        else
            front = {LaserModuleOutput::laserOnlyNote,
                     LaserModuleOutput::focusNote(m->module, c.project.job.units)};
        // Inserted as a block, so the notes keep their order and stand before the file's remaining
        // ones.
        f.notes.insert(f.notes.begin(), front.begin(), front.end());
    }
    return plan;
}

std::optional<std::vector<std::string>> runSheetLines(const ExportContext& c, const ExportFile& file,
                                                      MachineKind machine) {
    const auto m = JobOutputMachines::jobLaserModule(c);
    if (!m) return std::nullopt;
    const Units units = c.project.job.units;
    if (machine == MachineKind::laser) {
        if (m->module.codes == LaserModule::Codes::nextWave)
            return std::vector<std::string>{LaserModuleOutput::nextWaveNote(file.job)};
        return LaserModuleOutput::laserOnlyRunSheetLines(m->module, units);
    }
    // Has to come before the toolChange test: a combined file also has a park move, and would
    // otherwise get just the park line.
    if (file.laserPart) return LaserModuleOutput::combinedRunSheetLines(file.laserPart->module, file.laserPart->park, units);
    if (file.toolChange && file.toolChange->laserModule)
        return std::vector<std::string>{LaserModuleOutput::parkRunSheetLine(file.toolChange->position, units)};
    return std::nullopt;
}

std::optional<Card> card(const ExportContext& c, const ToolpathSpec& spec) {
    const auto m = JobOutputMachines::jobLaserModule(c);
    if (!m) return std::nullopt;
    // Gives a card only when the module cannot do what the toolpath asks for; the result is none
    // for a supported one.
    const auto w = LaserModuleOutput::unsupported(spec, m->module);
    if (!w) return std::nullopt;
    return Card{w->headline, w->message};
}

std::optional<std::vector<CutProgram>> cutPrograms(const ExportFile& file, const PostProcessor& post,
                                                   double rapidRate) {
    if (!file.laserPart || file.items.empty() || file.laserPart->items.empty()) return std::nullopt;
    const auto marked = ExportFile::renderMarked(file, post);
    if (!marked.laserStart) return std::nullopt;
    const std::size_t start = std::size_t(*marked.laserStart);
    // Split at the laser part's first line; the two texts together are the file's.
    std::size_t at = 0;
    // Steps over one line end per router line. With start 2, "A\r\nB\r\nC" moves at to 3 and then
    // 6, leaving "C" for the laser. If the text has too few lines, all of it goes to the router
    // program.
    for (std::size_t line = 0; line < start && at != std::string::npos; ++line) {
        at = marked.text.find("\r\n", at);
        if (at != std::string::npos) at += 2;
    }
    if (at == std::string::npos) at = marked.text.size();
    std::string laserText = marked.text.substr(at);
    const Vec3 offset = CutProgram::boardOffset(file.job, file.tileCorner);
    const std::size_t n = file.items.size();

    CutProgram router;
    router.title = file.title;
    router.text = marked.text.substr(0, at);
    router.tool = file.items.front().result.tool;
    for (const auto& it : file.items) router.toolpathNames.push_back(it.spec.name);
    // The marked lines list the router toolpaths first, then the laser's. The min guards against a
    // list shorter than the number of items.
    router.toolpathLines.assign(marked.toolpathLines.begin(),
                                marked.toolpathLines.begin() + std::ptrdiff_t(std::min(n, marked.toolpathLines.size())));
    router.offset = offset;
    router.rapidRate = rapidRate;
    router.dwellMilliseconds = post.dwellsInMilliseconds();
    router.units = post.units;
    router.laserMode = true;

    CutProgram laser;
    laser.title = file.title;
    laser.text = std::move(laserText);
    laser.tool = file.laserPart->items.front().result.tool;
    for (const auto& it : file.laserPart->items) laser.toolpathNames.push_back(it.spec.name);
    for (std::size_t i = n; i < marked.toolpathLines.size(); ++i)
        laser.toolpathLines.push_back(marked.toolpathLines[i] - *marked.laserStart);
    laser.offset = offset;
    laser.rapidRate = rapidRate;
    laser.maxPower = double(file.laserPart->module.maxPower);
    laser.dwellMilliseconds = false;
    laser.units = post.units;
    laser.laserMode = post.laserMode();
    return std::vector<CutProgram>{std::move(router), std::move(laser)};
}

} // namespace quarn::LaserModulePlan
