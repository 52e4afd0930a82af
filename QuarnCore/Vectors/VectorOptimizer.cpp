/*
 * Runs the clean-up steps over a list of paths and carries the outcome back into a project.
 * optimize() cleans, joins, drops small shapes, reshapes for the bit and fits curves, in that
 * order, while the replacement map records which output ids stand for each input id.
 * applyToPaths() picks the targets, splices the results back into the list and uses that map to
 * re-point the toolpaths. apply() wraps this for a project, shielding the paths that
 * referencedPaths() collects.
 */
#include "QuarnCore/Vectors/VectorOptimizer.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Vectors/CurveFitterPaths.h"

namespace quarn::VectorOptimizer {

namespace {

constexpr double fitCornerAngle = 40;     // degrees

// The report's point totals are counted from knots(), not from points().
std::int64_t nodeCount(const std::vector<VectorPath>& paths) {
    std::int64_t n = 0;
    for (const VectorPath& p : paths) n += static_cast<std::int64_t>(p.knots().size());
    return n;
}

// An open path is measured along its length, a closed one by the longer side of its bounding box.
// A closed sliver of 3 by 0.2 mm therefore has size 3 and survives a minimum of 1.
double shapeSize(const VectorPath& p) {
    if (!p.closed()) return points::length(p.points(), false);
    const Rect2 b = p.bounds();
    return std::max(b.width(), b.height());
}

} // namespace

nlohmann::json Options::toJson() const {
    json::Json j = json::Json::object();
    j["simplifyTolerance"] = json::number(simplifyTolerance);
    j["joinGap"] = json::number(joinGap);
    j["minShapeSize"] = json::number(minShapeSize);
    j["bitDiameter"] = json::number(bitDiameter);
    return j;
}

Options Options::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "VectorOptimizer.Options");
    Options o;
    o.simplifyTolerance = json::requireDouble(j, "simplifyTolerance");
    o.joinGap = json::requireDouble(j, "joinGap");
    o.minShapeSize = json::requireDouble(j, "minShapeSize");
    o.bitDiameter = json::requireDouble(j, "bitDiameter");
    return o;
}

std::string Report::summary() const {
    // Only a count of exactly 1 drops the "s". The parts below appear only for counts above zero,
    // so one joined gap adds ", 1 gap joined" and none adds nothing.
    auto plural = [](std::int64_t n) { return n == 1 ? "" : "s"; };
    std::string s = fmt::format("{} \u2192 {} vectors, {} \u2192 {} nodes", pathsBefore, pathsAfter, pointsBefore,
                                pointsAfter);
    if (gapsJoined > 0) s += fmt::format(", {} gap{} joined", gapsJoined, plural(gapsJoined));
    if (pathsClosed > 0) s += fmt::format(", {} path{} closed", pathsClosed, plural(pathsClosed));
    if (shapesRemoved > 0) s += fmt::format(", {} small shape{} removed", shapesRemoved, plural(shapesRemoved));
    if (groupsReshaped > 0) s += ", narrow detail removed";
    return s + ".";
}

Result optimize(const std::vector<VectorPath>& input, const Options& options) {
    Result r;
    r.report.pathsBefore = static_cast<std::int64_t>(input.size());
    r.report.pointsBefore = nodeCount(input);
    // Each id starts out standing for itself. The later steps only edit these lists, so without
    // this seed a joined or reshaped path would have no entry to update.
    for (const VectorPath& p : input) r.replacements.emplace(p.id, std::vector<Uuid>{p.id});

    std::vector<VectorPath> paths;
    paths.reserve(input.size());
    for (const VectorPath& p : input) paths.push_back(p.cleaned(cleanTolerance));

    if (options.joinGap > 0) paths = joinOpenPaths(std::move(paths), options.joinGap, r.report, r.replacements);

    // Sizes are tested after joining, so fragments are judged as the path they form: three
    // touching 2 mm lines pass a minimum of 5 as one 6 mm path, but would each be dropped on their
    // own.
    if (options.minShapeSize > 0) {
        std::unordered_set<Uuid> removed;
        std::vector<VectorPath> kept;
        kept.reserve(paths.size());
        for (VectorPath& p : paths) {
            if (shapeSize(p) < options.minShapeSize) {
                ++r.report.shapesRemoved;
                removed.insert(p.id);
            } else {
                kept.push_back(std::move(p));
            }
        }
        paths = std::move(kept);
        // The ids leave the lists but the entries stay. A list that becomes empty makes remapped()
        // drop the path instead of keeping its old id.
        if (!removed.empty())
            for (auto& [id, list] : r.replacements)
                std::erase_if(list, [&](const Uuid& u) { return removed.contains(u); });
    }

    // Must follow the join step: only closed paths are reshaped, so outlines that were just closed
    // from fragments are included here.
    if (options.bitDiameter > 0)
        paths = reshapeForBit(std::move(paths), options.bitDiameter / 2, r.report, r.replacements);

    // Fitting comes last because reshapeForBit() replaces closed paths with new polylines, which
    // would discard curves fitted earlier.
    if (options.simplifyTolerance > 0)
        for (VectorPath& p : paths) p = CurveFitter::fitted(p, options.simplifyTolerance, fitCornerAngle);

    r.report.pathsAfter = static_cast<std::int64_t>(paths.size());
    r.report.pointsAfter = nodeCount(paths);
    r.paths = std::move(paths);
    return r;
}

// With A and B both replaced by X, C by an empty list and D not in the map, the ids A, B, C, D
// become X, D.
std::vector<Uuid> remapped(const std::vector<Uuid>& ids, const Replacements& replacements) {
    std::vector<Uuid> out;
    std::unordered_set<Uuid> seen;
    auto add = [&](const Uuid& u) {
        if (seen.insert(u).second) out.push_back(u);
    };
    for (const Uuid& id : ids) {
        if (const auto hit = replacements.find(id); hit != replacements.end()) {
            for (const Uuid& u : hit->second) add(u);
        } else {
            add(id);
        }
    }
    return out;
}

Result applyToPaths(std::vector<VectorPath>& paths, std::vector<ToolpathSpec>& toolpaths, std::set<Uuid> ids,
                    const std::set<Uuid>& keep, const Options& options) {
    // The empty selection is expanded before the kept ids are taken out. The other way round, a
    // selection made up only of kept paths would become empty and then select everything.
    if (ids.empty())
        for (const VectorPath& p : paths) ids.insert(p.id);
    // Paths that other records name by id (frames, curves of texts, details,
    // array sources) stay as they are, so those records keep their path.
    for (const Uuid& k : keep) ids.erase(k);

    std::vector<VectorPath> targets, rest;
    std::size_t insertAt = paths.size();
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (ids.contains(paths[k].id)) {
            // No target was seen before this one, so k also equals the number of paths in `rest`
            // so far and is a valid position there. For A, T1, B, T2 it is 1, which gives A, the
            // results, B.
            if (targets.empty()) insertAt = k;
            targets.push_back(paths[k]);
        } else {
            rest.push_back(std::move(paths[k]));
        }
    }
    Result result = optimize(targets, options);
    insertAt = std::min(insertAt, rest.size());
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), result.paths.begin(), result.paths.end());
    paths = std::move(rest);
    // Ids that were not optimised have no entry in the map and pass through unchanged, so every
    // toolpath can be run through it.
    for (ToolpathSpec& spec : toolpaths) spec.pathIDs = remapped(spec.pathIDs, result.replacements);
    return result;
}

// Toolpath specs are left out on purpose of this set: their lists can be re-pointed through the
// replacements, while the ids gathered here have to stay valid as they are.
std::set<Uuid> referencedPaths(const Project& project) {
    std::set<Uuid> ids;
    for (const PlacedImage& image : *project.images) ids.insert(image.frameID);
    for (const PlacedModel& model : *project.models) {
        ids.insert(model.frameID);
        for (const SurfaceDetail& detail : model.details) ids.insert(detail.pathIDs.begin(), detail.pathIDs.end());
    }
    for (const TextBlock& text : *project.textBlocks)
        if (text.curveID) ids.insert(*text.curveID);
    for (const PathArray& array : *project.arrays)
        ids.insert(array.sourcePathIDs.begin(), array.sourcePathIDs.end());
    return ids;
}

Result apply(Project& project, const std::set<Uuid>& ids, const Options& options) {
    // Works on copies, because applyToPaths() moves elements out of its list before optimize()
    // runs, and optimize() can throw. The project is written only once both lists are complete.
    std::vector<VectorPath> paths = *project.paths;
    std::vector<ToolpathSpec> toolpaths = *project.toolpaths;
    Result result = applyToPaths(paths, toolpaths, ids, referencedPaths(project), options);
    project.paths.set(std::move(paths));
    project.toolpaths.set(std::move(toolpaths));
    return result;
}

} // namespace quarn::VectorOptimizer

std::size_t std::hash<quarn::VectorOptimizer::Options>::operator()(const quarn::VectorOptimizer::Options& o) const noexcept {
    using quarn::detail::hashCombine;
    return hashCombine(hashCombine(hashCombine(hashCombine(0, o.simplifyTolerance), o.joinGap), o.minShapeSize),
                       o.bitDiameter);
}

std::size_t std::hash<quarn::VectorOptimizer::Report>::operator()(const quarn::VectorOptimizer::Report& r) const noexcept {
    // Covers all eight counters that == compares. The running hash is shifted into each step, so
    // the order of the values matters as well as the values.
    std::size_t h = 0;
    for (const std::int64_t v : {r.pathsBefore, r.pathsAfter, r.pointsBefore, r.pointsAfter, r.gapsJoined,
                                 r.pathsClosed, r.shapesRemoved, r.groupsReshaped})
        h ^= std::hash<std::int64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
