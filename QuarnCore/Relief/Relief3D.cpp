/*
 * Prepares what a relief pass needs before it plans its moves. surface() is the main entry: it
 * builds the surface from the selected model frames, asks background() whether a floor belongs
 * around it, and then tests the depths against the material and the bit. framePathIDs() separates
 * model frames from ordinary vectors, and boundary() turns the remaining closed vectors into
 * outlines that limit the cut. Problems that make the pass impossible are thrown, while softer
 * ones are appended to the caller's warnings. No state is kept between calls, so boundary() works
 * out the frames again from the input.
 */
#include "QuarnCore/Relief/Relief3D.h"

#include <algorithm>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/ReliefStock.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn::Relief3D {

namespace {

// background() compares these texts with the spec's kind, so the second has to stay equal to
// Relief3DFinishingStrategy::kindID. If they drifted apart, finishing would silently get no floor
// at all.
const std::string roughKind = "3d-rough";
const std::string finishKind = "3d-finish";

double reliefNumber(const ToolpathSpec& spec, const std::string& key, double fallback) {
    return spec.parameters.doubleValue(key, fallback);
}

std::string reliefText(const ToolpathSpec& spec, const std::string& key, const std::string& fallback) {
    return spec.parameters.stringValue(key, fallback);
}

std::string lengthText(double mm, Units units) {
    return units.format(mm) + " " + std::string(units.abbreviation());
}

} // namespace

// Picks the floor by toolpath kind. Roughing reads its own parameters, and finishing may borrow
// them from the roughing on the same model. Other kinds, detail finishing among them, get nullopt,
// which surface() takes as no floor to add.
std::optional<FloorSettings> background(const ToolpathInput& input) {
    const ToolpathSpec& spec = input.spec;
    const auto rough = ReliefStock::sameModelRoughing(spec, input.project);
    const double roughAllowance = rough ? reliefNumber(*rough, "allowance", 0.5) : 0.5;
    const bool roughKeep = rough && reliefText(*rough, "clearEdges", "shape") == "frame";
    if (spec.kind.rawValue == roughKind) {
        if (reliefText(spec, "clearAround", "off") != "board") return std::nullopt;
        return FloorSettings{reliefNumber(spec, "backgroundDepth", 0), reliefNumber(spec, "allowance", 0.5),
                             reliefText(spec, "clearEdges", "shape") == "frame"};
    }
    if (spec.kind.rawValue == finishKind) {
        const std::string around = reliefText(spec, "clearAround", "same");
        // Finishing has its own depth here, but the allowance and the frame setting still come
        // from the roughing, because they describe the stock that pass leaves behind. Without a
        // roughing they fall back to 0.5 mm and no kept frame.
        if (around == "board") return FloorSettings{reliefNumber(spec, "backgroundDepth", 0), roughAllowance, roughKeep};
        // With "same", a missing roughing or one that doesn't clear the board means no floor. The
        // depth is then the roughing's too, so a backgroundDepth set on the finishing itself has
        // no effect in this mode.
        if (around == "same") {
            if (!rough || reliefText(*rough, "clearAround", "off") != "board") return std::nullopt;
            return FloorSettings{reliefNumber(*rough, "backgroundDepth", 0), roughAllowance, roughKeep};
        }
    }
    return std::nullopt;
}

std::unordered_set<Uuid> framePathIDs(const ToolpathInput& input) { return framePathIDs(input.spec, input.project); }

// Starts from the selected ids that are models, then widens to whatever shares a group with them.
// A selected frame grouped with two vectors gives three ids, even if the vectors were not
// selected. Selected ids that are not models only get in through such a group.
std::unordered_set<Uuid> framePathIDs(const ToolpathSpec& spec, const Project& project) {
    std::unordered_set<Uuid> frames;
    for (const Uuid& id : spec.pathIDs)
        if (project.model(id)) frames.insert(id);
    if (frames.empty()) return {};
    std::unordered_set<Uuid> groups;
    for (const VectorPath& p : project.paths)
        if (frames.contains(p.id) && p.groupID) groups.insert(*p.groupID);
    std::unordered_set<Uuid> result = frames;
    // This needs a second walk over the paths, since a group member may come before its frame in
    // project order and the set of groups is complete only after the first walk.
    for (const VectorPath& p : project.paths)
        if (p.groupID && groups.contains(*p.groupID)) result.insert(p.id);
    return result;
}

// Collects the outlines that limit the cut. Frames, their group members and detail vectors are
// left out, as otherwise the model's own artwork would fence in the pass. Open paths and those
// with fewer than three points after cleaning are dropped. An empty result means that no usable
// outline was selected.
std::vector<std::vector<Vec2>> boundary(const ToolpathInput& input, const ReliefSurface&) {
    std::unordered_set<Uuid> excluded = framePathIDs(input);
    for (const Uuid& id : input.project.detailMemberIDs()) excluded.insert(id);
    std::vector<VectorPath> kept;
    for (const VectorPath& p : input.project.pathsWithIDs(input.spec.pathIDs)) {
        VectorPath c = p.cleaned(1e-6);
        if (c.closed() && c.points().size() > 2) kept.push_back(std::move(c));
    }
    std::vector<std::vector<Vec2>> result;
    // input.closed carries no ids, so its loops can be matched to paths by position alone. That
    // pairing is used only when both lists have the same length; otherwise the cleaned path's own
    // points stand in.
    if (kept.size() == input.closed.size()) {
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (!excluded.contains(kept[i].id)) result.push_back(input.closed[i]);
    } else {
        for (const VectorPath& p : kept)
            if (!excluded.contains(p.id)) result.push_back(p.points());
    }
    return result;
}

// The order matters: the floor is attached first, so that the depth checks further down judge the
// surface that will really be cut.
ReliefSurface surface(const ToolpathInput& input, std::vector<std::string>& warnings) {
    const ToolpathSpec& spec = input.spec;
    const Project& project = input.project;
    const JobSetup& job = project.job;
    const Tool& tool = spec.tool;
    ReliefSurface s(project, spec.pathIDs);
    if (s.entries.empty())
        throw ToolpathError::invalid(
            "This toolpath needs a 3D model. Import one with File → Import 3D Model…, then select its frame.");

    if (const auto settings = background(input)) {
        // Depths are positive here, but the surface takes the floor as a Z below zero, hence the
        // minus sign in the call below. A setting of 0 puts the floor at the model's base.
        const double floorDepth = settings->depth > 0 ? settings->depth : s.modelDepth();
        std::optional<double> band;
        // Finishing gets a band around the model's foot instead of the whole board. With a 6 mm
        // bit and 0.5 mm allowance it is 2 * 6 + 0.5 + 0.5 = 13 mm. Roughing leaves the band
        // empty, which also marks it as the whole-board case for the small-bit warning.
        if (spec.kind.rawValue == finishKind) band = 2 * tool.diameter + settings->allowance + 0.5;
        bool clip = false;
        // A model 10 mm deep over a floor set to 6 mm is clipped at 6 mm. The small tolerance
        // keeps rounding noise from clipping a model that is exactly as deep as the floor.
        if (settings->depth > 0 && s.modelDepth() - 1e-6 > settings->depth) {
            warnings.push_back("The floor is shallower than the model's base, so the model is cut down to the floor only.");
            clip = true;
        }
        s = s.withBackground(job.materialRect(), -floorDepth, band, clip, settings->keepFrame);
        if (s.engraveOnClearedMargin)
            warnings.push_back("An engraved detail sits on the flat border of the model's picture, which \"Clear to the "
                               "model's shape\" cuts away, so the engraving is lost. Set Model edges to \"Keep the "
                               "model's frame\" to engrave it.");
        if (!band && tool.diameter < 3.0)
            warnings.push_back("Clearing the whole board with a " + lengthText(tool.diameter, job.units) +
                               " bit takes a long time: a larger end mill (6 mm, 1/4\") clears it much faster.");
    }

    std::unordered_set<Uuid> frameSet = framePathIDs(input);
    for (const Uuid& id : project.detailMemberIDs()) frameSet.insert(id);
    const bool strays = std::any_of(spec.pathIDs.begin(), spec.pathIDs.end(),
                                    [&](const Uuid& id) { return !frameSet.contains(id); });
    // Stray vectors are fine while at least one of them yields an outline. The warning is for a
    // selection where none did, so the extra vectors change nothing.
    if (strays && boundary(input, s).empty())
        warnings.push_back("Only 3D model frames are machined; other selected vectors were ignored (only closed ones "
                           "limit where it cuts).");

    const double thickness = job.thickness;
    // Reports the floor only if it is deeper than both the material and the model. When the floor
    // merely sits at the base of a model that is too deep, the next check gives the more useful
    // message.
    if (s.background && -s.background->floor > thickness + 1e-6 && -s.background->floor > s.modelDepth() + 1e-6)
        throw ToolpathError::invalid("The floor around the model is " + lengthText(-s.background->floor, job.units) +
                                     " deep but the material is only " + lengthText(thickness, job.units) +
                                     " thick. Set a shallower Floor depth (0 = the model's base).");
    const double maxDepth = s.maxDepth();
    if (maxDepth > thickness + 1e-6)
        throw ToolpathError::invalid("The model is " + lengthText(maxDepth, job.units) +
                                     " deep but the material is only " + lengthText(thickness, job.units) +
                                     " thick. Make it shallower (its Depth in the inspector, or a smaller size with "
                                     "proportions locked) or use thicker material.");
    // A flute length of 0 or less counts as not given and skips this check.
    if (tool.fluteLength > 0 && maxDepth > tool.fluteLength + 1e-6)
        throw ToolpathError::invalid("The model is " + lengthText(maxDepth, job.units) + " deep but \u201C" + tool.name +
                                     "\u201D only cuts " + lengthText(tool.fluteLength, job.units) +
                                     " deep (its flute length): the shank would rub. Use a longer bit or make the "
                                     "model shallower.");
    return s;
}

} // namespace quarn::Relief3D
