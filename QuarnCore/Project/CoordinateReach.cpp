/*
 * Searches a project for the first coordinate beyond the limit and words the messages that go with
 * such a find. Vectors are searched first, then texts, then imported moves, and the search stops
 * at the first hit. Given an already checked project, it skips whatever still shares storage with
 * it, so the cost after an edit follows the size of the change rather than of the project.
 */
#include "QuarnCore/Project/CoordinateReach.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

// The messages spell out 1,000,000 mm as plain text, so changing the limit stops the build here
// until they are changed as well.
static_assert(PathCurve::maxCoordinate == 1e6, "the texts below name the limit");

// Exactly 1,000,000 passes. NaN fails every comparison and so counts as out of reach, as does
// infinity.
bool withinReach(double v) { return std::abs(v) <= PathCurve::maxCoordinate; }
bool withinReach(Vec2 p) { return withinReach(p.x) && withinReach(p.y); }

bool pathWithinReach(const VectorPath& path) {
    for (const Vec2& p : path.points())
        if (!withinReach(p)) return false;
    if (const auto& curve = path.curve()) {
        if (!withinReach(curve->start)) return false;
        // Control points are tested for cubic segments only.
        for (const PathSegment& seg : curve->segments)
            if (!withinReach(seg.to) || (seg.isCubic() && (!withinReach(seg.c1) || !withinReach(seg.c2)))) return false;
    }
    return true;
}

// Whether the path's points and curve are the very storage of a path the
// checked list holds near `at`, which then moves past it. Edits keep the order
// of the paths they leave alone, so a short look ahead finds them.
bool sharedWithChecked(const VectorPath& path, const CowList<VectorPath>& checked, std::size_t& at) {
    // With `at` at 5, entries 5 to 20 are tried, and a match at 7 moves it to 8. A miss only costs
    // a full check of that path.
    constexpr std::size_t lookAhead = 16;
    for (std::size_t j = at; j < checked.size() && j < at + lookAhead; ++j) {
        const VectorPath& c = checked[j];
        // Compares addresses, not contents, so the test takes the same time however many points
        // the path has.
        if (&c.points() == &path.points() && &c.curve() == &path.curve()) {
            at = j + 1;
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> pastCoordinateLimit(const Project& project, const Project* checked) {
    const auto& paths = project.paths;
    std::size_t at = 0;
    for (std::size_t c = 0; c < paths.chunkCount(); ++c) {
        if (checked && paths.sharesChunkAt(checked->paths, c * CowList<VectorPath>::chunkSize)) {
            // Moves the look-ahead past the skipped chunk; max keeps it from ever stepping back.
            at = std::max(at, (c + 1) * CowList<VectorPath>::chunkSize);
            continue;
        }
        // The cheap sharing test comes first, so the points are walked only for paths not found in
        // the checked list.
        for (const VectorPath& path : paths.chunk(c).get())
            if (!(checked && sharedWithChecked(path, checked->paths, at)) && !pathWithinReach(path)) return "a vector";
    }
    if (!checked || !project.textBlocks.sharesStorageWith(checked->textBlocks))
        for (const TextBlock& block : *project.textBlocks) {
            if (!withinReach(block.origin)) return "a text";
            if (block.curvePoints)
                for (const Vec2& p : *block.curvePoints)
                    if (!withinReach(p)) return "a text";
        }
    if (!checked || !project.importedMoves.sharesStorageWith(checked->importedMoves))
        for (const ImportedMoves& imported : *project.importedMoves)
            for (const Move& m : imported.moves())
                if (!withinReach(m.to.x) || !withinReach(m.to.y) || !withinReach(m.to.z)) return "a toolpath's moves";
    return std::nullopt;
}

ReachRefusal reachRefusal(const std::string& what) {
    return {"That goes past any machine", "It would put " + what +
                                              " more than 1,000,000 mm from the origin, where the project could not "
                                              "be opened again. Nothing was changed."};
}

std::string reachSaveError(const std::string& what) {
    return "The project could not be saved: " + what +
           " lies beyond 1,000,000 mm, past any machine, and could not be opened again.";
}

} // namespace quarn
