/*
 * Smooths selected paths and undoes it later from shapes stored in the project's plugin data.
 * SmoothCommand turns the chosen strength into a length for each path and records the paths as
 * they were; RemoveSmoothingCommand looks those records up by path id, puts the shapes back and
 * drops the used records. Both receive a const project, so changed paths and the updated records
 * travel back in the result.
 */
#include "QuarnVectorToolsPlugin/SmoothCommands.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnVectorToolsPlugin/Smoothing.h"
#include "QuarnVectorToolsPlugin/SmoothingOriginals.h"
#include "QuarnVectorToolsPlugin/SmoothingSettings.h"

namespace quarn {

namespace {
bool smoothingIsAutomatic(const SettingsStore* settings) {
    return settings ? SmoothingSettings::automatic(*settings) : true;
}
} // namespace

// The choice keys must match those in factors(); runWithParameters falls back to 0.6, the medium
// factor, for a key it cannot find there.
const ParameterDescriptor& SmoothCommand::strength() {
    static const ParameterDescriptor d = ParameterDescriptor::choice(
        "strength", "Strength",
        {{"light", "Light \u2014 soften jaggies"},
         {"medium", "Medium \u2014 smooth curves"},
         {"strong", "Strong \u2014 flowing lines"},
         {"max", "Maximum \u2014 gentle waves"}},
        "medium", "Measured against each vector's own segments, so it suits big and small shapes alike.");
    return d;
}

const ParameterDescriptor& SmoothCommand::keepCorners() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean("keepCorners", "Keep sharp corners", false);
    return d;
}

const ParameterDescriptor& SmoothCommand::cornerAngle() {
    static const ParameterDescriptor d = ParameterDescriptor::angle(
        "cornerAngle", "Corners sharper than", 60, {{10, 170}},
        "With Keep sharp corners on, corners that turn more than this stay sharp.");
    return d;
}

const std::map<std::string, double>& SmoothCommand::factors() {
    static const std::map<std::string, double> table = {{"light", 0.3}, {"medium", 0.6}, {"strong", 1.0}, {"max", 1.6}};
    return table;
}

// Takes the median segment length of a simplified copy, capped at half the bounding diagonal. A
// closed 100 by 50 rectangle that keeps its four corners has lengths 50, 50, 100, 100; index 2
// gives 100, and the cap cuts it to about 55.9. Medium strength then smooths at about 33.5.
double SmoothCommand::featureLength(const VectorPath& path) {
    const Rect2 b = path.bounds();
    const double diag = std::hypot(b.width(), b.height());
    // Simplifying by 1% of the diagonal keeps tiny jagged steps from setting the median; the floor
    // of 0.001 keeps the tolerance above zero for very small paths.
    const std::vector<Vec2> simple = simplifyPolyline(path.points(), std::max(0.01 * diag, 0.001), path.closed());
    // An open path has one segment fewer than points; a closed one also has the segment back to
    // its start, reached by the modulo below.
    const long count = long(simple.size()) - (path.closed() ? 0 : 1);
    if (count < 1) return 0.05 * diag;
    std::vector<double> lengths;
    for (long i = 0; i < count; ++i) lengths.push_back(simple[std::size_t(i)].distance(simple[std::size_t(i + 1) % simple.size()]));
    std::sort(lengths.begin(), lengths.end());
    return std::min(0.5 * diag, lengths[lengths.size() / 2]);
}

bool SmoothCommand::isEnabled(const std::vector<VectorPath>& selected) const {
    return std::any_of(selected.begin(), selected.end(), [](const VectorPath& p) { return p.points().size() >= 3; });
}

// The opposite test to RemoveSmoothingCommand's, so with the same settings the context menu offers
// one of the two commands, not both.
bool SmoothCommand::showsInContextMenu(const std::vector<VectorPath>& selected, const Project&) const {
    return !smoothingIsAutomatic(settings_) && !selected.empty();
}

VectorCommandResult SmoothCommand::runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                                     const ParameterValues& values) const {
    const auto found = factors().find(values.stringValue(strength()));
    const double factor = found == factors().end() ? 0.6 : found->second;
    const std::optional<double> corner =
        values.boolValue(keepCorners()) ? std::optional<double>(values.doubleValue(cornerAngle())) : std::nullopt;
    std::vector<VectorPath> eligible;
    for (const VectorPath& p : selected)
        if (p.points().size() >= 3) eligible.push_back(p);
    if (eligible.empty()) throw VectorCommandError("Select vectors with at least three points.");
    VectorCommandResult result;
    for (const VectorPath& p : eligible) {
        VectorPath smoothed = Smoothing::smooth(p, featureLength(p) * factor, corner);
        // The id must survive smoothing, because Remove Smoothing finds the stored shape by it.
        smoothed.id = p.id;
        result.added.push_back(std::move(smoothed));
        result.replacements[p.id] = {p.id};
    }
    SmoothingOriginals originals = SmoothingOriginals::load(project);
    // Takes the unsmoothed inputs, not the results; selected paths with fewer than three points
    // are neither smoothed nor recorded.
    originals.remember(eligible, project);
    result.pluginData[SmoothingOriginals::key] = originals.data();
    return result;
}

bool RemoveSmoothingCommand::isEnabledInProject(const std::vector<VectorPath>& selected, const Project& project) const {
    const SmoothingOriginals originals = SmoothingOriginals::load(project);
    return std::any_of(selected.begin(), selected.end(), [&](const VectorPath& p) { return originals.shapes.contains(p.id); });
}

bool RemoveSmoothingCommand::showsInContextMenu(const std::vector<VectorPath>& selected, const Project&) const {
    return smoothingIsAutomatic(settings_) && !selected.empty();
}

VectorCommandResult RemoveSmoothingCommand::run(const std::vector<VectorPath>& selected, const Project& project) const {
    SmoothingOriginals originals = SmoothingOriginals::load(project);
    VectorCommandResult result;
    for (const VectorPath& p : selected) {
        const auto it = originals.shapes.find(p.id);
        if (it == originals.shapes.end()) continue;
        // Starts from the path as it is now, so its id stays and just the points, the closed flag
        // and any stored curve are put back.
        VectorPath restored = p;
        restored.setPoints(it->second.points);
        restored.setClosed(it->second.closed);
        // A stored curve comes back with its points flattened at the
        // paths' own 0.01 mm.
        if (it->second.curve) restored.setCurve(it->second.curve);
        result.added.push_back(std::move(restored));
        result.replacements[p.id] = {p.id};
        // Comes last because it ends the use of the iterator. With the record gone, a path
        // selected twice is restored once, and a later run skips it until it is smoothed again.
        originals.shapes.erase(it);
    }
    if (result.added.empty()) throw VectorCommandError("These vectors haven't been smoothed.");
    result.pluginData[SmoothingOriginals::key] = originals.data();
    return result;
}

} // namespace quarn
