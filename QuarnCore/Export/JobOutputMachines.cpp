/*
 * Decides which router, laser and posts a job uses from what the job names, the machine libraries
 * and the user's settings. laserChoice builds on the machine routerChoice finds. defaultRouterPost
 * picks the base router post, jobRouterPost combines it with the job's stored one, and a laser
 * fitted to the router gets its post through moduleLaserPost. The choices are worked out afresh
 * from the context on each call. applyNewJobMachines and the remember functions carry choices from
 * one job to the next through the settings store.
 */
#include "QuarnCore/Export/JobOutputMachines.h"

#include <algorithm>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Post/LaserModuleOutput.h"
#include "QuarnCore/Project/Project.h"

namespace quarn::JobOutputMachines {

namespace {

std::optional<LaserProfile> storedProfile(const ExportContext& c) {
    return JobMachines::storedLaserProfile(c.project.job);
}

template <class M> const M* byID(const std::vector<M>& list, const Uuid& id) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const M& m) { return m.id == id; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

JobMachines::Router routerChoice(const ExportContext& c) {
    return JobMachines::router(c.project.job, c.routers, c.selectedRouter);
}

// The router's machine is passed along because the laser may be a module fitted to it.
JobMachines::Laser laserChoice(const ExportContext& c) {
    return JobMachines::laser(c.project.job, c.lasers, c.selectedLaser, routerChoice(c).machine);
}

PostProcessor legacyRouterPost(const ExportContext& c, Units units) {
    const PostProcessor saved = ExportSettings::savedExportPost(c.settings, c.posts, c.lasers);
    // The post last used wins unless Job Setup would warn that it does not
    // suit the selected router; then the router's own post does (on a first
    // launch that keeps the Shark post off a GRBL machine).
    if (saved.machine() == MachineKind::router && (!c.selectedRouter || JobMachines::postSuits(saved, *c.selectedRouter)))
        return saved;
    // The saved post already carries the spindle and arc settings from savedExportPost, but the
    // two below are built anew. The selected router's post gets only the arc setting; the Shark
    // fallback gets both by hand.
    const bool arcs = ExportSettings::writesArcs(c.settings);
    if (c.selectedRouter) return c.selectedRouter->post(units).withArcs(arcs);
    return PostProcessor::sharkInch()
        .withSpindleCodes(ExportSettings::spindleOn(c.settings), ExportSettings::spindleDelay(c.settings))
        .withArcs(arcs);
}

// The job is a parameter of its own, so a caller can ask about a setup other than the project's. A
// chosen or missing router uses its machine's own post; with neither flag, or without a machine,
// legacyRouterPost decides.
std::optional<PostProcessor> defaultRouterPost(const ExportContext& c, const JobSetup& job) {
    const auto choice = JobMachines::router(job, c.routers, c.selectedRouter);
    if (choice.none) return std::nullopt;
    if ((choice.chosen || choice.missing) && choice.machine)
        return choice.machine->post(job.units).withArcs(ExportSettings::writesArcs(c.settings));
    return legacyRouterPost(c, job.units);
}

std::optional<PostProcessor> jobRouterPost(const ExportContext& c) {
    const auto base = defaultRouterPost(c, c.project.job);
    if (!base) return std::nullopt;
    return JobMachines::routerPost(*base, JobMachines::storedRouterPost(c.project.job, c.posts));
}

// Repeats the test in defaultRouterPost and is true just when that function takes the machine's
// own post for this job, so the two must change together.
bool jobRouterPostIsProfile(const ExportContext& c) {
    const auto choice = routerChoice(c);
    if (choice.none || !(choice.chosen || choice.missing)) return false;
    return choice.machine.has_value();
}

// The job's stored post counts only for the job's own router; a different router runs with its own
// post, still in the job's units.
PostProcessor routerRunPost(const ExportContext& c, const RouterMachine& router) {
    const PostProcessor own = router.post(c.project.job.units).withArcs(ExportSettings::writesArcs(c.settings));
    const auto choice = routerChoice(c);
    if (choice.machine && choice.machine->id == router.id)
        return JobMachines::runPost(own, JobMachines::storedRouterPost(c.project.job, c.posts), router);
    return own;
}

std::optional<std::string> routerRunNote(const ExportContext& c, const RouterMachine& router) {
    const auto choice = routerChoice(c);
    if (!choice.machine || choice.machine->id != router.id) return std::nullopt;
    return JobMachines::runNote(JobMachines::storedRouterPost(c.project.job, c.posts), router);
}

// A module's post is derived from the router post, so that one is worked out first. A separate
// laser is given the job's stored profile, if there is one.
std::optional<PostProcessor> jobLaserPost(const ExportContext& c) {
    const auto choice = laserChoice(c);
    if (choice.cncModule) return moduleLaserPost(c, jobRouterPost(c));
    if (!choice.machine) return std::nullopt;
    return JobMachines::laserPost(*choice.machine, storedProfile(c)).withArcs(ExportSettings::writesArcs(c.settings));
}

std::optional<std::string> laserRunNote(const ExportContext& c, const LaserMachine& laser) {
    const auto choice = laserChoice(c);
    if (!choice.machine || choice.machine->id != laser.id || choice.cncModule) return std::nullopt;
    return JobMachines::laserRunNote(storedProfile(c), laser);
}

std::optional<ModuleOfJob> jobLaserModule(const ExportContext& c) {
    if (!laserChoice(c).cncModule) return std::nullopt;
    const auto router = routerChoice(c).machine;
    if (!router) return std::nullopt;
    const auto module = router->fittedLaserModule();
    if (!module) return std::nullopt;
    return ModuleOfJob{*router, *module};
}

bool moduleCombines(const ExportContext& c) {
    const auto m = jobLaserModule(c);
    const auto post = jobRouterPost(c);
    return m && post && LaserModuleOutput::combines(*post, m->module);
}

std::optional<PostProcessor> moduleLaserPost(const ExportContext& c, const std::optional<PostProcessor>& routerPost) {
    const auto m = jobLaserModule(c);
    if (!m) return std::nullopt;
    const auto post = m->router.moduleLaserPost(routerPost);
    if (!post) return std::nullopt;
    return post->withArcs(ExportSettings::writesArcs(c.settings));
}

std::optional<std::string> jobRouterPostNote(const ExportContext& c) {
    const auto post = defaultRouterPost(c, c.project.job);
    return JobMachines::missingPostNote(c.project.job, c.posts,
                                        post ? std::optional<std::string>(post->name) : std::nullopt);
}

std::optional<std::string> jobLaserPostNote(const ExportContext& c) {
    const auto choice = laserChoice(c);
    if (choice.cncModule) return std::nullopt;
    return JobMachines::missingLaserPostNote(
        c.project.job, choice.machine ? std::optional<std::string>(JobMachines::defaultLaserProfile(*choice.machine).name)
                                      : std::nullopt);
}

std::vector<std::string> jobMachineNotes(const ExportContext& c) {
    std::vector<std::string> out;
    for (const auto& n : {routerChoice(c).note, jobRouterPostNote(c), laserChoice(c).note, jobLaserPostNote(c)})
        if (n) out.push_back(*n);
    return out;
}

// A toolpath counts only if it is an output and has a result. The set holds each kind once, so
// three router toolpaths and one laser toolpath give two entries.
std::set<MachineKind> calculatedOutputKinds(const ExportContext& c) {
    std::set<MachineKind> out;
    for (const ToolpathSpec& s : *c.project.toolpaths)
        if (c.isOutput(s) && c.results.count(s.id)) out.insert(c.machine(s));
    return out;
}

// The order of the steps matters: the module check reads job.routerID, the router post reads
// job.noRouter and the laser post reads job.laser, all settled earlier.
void applyNewJobMachines(const ExportContext& c, JobSetup& job) {
    const auto lastRouter = c.settings.string(lastRouterKey);
    const RouterMachine* remembered = nullptr;
    if (lastRouter == "none") {
        job.noRouter = true;
    } else {
        if (lastRouter)
            if (const auto id = Uuid::parse(*lastRouter)) remembered = byID(c.routers, *id);
        // An id that doesn't parse or is no longer in the library leaves remembered null, and the
        // selected router is used instead. With neither, the router fields stay as they came.
        const RouterMachine* r = remembered ? remembered : (c.selectedRouter ? &*c.selectedRouter : nullptr);
        if (r) {
            job.routerID = r->id;
            job.routerName = r->name;
        }
    }

    const auto fallback = [&] {
        if (!c.selectedLaser) return;
        job.laser = JobLaser::profile(c.selectedLaser->id);
        job.laserName = c.selectedLaser->name;
    };
    const auto lastLaser = c.settings.string(lastLaserKey);
    const auto laser = lastLaser ? JobLaser::fromStringValue(*lastLaser) : std::nullopt;
    if (!laser) {
        fallback();
    } else if (laser->kind == JobLaser::Kind::none) {
        // A remembered "none" is a choice in itself, so it doesn't fall back to the selected laser
        // as a missing or unreadable value does.
        job.laser = JobLaser::none();
    } else if (laser->kind == JobLaser::Kind::cncModule) {
        // The module is taken only if the job's router is in the library and has one fitted;
        // otherwise the selected laser takes its place.
        const RouterMachine* r = job.routerID ? byID(c.routers, *job.routerID) : nullptr;
        if (r && r->laserModule && r->laserModule->fitted) job.laser = JobLaser::cncModule();
        else fallback();
    } else if (const LaserMachine* l = byID(c.lasers, laser->profileID)) {
        job.laser = JobLaser::profile(l->id);
        job.laserName = l->name;
    } else {
        fallback();
    }

    if (!job.noRouter)
        if (const auto id = c.settings.string(lastPostKey))
            for (const PostProcessor& p : JobMachines::routerPosts(c.posts))
                if (p.id == *id) {
                    job.routerPostID = p.id;
                    job.routerPostName = p.name;
                    break;
                }

    // A remembered laser post applies only to a laser profile, not to a module, and is ignored if
    // it doesn't suit that laser.
    if (job.laser && job.laser->kind == JobLaser::Kind::profile)
        if (const LaserMachine* l = byID(c.lasers, job.laser->profileID))
            if (const auto id = c.settings.string(lastLaserPostKey))
                if (const auto profile = LaserProfile::profile(*id);
                    profile && JobMachines::laserPostSuits(*profile, *l)) {
                    job.laserPostID = profile->id;
                    job.laserPostName = profile->name;
                }
}

// Unset choices leave the earlier values in the store: a job with neither noRouter nor routerID
// doesn't erase the last router. The strings written are the forms applyNewJobMachines reads back.
void rememberJobMachines(SettingsStore& settings, const JobSetup& job) {
    if (job.noRouter) settings.setValue(lastRouterKey, std::string("none"));
    else if (job.routerID) settings.setValue(lastRouterKey, job.routerID->string());
    if (job.laser) settings.setValue(lastLaserKey, job.laser->stringValue());
}

// An absent profile is written too, so it replaces the earlier choice rather than leaving it.
void rememberLaserPost(SettingsStore& settings, const std::optional<std::string>& profileID) {
    settings.setValue(lastLaserPostKey, profileID.value_or(""));
}

} // namespace quarn::JobOutputMachines
