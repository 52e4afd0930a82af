/*
 * Turns a job's export plans into the steps of its run sheet, and later sums up their progress in
 * one line. `all` picks a post for the router and then for the laser, has outputPlan lay out the
 * files of each and hands them to forPlan, which gives every file a title, the operator's lines
 * and a time. Those lines come from routerLines or laserLines, by machine kind. wholeJobLine takes
 * the finished steps and matches their IDs with the ones the controllers report. Nothing is kept
 * here between calls; file times go through the cache the caller passes in.
 */
#include "QuarnCore/Export/RunSheetSteps.h"

#include <algorithm>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Export/LaserModulePlan.h"
#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::RunSheetSteps {

namespace {

bool hasNote(const ExportFile& f, std::string_view note) {
    return std::find(f.notes.begin(), f.notes.end(), note) != f.notes.end();
}

// Notes that routerLines and laserLines print themselves or replace with fuller wording. forPlan
// leaves them out when it copies a tile's notes, or the operator would read them twice. A note
// that gets its own line there belongs in this list too.
bool isFixedNote(const std::string& n) {
    return n == Tiling::seamTestNote || n == ExportNotes::burnOnModelTop || n == ExportNotes::burnOnModelBed ||
           n == RunSheetStep::switchToLaser;
}

// Lengths come in as millimetres and go out as text in the job's units; any unit other than
// millimetres is labelled "in".
struct Lengths {
    Units units;
    std::string unit() const { return units == Units::millimeters ? "mm" : "in"; }
    std::string format(double mm) const { return units.format(mm) + " " + unit(); }
    std::string trimmed(double mm) const { return units.trimmed(mm) + " " + unit(); }
    std::string park(Vec3 p) const {
        return format(p.x) + " across, " + format(p.y) + " up and " + format(p.z) + " above the material top";
    }
};

// Needs the whole plan and an index, because the bit change at the end of file `i` depends on the
// first tool of file `i + 1`.
void routerLines(const ExportContext& c, const std::vector<ExportFile>& plan, std::size_t i, const Lengths& L,
                 std::vector<std::string>& lines) {
    const ExportFile& f = plan[i];
    // Setting Z to minus the floor's depth only fits a zero at the material top, so the
    // cleared-floor lines are left out for a job zeroed on the bed.
    const bool topZero = f.job.zOrigin == ZOrigin::materialTop;
    // Starts at 1 because the first part runs with the bit already fitted. Three parts give two
    // change lines, for k = 1 and k = 2; a file with fewer than two parts gives none.
    for (std::size_t k = 1; f.bitParts.size() >= 2 && k < f.bitParts.size(); ++k) {
        const auto& part = f.bitParts[k];
        const auto& before = f.bitParts[k - 1];
        // `start` is an index into the file's items; a part that points outside them gets no line,
        // so the lookup below stays in range.
        if (part.start < 0 || part.start >= std::int64_t(f.items.size())) continue;
        const std::string b = ToolNaming::shortName(f.items[std::size_t(part.start)].spec.tool);
        std::string line = "Bit change in this file: the controller stops for the " + b + " (tool " +
                           std::to_string(part.toolNumber) + ")";
        // The parking position is read from the part that ends at the change, not from the one
        // that begins there.
        if (before.toolChange) line += ", parked " + L.park(before.toolChange->position);
        lines.push_back(line + ". Fit it and set Z zero as your controller asks, then carry on.");
        // The job's zero stays at the original top. With a floor cleared 3 mm down, the bit
        // touches at 3 mm below that zero, so the operator enters -3 there.
        if (part.clearedFloor && topZero)
            lines.push_back("Z zero for the " + b + ": touch it off on the cleared floor and set Z to -" +
                            L.trimmed(*part.clearedFloor) + ", not 0. The floor is " + L.trimmed(*part.clearedFloor) +
                            " below the original top.");
    }
    if (i + 1 < plan.size()) {
        // Compares the last tool of this file with the first of the next. Both files must hold at
        // least one item, as back() and front() have no value on an empty list.
        const Tool& a = f.items.back().spec.tool;
        const Tool& b = plan[i + 1].items.front().spec.tool;
        if (a == b) {
            // The same bit carries on, so there is nothing to fit; the only thing to tell is where
            // the file parks when the board is to move to another tile.
            if (f.toolChange && f.toolChange->nextTile)
                lines.push_back("The file ends parked " + L.park(f.toolChange->position) +
                                ", clear of the board for tile " + std::to_string(*f.toolChange->nextTile) + ".");
        } else if (f.toolChange && !f.toolChange->laserModule) {
            lines.push_back("Bit change: the file ends parked " + L.park(f.toolChange->position) + ". Fit the " +
                            ToolNaming::shortName(b) + " and re-zero Z.");
        } else {
            // Reached when the file has no tool change or one marked for the laser module; no
            // parking position is given then.
            lines.push_back("Bit change: fit the " + ToolNaming::shortName(b) + " and re-zero Z before the next file.");
        }
    }
    if (f.clearedFloor && topZero)
        lines.push_back("Z zero: touch this bit off on the cleared floor and set Z to -" + L.trimmed(*f.clearedFloor) +
                        ", not 0. The floor is " + L.trimmed(*f.clearedFloor) +
                        " below the original top (an earlier bit cut the top away); Z zero stays at the top.");
    if (hasNote(f, Tiling::seamTestNote)) lines.emplace_back(Tiling::seamTestNote);
    if (const auto module = LaserModulePlan::runSheetLines(c, f, MachineKind::router))
        lines.insert(lines.end(), module->begin(), module->end());
}

void laserLines(const ExportContext& c, const ExportFile& f, std::vector<std::string>& lines) {
    const bool burn = hasNote(f, ExportNotes::burnOnModelTop) || hasNote(f, ExportNotes::burnOnModelBed);
    // When the module has its own lines they stand in for the focus, bed and switching lines
    // below. Only the carve-first line is added, in a wording that does not mention Z zero.
    if (const auto module = LaserModulePlan::runSheetLines(c, f, MachineKind::laser)) {
        lines.insert(lines.end(), module->begin(), module->end());
        if (burn) lines.emplace_back(carveThenBurnModule);
        return;
    }
    const bool bed = f.job.zOrigin == ZOrigin::machineBed;
    if (hasNote(f, RunSheetStep::switchToLaser)) lines.emplace_back(RunSheetStep::switchToLaser);
    lines.emplace_back(focusLine);
    if (bed) lines.emplace_back(bedLine);
    if (burn)
        lines.push_back(std::string("Carve first, then burn: run the router files first, then this one with the same "
                                    "XY zero and ") +
                        (bed ? "Z zero on the machine bed" : "Z zero at the material top") + ".");
}

} // namespace

std::optional<PostProcessor> laserPost(const ExportContext& c) {
    // The module is asked about first, so it wins even when a laser machine is chosen as well. Its
    // post is derived from the job's router post.
    const auto choice = JobOutputMachines::laserChoice(c);
    if (choice.cncModule) return JobOutputMachines::moduleLaserPost(c, JobOutputMachines::jobRouterPost(c));
    if (choice.machine) return JobMachines::laserPost(*choice.machine, JobMachines::storedLaserProfile(c.project.job));
    return std::nullopt;
}

double timeFactor(const ExportContext& c, const std::optional<Uuid>& machine) {
    if (!machine) return 1;
    return JobTimeLearning::factor(c.settings.number(JobTimeLearning::key(machine->string())));
}

std::vector<ExportFile> outputPlan(const ExportContext& c, const PostProcessor& post, std::optional<double> travelZ) {
    return LaserModulePlan::apply(c, ExportPlan::basic(c, post, travelZ), post, travelZ);
}

// Gives one step per file, in plan order. An empty plan returns before any machine is looked up.
std::vector<RunSheetStep> forPlan(const ExportContext& c, JobTimeCache& times, const std::vector<ExportFile>& plan,
                                  MachineKind machine, const PostProcessor& post,
                                  const std::optional<MotionLimits>& limits) {
    if (plan.empty()) return {};
    const JobSetup& job = c.project.job;
    const Lengths L{job.units};
    const std::int64_t tiles = Tiling::count(job, job.tiling);
    const std::string name = job.name.empty() ? std::string("job") : job.name;

    // Both hold for the whole plan, so they are found once. Without a chosen laser the rapid rate
    // is the generic machine's and the factor stays 1.
    double rapid = 0, factor = 1;
    if (machine == MachineKind::laser) {
        const auto laser = JobOutputMachines::laserChoice(c).machine;
        rapid = laser ? laser->rapidRate : LaserMachine::generic().rapidRate;
        factor = timeFactor(c, laser ? std::optional<Uuid>(laser->id) : std::nullopt);
    } else {
        const auto router = JobOutputMachines::routerChoice(c).machine;
        rapid = JobTimes::routerRapidRate(c, post);
        factor = timeFactor(c, router ? std::optional<Uuid>(router->id) : std::nullopt);
    }

    std::vector<RunSheetStep> out;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const ExportFile& f = plan[i];
        // Names and IDs are pushed in pairs, so the same index means the same operation in both
        // lists. The items of a laser part follow the file's own.
        std::vector<std::string> names;
        std::vector<Uuid> ids;
        for (const auto& it : f.items) names.push_back(it.spec.name), ids.push_back(it.spec.id);
        if (f.laserPart)
            for (const auto& it : f.laserPart->items) names.push_back(it.spec.name), ids.push_back(it.spec.id);

        std::string title;
        // Three kinds of title: an untiled file is the job name plus its suffix, tile 0 is the
        // spoilboard, and the others read like "Tile 2 of 6 · Pocket, Profile".
        if (!f.tile) {
            title = name + f.suffix;
        } else if (*f.tile == 0) {
            title = ExportPlan::spoilboardTitle;
        } else {
            std::vector<std::string> shown;
            // Registration holes are hidden in the title only; `names` keeps them for the step. A
            // tile that holds nothing else falls back to the full list, so its title still names
            // its work.
            for (const auto& n : names)
                if (n != "Registration holes") shown.push_back(n);
            if (shown.empty()) shown = names;
            title = "Tile " + std::to_string(*f.tile) + " of " + std::to_string(tiles) + " \u00B7 ";
            for (std::size_t k = 0; k < shown.size(); ++k) title += (k ? ", " : "") + shown[k];
        }

        std::vector<std::string> lines;
        if (f.tile)
            for (const auto& n : f.notes)
                if (!isFixedNote(n)) lines.push_back(n);
        if (machine == MachineKind::laser) laserLines(c, f, lines);
        else routerLines(c, plan, i, L, lines);

        // The factor scales the estimate: 600 seconds with a learned factor of 1.2 are shown as
        // 720.
        const double seconds = JobTimes::gcodeSeconds(times, f, post, rapid, limits) * factor;
        // `names` and `ids` are moved from here, so the title has to be built before this. The
        // list of tools is passed only for a file with bit parts.
        out.emplace_back(f.stepID, title, f.firstTool(), std::move(names), std::move(ids), seconds, std::move(lines),
                         machine, f.bitParts.empty() ? std::nullopt : std::optional<std::vector<Tool>>(f.tools()));
    }
    return out;
}

std::vector<RunSheetStep> all(const ExportContext& c, JobTimeCache& times,
                              const std::optional<MotionLimits>& routerLimits,
                              const std::optional<MotionLimits>& laserLimits) {
    std::vector<RunSheetStep> steps;
    if (const auto router = JobOutputMachines::jobRouterPost(c))
        steps = forPlan(c, times, outputPlan(c, *router), MachineKind::router, *router, routerLimits);
    const auto choice = JobOutputMachines::laserChoice(c);
    // With no laser for this job the sheet ends with the router steps, which may be an empty list.
    if (choice.none) return steps;
    auto laser = laserPost(c);
    // There is output for a machine other than the router but no post for it. The generic laser
    // stands in, so that these files still get steps.
    if (!laser && CutGroups::hasOutputForOtherThan(c, MachineKind::router))
        laser = PostProcessor::laserPost(LaserMachine::generic());
    if (!laser) return steps;
    auto more = forPlan(c, times, outputPlan(c, *laser), MachineKind::laser, *laser,
                        choice.cncModule ? routerLimits : laserLimits);
    steps.insert(steps.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return steps;
}

// `done` is taken by value because it is edited below; the caller's set stays as it was.
std::optional<std::string> wholeJobLine(const std::vector<RunSheetStep>& steps, std::set<std::string> done,
                                        const std::vector<ControllerRun>& controllers) {
    if (steps.size() < 2) return std::nullopt;
    std::optional<std::string> running;
    std::optional<double> remaining;
    for (const ControllerRun& c : controllers) {
        if (!c.counts) continue;
        std::vector<std::string> ids;
        // Keeps the controller's own order, so the front is the first of its matching steps and
        // not the first on the sheet.
        for (const std::string& id : c.stepIDs)
            if (std::any_of(steps.begin(), steps.end(), [&](const RunSheetStep& s) { return s.id == id; }))
                ids.push_back(id);
        // A job changed since the machine started: its keys name no step here.
        if (ids.empty()) continue;
        running = ids.front();
        remaining = c.remaining;
        // For a controller that runs B and C, B becomes the running step and C joins the done
        // ones. B is then taken out of `done`, where an earlier run may have left it, so that it
        // does not count as both.
        done.insert(ids.begin() + 1, ids.end());
        done.erase(*running);
        break;
    }
    // When no controller qualified, `running` and `remaining` are empty and the line rests on
    // `done` alone.
    return WholeJobProgress::line(steps, done, running, remaining);
}

} // namespace quarn::RunSheetSteps
