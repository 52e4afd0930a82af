/*
 * Picks the post processors for a job's router and laser work, and explains the choice when it
 * needs explaining. The stored choice is looked up by ID, checked against the machine's
 * controller, and either combined with the machine's own settings or passed over for the machine's
 * own format. Functions returning optional text or a Mismatch give nothing when there is nothing
 * to say. runNote follows the same tests as runPost, so a change to one must be made in the other.
 * Both grouping functions share one template that sorts groups and their items.
 */
#include "QuarnCore/Machine/JobPostProcessors.h"

#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Tools/DisplayOrder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quarn::JobMachines {

namespace {

using Dialect = PostProcessor::Dialect;

bool isLaser(const PostProcessor& p) { return p.dialect == Dialect::grblLaser || p.dialect == Dialect::nextWaveLaser; }


// An empty model compares unequal to both values, so a machine without a model counts as neither.
bool marlinOrBuildbotics(const std::optional<ControllerModel>& m) {
    return m == ControllerModel::marlin || m == ControllerModel::buildbotics;
}

// Sorts items under the titles that title returns; an item without a title is left out. Groups are
// gathered in order of first appearance, and then the items in each group and the groups
// themselves are put in display order.
template <class T, class Title>
std::vector<Group<T>> grouped(const std::vector<T>& items, Title title, auto name) {
    std::vector<Group<T>> groups;
    for (const auto& item : items) {
        const std::optional<std::string> t = title(item);
        if (!t) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.title == *t; });
        if (g == groups.end()) {
            groups.push_back({*t, {}});
            // push_back may move the vector's storage, which would leave g dangling, so it is
            // pointed at the new last element.
            g = groups.end() - 1;
        }
        g->items.push_back(item);
    }
    for (auto& g : groups) g.items = DisplayOrder::sorted(g.items, [&](const T& item) { return name(item); });
    return DisplayOrder::sorted(groups, [](const Group<T>& g) { return g.title; });
}

// fileOnly is tested first, so a file-only profile goes under "File only" even if it names a
// stream family.
std::string familyTitle(bool fileOnly, std::optional<GrblFlavor> stream) {
    if (fileOnly) return "File only";
    if (stream == GrblFlavor::nextWave) return "Next Wave";
    return "GRBL and GRBL-based";
}

// The flavour a post needs on the router, or none when it suits every router.
std::optional<GrblFlavor> neededFlavor(const PostProcessor& post) {
    if (isLaser(post)) return std::nullopt;
    if (post.dialect == Dialect::custom) {
        // A post whose ID carries the user prefix is never held to a controller, even when it is
        // based on a built-in one. The same goes for a custom post with no known origin.
        if (post.id.starts_with(CustomPost::postIDPrefix) || !post.custom || !post.custom->basedOn) return std::nullopt;
        switch (*post.custom->basedOn) {
        case CustomPost::Origin::grbl:
        case CustomPost::Origin::carbide: return GrblFlavor::grbl11;
        case CustomPost::Origin::shark: return GrblFlavor::nextWave;
        default: return std::nullopt;
        }
    }
    return post.dialect == Dialect::nextWave ? GrblFlavor::nextWave : GrblFlavor::grbl11;
}

// Decides whether a custom post can be sent live, not just saved. Unlike neededFlavor it ignores
// the ID prefix: a user's post based on grbl raises no mismatch on a Next Wave router, yet it
// isn't streamed there. Any other origin, or none, can't be streamed.
bool customStreamsOn(const CustomPost& c, GrblFlavor controller) {
    if (c.basedOn == CustomPost::Origin::grbl || c.basedOn == CustomPost::Origin::carbide)
        return controller == GrblFlavor::grbl11;
    if (c.basedOn == CustomPost::Origin::shark) return controller == GrblFlavor::nextWave;
    return false;
}

const LaserProfile& nextWaveLaserProfile() {
    // Built once on first use; callers receive a reference or a copy of this one profile.
    static const LaserProfile p{"nextwave-laser",
                                "Next Wave laser (CNC Shark)",
                                "Next Wave",
                                std::string("The laser module of a Next Wave Shark (HD520): .tap files in inches at "
                                            "constant power M3. ") +
                                    ProductNames::laserWindow + " runs it.",
                                false,
                                GrblFlavor::nextWave,
                                std::nullopt};
    return p;
}

// A known name is put in quotation marks; otherwise fallback supplies a general phrase with its
// own article. usingName names the substitute, and without it the text ends with the advice in
// choose.
std::string missing(const std::optional<std::string>& name, const char* fallback,
                    const std::optional<std::string>& usingName, const char* choose) {
    std::string s = "This job was set up to write ";
    s += name ? "\u201C" + *name + "\u201D" : std::string(fallback);
    s += ", which isn't on this computer. ";
    s += usingName ? "Using " + *usingName + "." : std::string(choose);
    return s;
}

} // namespace

std::vector<PostProcessor> routerPosts(const std::vector<PostProcessor>& posts) {
    std::vector<PostProcessor> out;
    for (const auto& p : posts)
        if (!isLaser(p)) out.push_back(p);
    return out;
}

std::vector<Group<PostProcessor>> postGroups(const std::vector<PostProcessor>& posts) {
    return grouped(
        posts,
        [](const PostProcessor& p) -> std::optional<std::string> {
            // A known controller profile decides the group first. Only posts without one are split
            // into the user's own and the rest.
            if (const ControllerProfile* o = ControllerProfile::profile(p.id)) {
                return std::string(ControllerProfile::title(o->group()));
            }
            if (p.dialect == Dialect::custom && p.id.starts_with(CustomPost::postIDPrefix)) return "Yours";
            return "Other";
        },
        [](const PostProcessor& p) -> const std::string& { return p.name; });
}

bool postSuits(const PostProcessor& post, const RouterMachine& router) {
    const auto needed = neededFlavor(post);
    if (!needed) return true;
    // On a Marlin or Buildbotics router the controller field isn't consulted: a post that needs a
    // particular GRBL flavour never suits it.
    return !marlinOrBuildbotics(router.controllerModel) && router.controller == *needed;
}

std::optional<Mismatch> postMismatch(const PostProcessor& post, const RouterMachine& router) {
    if (postSuits(post, router)) return std::nullopt;
    // The model is tested before the flavour, since a Marlin or Buildbotics router would otherwise
    // be described by its controller field as GRBL or Next Wave.
    std::string controller;
    if (router.controllerModel == ControllerModel::marlin) controller = "a Marlin controller";
    else if (router.controllerModel == ControllerModel::buildbotics) controller = "an Onefinity / Buildbotics controller";
    else controller = router.controller == GrblFlavor::nextWave ? "a Next Wave controller" : "a GRBL controller";
    return Mismatch{"Check the post processor",
                    post.name + " is made for " +
                        (post.streamFamily() == GrblFlavor::nextWave ? "Next Wave (Shark) controllers"
                                                                     : "GRBL controllers") +
                        ", and the " + router.name + " has " + controller +
                        ". Fine if you know it reads this format; otherwise choose one for its controller."};
}

// Empty covers both no stored choice and a stored ID that isn't found among the router posts.
// missingPostNote checks routerPostID to tell them apart.
std::optional<PostProcessor> storedRouterPost(const JobSetup& job, const std::vector<PostProcessor>& posts) {
    if (!job.routerPostID) return std::nullopt;
    for (const auto& p : posts)
        if (!isLaser(p) && p.id == *job.routerPostID) return p;
    return std::nullopt;
}

// Takes the output format from the stored post but the spindle codes, spindle delay and arc
// tolerance from base, so that the choice of format doesn't override how the machine is set up.
PostProcessor routerPost(const PostProcessor& base, const std::optional<PostProcessor>& stored) {
    if (!stored) return base;
    PostProcessor p = *stored;
    p.spindleCodes = base.spindleCodes;
    // A negative delay, such as -1, becomes 0.
    p.spindleDelay = base.spindleDelay >= 0 ? base.spindleDelay : 0;
    p.arcTolerance = base.arcTolerance;
    return p;
}

// Chooses the format for sending a job live. A stored post without a custom definition is combined
// with the machine's settings; a custom one is used only if customStreamsOn accepts the
// controller. In the other cases the machine's own post is used, and runNote tells the user about
// a stored post that was passed over.
PostProcessor runPost(const PostProcessor& own, const std::optional<PostProcessor>& stored,
                      const RouterMachine& router) {
    if (!stored || marlinOrBuildbotics(router.controllerModel)) return own;
    if (!stored->custom) return routerPost(own, stored);
    if (customStreamsOn(*stored->custom, router.controller)) {
        // The streaming variant is put into a copy, so the stored post keeps its full definition
        // for saving files.
        PostProcessor copy = *stored;
        copy.custom = stored->custom->forStreaming();
        return routerPost(own, copy);
    }
    return own;
}

std::optional<std::string> runNote(const std::optional<PostProcessor>& stored, const RouterMachine& router) {
    if (marlinOrBuildbotics(router.controllerModel)) {
        const ControllerProfile& profile = router.controllerModel == ControllerModel::marlin
                                               ? ControllerProfile::marlin()
                                               : ControllerProfile::onefinity();
        // Compares addresses, not contents, so profile() has to return the same objects that
        // marlin() and onefinity() refer to.
        if (!stored || ControllerProfile::profile(stored->id) == &profile) return std::nullopt;
        return "Sending in " + std::string(profile.shortName) + "'s own format \u2014 \u201C" + stored->name +
               "\u201D is made for another controller. Save G-code still writes it.";
    }
    if (!stored || !stored->custom) return std::nullopt;
    if (customStreamsOn(*stored->custom, router.controller)) return std::nullopt;
    return std::string("Sending in ") + (router.controller == GrblFlavor::nextWave ? "the Shark's" : "GRBL's") +
           " own format \u2014 \u201C" + stored->custom->name +
           "\u201D is made for another controller. Save G-code still writes it.";
}

std::optional<std::string> missingPostNote(const JobSetup& job, const std::vector<PostProcessor>& posts,
                                           const std::optional<std::string>& usingName) {
    // A job without a router needs no router post, so a stale ID stored in it isn't reported.
    if (job.noRouter || !job.routerPostID || storedRouterPost(job, posts)) return std::nullopt;
    return missing(job.routerPostName, "a post processor", usingName, "Choose a post processor in Job Setup.");
}

// Also empty when the stored ID matches no known profile; missingLaserPostNote reports that case.
std::optional<LaserProfile> storedLaserProfile(const JobSetup& job) {
    if (!job.laserPostID) return std::nullopt;
    return LaserProfile::profile(*job.laserPostID);
}

LaserProfile defaultLaserProfile(const LaserMachine& laser) {
    // Marlin is recognised by model, and that must come before the flavour test, which would
    // otherwise pick a GRBL or Next Wave profile for it.
    if (laser.controllerModel == ControllerModel::marlin) return LaserProfile::marlin();
    if (laser.controller == GrblFlavor::nextWave) return nextWaveLaserProfile();
    return LaserProfile::grbl();
}

PostProcessor laserPost(const LaserMachine& machine, const std::optional<LaserProfile>& stored) {
    // Without a stored profile, the result is the same post that is used for streaming to this
    // laser.
    return stored ? stored->post(machine) : PostProcessor::streamedLaser(machine);
}

std::vector<Group<LaserProfile>> laserPostGroups(const std::vector<LaserProfile>& profiles) {
    return grouped(
        profiles,
        [](const LaserProfile& p) -> std::optional<std::string> { return familyTitle(p.fileOnly, p.streamFamily); },
        [](const LaserProfile& p) -> const std::string& { return p.name; });
}

bool laserPostSuits(const LaserProfile& profile, const LaserMachine& laser) {
    // A profile tied to no stream family suits every laser, Marlin ones included. One with a
    // family must match the controller field and is refused on Marlin and Buildbotics.
    if (!profile.streamFamily) return true;
    return !marlinOrBuildbotics(laser.controllerModel) && *profile.streamFamily == laser.controller;
}

std::optional<Mismatch> laserPostMismatch(const LaserProfile& profile, const LaserMachine& laser) {
    if (laserPostSuits(profile, laser)) return std::nullopt;
    std::string has;
    if (laser.controllerModel == ControllerModel::marlin) has = "has a Marlin controller";
    else has = laser.controller == GrblFlavor::nextWave ? "is on a Next Wave controller" : "has a GRBL controller";
    return Mismatch{"Check the laser post processor",
                    profile.name + " is made for " +
                        (profile.streamFamily == GrblFlavor::nextWave ? "a Next Wave Shark's laser module"
                                                                      : "GRBL lasers") +
                        ", and the " + laser.name + " " + has +
                        ". Fine if you know it reads this format; otherwise choose one for its controller."};
}

std::optional<std::string> missingLaserPostNote(const JobSetup& job, const std::optional<std::string>& usingName) {
    // Nothing is reported when the job wants no laser, stores no post or stores one that is still
    // known.
    if ((job.laser && job.laser->kind == JobLaser::Kind::none) || !job.laserPostID ||
        LaserProfile::profile(*job.laserPostID))
        return std::nullopt;
    return missing(job.laserPostName, "a laser post processor", usingName,
                   "Choose a laser post processor in Job Setup.");
}

// Speaks up only when live sending departs from the stored profile. On Marlin that means any
// profile but Marlin's own; elsewhere it means a file-only profile or one whose stream family
// differs from the laser's controller.
std::optional<std::string> laserRunNote(const std::optional<LaserProfile>& stored, const LaserMachine& laser) {
    if (!stored) return std::nullopt;
    if (laser.controllerModel == ControllerModel::marlin) {
        if (stored->id == LaserProfile::marlin().id) return std::nullopt;
        return "Sending Marlin's own laser format \u2014 \u201C" + stored->name +
               "\u201D files are for their controller. Save G-code still writes them.";
    }
    if (!stored->fileOnly && stored->streamFamily == laser.controller) return std::nullopt;
    return std::string("Sending ") +
           (laser.controller == GrblFlavor::nextWave ? "the Shark's own laser format" : "GRBL's own laser format") +
           " \u2014 \u201C" + stored->name + "\u201D files are for their controller. Save G-code still writes them.";
}

} // namespace quarn::JobMachines
