/*
 * Sorts a project's toolpaths into lists by whether they would go out and how far their
 * calculation has got, then turns those lists into counts, notices and user texts. The lists come
 * from classify, and the member functions read them without changing them. A caller takes
 * notices() and passes one at a time to text() on the same object, which hands the wording to the
 * static text functions. Those work from plain numbers and flags, so they can also be called
 * without any lists.
 */
#include "QuarnCore/Layers/ToolpathReadiness.h"

#include <fmt/format.h>

#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

std::int64_t count(const std::vector<Uuid>& ids) { return static_cast<std::int64_t>(ids.size()); }

std::string word(std::int64_t n) { return n == 1 ? "toolpath" : "toolpaths"; }

// The trailing space is part of the value: format strings place it directly before "toolpath", so
// an empty prefix leaves no double space.
std::string prefix(bool laser) { return laser ? "laser " : ""; }

} // namespace

// The order of the tests decides the list. An unticked toolpath on a switched-off layer counts as
// unticked, and one that is being computed again counts as computing even when an earlier result
// is in `calculated`. Apart from failedNoVectors, which repeats part of `failed`, a toolpath lands
// in at most one list.
ToolpathReadiness ToolpathReadiness::classify(const Project& project, std::optional<MachineKind> machine,
                                              const MachineOf& machineOf, const IDSet& calculated,
                                              const IDSet& computingIDs, const IDSet& failedIDs,
                                              const IDSet& noVectors) {
    ToolpathReadiness r(machine);
    std::set<Uuid> offLayers;
    for (const ToolpathSpec& spec : *project.toolpaths) {
        // Without a machine or without a machineOf function nothing is filtered out. The test for
        // machineOf must come before the call, because calling an empty std::function throws.
        if (machine && machineOf && machineOf(spec) != *machine) continue;
        if (!spec.exportEnabled) {
            r.unticked.push_back(spec.id);
            continue;
        }
        // A toolpath whose layer isn't found goes on as if the output were on.
        if (const Layer* l = project.layer(project.layerID(spec)); l && !l->output) {
            r.layerOff.push_back(spec.id);
            offLayers.insert(l->id);
            continue;
        }
        if (computingIDs.count(spec.id)) {
            r.computing.push_back(spec.id);
        } else if (calculated.count(spec.id)) {
            r.ready.push_back(spec.id);
        } else if (failedIDs.count(spec.id)) {
            r.failed.push_back(spec.id);
            if (noVectors.count(spec.id)) r.failedNoVectors.push_back(spec.id);
        } else {
            // In none of the three sets: nothing has been calculated, started or failed for it, so
            // it needs calculating.
            r.stale.push_back(spec.id);
        }
    }
    // Walking the layers instead of the set of ids gives the names in layer order.
    for (const Layer& l : *project.layers)
        if (offLayers.count(l.id)) {
            r.offLayerNames.push_back(l.name);
            offLayers.erase(l.id); // each name once, also when two layers share an id
        }
    return r;
}

// Leaves out ticked toolpaths on switched-off layers: 2 ready, 1 stale and 1 in layerOff give 3
// here and 4 in total().
std::int64_t ToolpathReadiness::ticked() const {
    return count(ready) + count(computing) + count(stale) + count(failed);
}
std::int64_t ToolpathReadiness::total() const { return ticked() + count(unticked) + count(layerOff); }
std::int64_t ToolpathReadiness::notReady() const { return count(computing) + count(stale) + count(failed); }
// Also true when the lists are all empty, which is why canRun asks for a ready toolpath as well.
bool ToolpathReadiness::isUpToDate() const { return computing.empty() && stale.empty() && failed.empty(); }
bool ToolpathReadiness::canRun() const { return isUpToDate() && !ready.empty(); }
bool ToolpathReadiness::failedHaveNothingToCut() const {
    // Comparing sizes is enough because classify adds an id to failedNoVectors right after adding
    // it to `failed`.
    return !failed.empty() && failed.size() == failedNoVectors.size();
}

// The first branch can give several notices: 2 ready, 1 computing and 1 stale give "2 of 4"
// calculating, then 1 that needs recalculating. The other branches give exactly one, so the result
// is empty just when canRun() is true.
std::vector<ToolpathReadiness::Notice> ToolpathReadiness::notices() const {
    if (isUpToDate() && !ready.empty()) return {};
    std::vector<Notice> out;
    if (ticked() > 0) {
        if (!computing.empty()) out.push_back(Notice::calculating(count(ready), ticked()));
        if (!stale.empty()) out.push_back(Notice::needRecalculating(count(stale)));
        if (!failed.empty()) out.push_back(Notice::failed(count(failed)));
    } else if (!unticked.empty()) {
        out.push_back(Notice::notTicked(count(unticked) + count(layerOff)));
    } else if (!layerOff.empty()) {
        out.push_back(Notice::layerOutputOff(offLayerNames));
    } else {
        out.push_back(Notice::noToolpaths());
    }
    return out;
}

// The wording of `failed` depends on this object's own lists as well as on the notice, so pass
// notices that came from the same object.
std::string ToolpathReadiness::text(const Notice& n, Place place) const {
    const bool laser = machine == MachineKind::laser;
    switch (n.kind) {
    case Notice::Kind::calculating: return calculating(n.count, n.total, laser);
    case Notice::Kind::needRecalculating: return needRecalculating(n.count, laser);
    case Notice::Kind::failed: return failedText(n.count, laser, failedHaveNothingToCut());
    case Notice::Kind::notTicked: return notTicked(n.count, laser);
    case Notice::Kind::layerOutputOff: return layerOutputOff(n.layerNames);
    case Notice::Kind::noToolpaths: return noToolpaths(laser, place);
    }
    return {};
}

std::string ToolpathReadiness::buttonLabel(std::string_view label) const {
    return computing.empty() ? std::string(label) : waiting(count(computing));
}

// Recognizes a warning by finding tooDeepPhrase in its text, so the phrase and the wording of the
// warnings have to change together. An id that is no longer in the project adds no name.
std::vector<std::string> ToolpathReadiness::tooDeepNames(
    const Project& project, const std::function<std::vector<std::string>(const Uuid&)>& warnings) const {
    std::vector<std::string> names;
    for (const Uuid& id : ready) {
        bool deep = false;
        for (const std::string& w : warnings(id))
            if (w.find(tooDeepPhrase) != std::string::npos) deep = true;
        if (!deep) continue;
        for (const ToolpathSpec& s : *project.toolpaths)
            if (s.id == id) {
                names.push_back(s.name);
                break;
            }
    }
    return names;
}

// Names at most three toolpaths and counts the rest: for A, B, C, D and E the list reads “A”, “B”,
// “C” and 2 more, followed by the plural "cut".
std::optional<std::string> ToolpathReadiness::tooDeepMessage(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
        if (i) list += ", ";
        list += "“" + names[i] + "”";
    }
    if (names.size() > 3) list += fmt::format(" and {} more", names.size() - 3);
    return list + (names.size() == 1 ? " cuts" : " cut") +
           " past the bottom of the material, into the spoilboard. Check the depth before you start.";
}

std::string ToolpathReadiness::waiting(std::int64_t n) { return fmt::format("Waiting for {} {}…", n, word(n)); }

std::string ToolpathReadiness::calculating(std::int64_t done, std::int64_t total, bool laser) {
    return fmt::format("Calculating {}toolpaths… {} of {}", prefix(laser), done, total);
}

std::string ToolpathReadiness::needRecalculating(std::int64_t n, bool laser) {
    return fmt::format("{} {}{} {} recalculating.", n, prefix(laser), word(n), n == 1 ? "needs" : "need");
}

std::string ToolpathReadiness::nothingToCut(std::int64_t n, bool laser) {
    if (n == 1) return fmt::format("1 {}toolpath has nothing to cut; its shapes were deleted.", prefix(laser));
    return fmt::format("{} {}toolpaths have nothing to cut; their shapes were deleted.", n, prefix(laser));
}

// The nothing-to-cut wording is for when it holds for all the failed ones; a mixed group gets the
// general text.
std::string ToolpathReadiness::failedText(std::int64_t n, bool laser, bool nothingToCutToo) {
    if (nothingToCutToo) return nothingToCut(n, laser);
    return fmt::format("{} {}{} couldn't be calculated. {}", n, prefix(laser), word(n),
                       n == 1 ? "Fix it or untick it in the Toolpaths list."
                              : "Fix them or untick them in the Toolpaths list.");
}

std::string ToolpathReadiness::notTicked(std::int64_t n, bool laser) {
    // The number isn't shown; n just chooses between singular and plural.
    return fmt::format("The {}{}", laser ? "laser" : "router",
                       n == 1 ? " toolpath isn't ticked for export. Tick it in the Toolpaths list."
                              : " toolpaths aren't ticked for export. Tick them in the Toolpaths list.");
}

std::string ToolpathReadiness::layerOutputOff(const std::vector<std::string>& names) {
    // Names the layer when there is exactly one; an empty list gets the general sentence too.
    if (names.size() == 1) return "Layer “" + names.front() + "”'s output is switched off.";
    return "Some layers' output is switched off.";
}

std::string ToolpathReadiness::noToolpaths(bool laser, Place place) {
    if (place == Place::save)
        return laser ? "No calculated laser toolpaths are ticked for export."
                     : "No calculated router toolpaths are ticked for export.";
    return laser ? "No laser toolpaths are calculated and ticked for export. Add a Laser Cut or Laser Engrave "
                   "toolpath, or run a G-code file."
                 : "No router toolpaths are calculated and ticked for export. Add a toolpath, or run a G-code file.";
}

std::string ToolpathReadiness::deleteFailedButton(std::int64_t n) {
    return n == 1 ? "Delete 1 Toolpath" : fmt::format("Delete {} Toolpaths", n);
}

std::string ToolpathReadiness::deleteFailedTitle(std::int64_t n) {
    return n == 1 ? "Delete 1 toolpath that couldn't be calculated?"
                  : fmt::format("Delete {} toolpaths that couldn't be calculated?", n);
}

} // namespace quarn
