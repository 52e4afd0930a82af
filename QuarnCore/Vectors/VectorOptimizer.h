#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class Project;
struct ToolpathSpec;

// Prepares imported or traced vectors for cutting: joins open fragments whose
// ends nearly meet, closes paths whose ends nearly meet, removes specks and
// detail narrower than the bit, and fits curves to dense polylines.
namespace VectorOptimizer {

// mm: points closer than this are coincident and dropped before any step.
inline constexpr double cleanTolerance = 1e-6;

// Lengths in mm; a value of 0 or less (or not a number) switches its step off.
struct Options {
    double simplifyTolerance = 0;  // tolerance for fitting curves to polylines
    double joinGap = 0;            // largest end-to-end gap that is joined or closed
    double minShapeSize = 0;       // smallest shape size that survives
    double bitDiameter = 0;        // detail narrower than this is removed

    bool operator==(const Options&) const = default;

    // All four keys are always written and required when read.
    nlohmann::json toJson() const;
    static Options fromJson(const nlohmann::json& j);
};

struct Report {
    std::int64_t pathsBefore = 0;
    std::int64_t pathsAfter = 0;
    std::int64_t pointsBefore = 0;
    std::int64_t pointsAfter = 0;
    std::int64_t gapsJoined = 0;
    std::int64_t pathsClosed = 0;
    std::int64_t shapesRemoved = 0;
    std::int64_t groupsReshaped = 0;

    bool operator==(const Report&) const = default;

    // One line such as "14 → 9 vectors, 512 → 220 nodes, 3 gaps joined,
    // 1 path closed, narrow detail removed."
    std::string summary() const;
};

// For every input path id, the ids of the output paths that now stand for it,
// in order; an empty list means that the path is gone.
using Replacements = std::map<Uuid, std::vector<Uuid>>;

struct Result {
    std::vector<VectorPath> paths;
    Report report;
    Replacements replacements;
};

Result optimize(const std::vector<VectorPath>& paths, const Options& options);

// Chains open paths whose ends lie within `gap` mm into longer paths (always
// the first qualifying pair in list order) and closes open paths whose ends
// meet; counts into gapsJoined and pathsClosed and keeps the replacements.
std::vector<VectorPath> joinOpenPaths(std::vector<VectorPath> paths, double gap, Report& report,
                                      Replacements& replacements);

// Removes every part of the closed shapes that a round bit of `radius` mm
// cannot reach, per group of closed paths: shrinks by the radius and grows
// back on a distance field. Every closed path is replaced by new polylines
// with fresh ids; open paths come first, unchanged. Counts into groupsReshaped.
// Throws DistanceFieldError for outlines with coordinates that are not finite.
std::vector<VectorPath> reshapeForBit(std::vector<VectorPath> paths, double radius, Report& report,
                                      Replacements& replacements);

// Optimises the project's paths whose ids are in `ids` (every path when `ids`
// is empty), puts the results where the first of them stood and re-points
// every toolpath spec through the replacements. Paths that other records name
// by id (frames of pictures and models, curves of texts, paths of surface
// details, array sources) are left as they are, so no reference breaks.
Result apply(Project& project, const std::set<Uuid>& ids, const Options& options);

// The ids of the project's paths that records other than toolpath specs name.
std::set<Uuid> referencedPaths(const Project& project);

// The project-free core of optimising part of a project: optimises the paths
// whose ids are in `ids` (all paths when `ids` is empty) except those in
// `keep`, puts the results where the first target stood, and rebuilds every
// toolpath's path list through the replacements.
Result applyToPaths(std::vector<VectorPath>& paths, std::vector<ToolpathSpec>& toolpaths, std::set<Uuid> ids,
                    const std::set<Uuid>& keep, const Options& options);

// A path list with every id replaced by its replacement list (an id without
// one stays), repeats removed keeping each id's first place.
std::vector<Uuid> remapped(const std::vector<Uuid>& ids, const Replacements& replacements);

} // namespace VectorOptimizer

} // namespace quarn

template <> struct std::hash<quarn::VectorOptimizer::Options> {
    std::size_t operator()(const quarn::VectorOptimizer::Options& o) const noexcept;
};
template <> struct std::hash<quarn::VectorOptimizer::Report> {
    std::size_t operator()(const quarn::VectorOptimizer::Report& r) const noexcept;
};
