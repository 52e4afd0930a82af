/*
 * Turns the job into programs that can be streamed to a connected machine: runs for a router, with
 * the laser module's work after them, and one placed program for a laser. Each entry point checks
 * readiness first and gives an empty result when the job cannot run. The listing functions fill
 * lines only when render is set, so titles and times can be had without rendering text for them.
 * Steps are matched across functions by stepID, and times come from the shared cache under a slot
 * name for each kind of list.
 */
#include "QuarnCore/Export/MachineRuns.h"

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Export/RunSheetSteps.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Project/Project.h"

namespace quarn::MachineRuns {

namespace {

std::vector<int> intLines(const std::vector<std::int64_t>& lines) {
    return std::vector<int>(lines.begin(), lines.end());
}

std::vector<std::string> renderedLines(const ExportFile& f, const PostProcessor& post) {
    return Grbl::program(ExportFile::renderMarked(f, post).text);
}

// Compares ids, so the module's work is offered just on the router it is fitted to.
bool moduleRouterIs(const ExportContext& c, const RouterMachine& router) {
    const auto m = JobOutputMachines::jobLaserModule(c);
    return m && m->router.id == router.id;
}

} // namespace

StreamProgram streamProgram(const ExportFile& file, const PostProcessor& post) {
    const auto r = ExportFile::renderMarked(file, post);
    std::vector<std::string> names;
    // Names are paired with the marked lines by position, so the router toolpaths must come before
    // those of the laser part.
    for (const auto& it : file.items) names.push_back(it.spec.name);
    if (file.laserPart)
        for (const auto& it : file.laserPart->items) names.push_back(it.spec.name);
    return StreamProgram(r.text, intLines(r.toolpathLines), names,
                         r.laserStart ? std::optional<int>(int(*r.laserStart)) : std::nullopt);
}

std::vector<Run> moduleLaserRuns(const ExportContext& c, JobTimeCache& times, const RouterMachine& router,
                                 bool render, const std::optional<MotionLimits>& limits) {
    if (!moduleRouterIs(c, router)) return {};
    const auto lp = JobOutputMachines::moduleLaserPost(c, JobOutputMachines::jobRouterPost(c));
    if (!lp || !c.readiness(MachineKind::laser).canRun()) return {};
    // Applied after the cache lookup, so the cache holds unscaled seconds and a changed factor
    // needs no new timing.
    const double factor = RunSheetSteps::timeFactor(c, router.id);
    std::vector<Run> out;
    for (const ExportFile& f : RunSheetSteps::outputPlan(c, *lp)) {
        Run r;
        r.title = "Laser module \u00B7 ";
        for (std::size_t i = 0; i < f.items.size(); ++i) r.title += (i ? ", " : "") + f.items[i].spec.name;
        if (render) r.lines = renderedLines(f, *lp);
        r.toolpaths = std::int64_t(f.items.size());
        // The caller name keeps these estimates in slots apart from the router runs, so equal step
        // ids in the two lists do not stop each other's work.
        r.seconds = JobTimes::gcodeSeconds(times, f, *lp, router.rapidRate, limits, "module runs") * factor;
        r.tool = f.firstTool();
        r.stepID = f.stepID;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Run> routerRuns(const ExportContext& c, JobTimeCache& times, const RouterMachine& router, bool render,
                            const std::optional<MotionLimits>& limits) {
    const auto ready = c.readiness(MachineKind::router);
    // Router toolpaths still on the way hold the runs back; with none, the module's laser work runs.
    if (!ready.canRun())
        return ready.ticked() > 0 ? std::vector<Run>{} : moduleLaserRuns(c, times, router, render, limits);
    const PostProcessor post = JobOutputMachines::routerRunPost(c, router);
    const double factor = RunSheetSteps::timeFactor(c, router.id);
    std::vector<Run> out;
    for (const ExportFile& f : RunSheetSteps::outputPlan(c, post, router.travelZ)) {
        Run r;
        r.title = f.title;
        if (render) r.lines = renderedLines(f, post);
        // A combined file counts both parts: three router toolpaths and two laser ones give 5.
        r.toolpaths = std::int64_t(f.items.size() + (f.laserPart ? f.laserPart->items.size() : 0));
        r.seconds = JobTimes::gcodeSeconds(times, f, post, router.rapidRate, limits, "router runs") * factor;
        r.tool = f.firstTool();
        // With the Z origin on the machine bed the run's floor stays unset.
        if (f.job.zOrigin != ZOrigin::machineBed) r.floor = f.clearedFloor;
        r.stepID = f.stepID;
        out.push_back(std::move(r));
    }
    // Appended last, so the separate laser runs are listed after all the cutting.
    auto module = moduleLaserRuns(c, times, router, render, limits);
    out.insert(out.end(), std::make_move_iterator(module.begin()), std::make_move_iterator(module.end()));
    return out;
}

std::optional<StepProgram> routerRunProgram(const ExportContext& c, const RouterMachine& router,
                                            const std::string& stepID) {
    const auto ready = c.readiness(MachineKind::router);
    // Stricter than the canRun test in routerRuns: router toolpaths that are not up to date also
    // hold back a laser module step.
    if (!ready.isUpToDate()) return std::nullopt;
    if (!ready.ready.empty()) {
        const PostProcessor post = JobOutputMachines::routerRunPost(c, router);
        // Text is rendered only for the step that matches. When none does, the search goes on in
        // the module's laser plan.
        for (const ExportFile& f : RunSheetSteps::outputPlan(c, post, router.travelZ))
            if (f.stepID == stepID)
                return StepProgram{streamProgram(f, post), f.job.safeZ + f.job.zOffset(), f.firstTool().plungeRate};
    }
    if (!moduleRouterIs(c, router)) return std::nullopt;
    const auto lp = JobOutputMachines::moduleLaserPost(c, JobOutputMachines::jobRouterPost(c));
    if (!lp) return std::nullopt;
    const auto laser = c.readiness(MachineKind::laser);
    if (!laser.canRun()) return std::nullopt;
    for (const ExportFile& f : RunSheetSteps::outputPlan(c, *lp))
        if (f.stepID == stepID) {
            StreamProgram p = streamProgram(f, *lp);
            p.laserStart = 0; // the whole program burns
            // The height and plunge rate that a router step carries stay empty for a burn.
            return StepProgram{std::move(p), std::nullopt, std::nullopt};
        }
    return std::nullopt;
}

// Used for both the program and its step ids, so the two group the toolpaths by the same post.
PostProcessor streamingPost(const ExportContext& c, const LaserMachine& laser) {
    return PostProcessor::streamedLaser(laser).withArcs(ExportSettings::writesArcs(c.settings));
}

std::optional<LaserProgram> laserProgram(const ExportContext& c, JobTimeCache& times, const LaserMachine& laser,
                                         const LaserPlacement& placement, std::optional<Vec2> head, bool render,
                                         const std::optional<MotionLimits>& limits) {
    if (!c.readiness(MachineKind::laser).canRun()) return std::nullopt;
    const PostProcessor post = streamingPost(c, laser);
    const auto groups = CutGroups::exportGroups(c, post);
    if (groups.empty() || groups.front().items.empty()) return std::nullopt;
    // Only the first export group is streamed; laserStepIDs makes the same choice and has to stay
    // in step with it.
    const auto& items = groups.front().items;
    const JobSetup& job = c.project.job;
    const Vec2 o = job.originOffset();

    LaserProgram out;
    // From the figures each result keeps: a picture's moves are not decoded again for them.
    const auto offset = [&](Rect2 r) {
        // Takes job coordinates to program coordinates by subtracting the origin offset: with o.x
        // at 5, a burn from 10 to 50 becomes 5 to 45. An empty rectangle stays empty instead of
        // being shifted.
        return r.isEmpty() ? Rect2::empty : Rect2(r.minX - o.x, r.minY - o.y, r.maxX - o.x, r.maxY - o.y);
    };
    for (const PostToolpath& it : items) {
        const MoveFigures f = it.result.moves.figures();
        // A toolpath without moves has no low or high point to add. The extent covers all moves,
        // the bounds only the burns.
        if (f.moves == 0) continue;
        out.extent = out.extent.unionWith(offset(Rect2(f.low.x, f.low.y, f.high.x, f.high.y)));
        out.bounds = out.bounds.unionWith(offset(f.burns));
    }
    Vec2 shift;
    using From = LaserPlacement::StartFrom;
    // The anchor is a point of the burned bounds, not of the travel extent. With the anchor at
    // (20, 10), starting from the user origin shifts by (-20, -10), and a head at (100, 50) shifts
    // by (80, 40). Any other start leaves the shift at zero.
    if (placement.startFrom == From::userOrigin) {
        shift = Vec2() - LaserPlacement::point(placement.anchor, out.bounds);
    } else if (placement.startFrom == From::currentPosition) {
        if (head) shift = *head - LaserPlacement::point(placement.anchor, out.bounds);
        else out.needsHead = true;
    }
    const auto moved = [&](Rect2 r) {
        return r.isEmpty() ? r : Rect2(r.minX + shift.x, r.minY + shift.y, r.maxX + shift.x, r.maxY + shift.y);
    };
    out.bounds = moved(out.bounds);
    out.extent = moved(out.extent);
    out.toolpaths = std::int64_t(items.size());
    // Timed from the unshifted items, so moving the head or the anchor keeps the same cache key
    // and starts no new estimate.
    out.seconds = JobTimes::gcodeSeconds(times, job, items, post, std::nullopt, std::nullopt, laser.rapidRate,
                                         nullptr, limits, "laser program") *
                  RunSheetSteps::timeFactor(c, laser.id);
    if (render) {
        // Works on a copy, since translate changes the moves and the names below are still read
        // from items.
        std::vector<PostToolpath> shifted = items;
        if (shift != Vec2())
            for (PostToolpath& it : shifted)
                it.result.moves.translate(shift);
        PostProcessor renderPost = post;
        // Set on a copy of the post, and only when the program starts from a known head position.
        if (placement.startFrom == From::currentPosition && head) renderPost.laserEnd = *head;
        const auto r = renderPost.renderMarked(job, shifted, std::nullopt, std::nullopt, 1);
        std::vector<std::string> names;
        for (const auto& it : items) names.push_back(it.spec.name);
        StreamProgram p(r.text, intLines(r.toolpathLines), names, std::nullopt);
        out.lines = std::move(p.lines);
        out.toolpathStarts = std::move(p.toolpaths);
    }
    return out;
}

std::vector<std::string> laserStepIDs(const ExportContext& c, const LaserMachine& laser) {
    const PostProcessor post = streamingPost(c, laser);
    const auto groups = CutGroups::exportGroups(c, post);
    if (groups.empty()) return {};
    std::set<Uuid> ids;
    // Collects the toolpaths that laserProgram would stream, to find the run sheet steps they
    // belong to.
    for (const auto& it : groups.front().items) ids.insert(it.spec.id);
    std::vector<std::string> out;
    // A step counts as soon as one of its toolpaths is in the program, and the ids come out in
    // plan order.
    for (const ExportFile& f : RunSheetSteps::outputPlan(c, post))
        if (std::any_of(f.items.begin(), f.items.end(), [&](const PostToolpath& p) { return ids.count(p.spec.id); }))
            out.push_back(f.stepID);
    return out;
}

} // namespace quarn::MachineRuns
