/*
 * Builds one closed rectangle from the union of the selected paths' bounds, grown by the margin on
 * each side.
 */
#include "QuarnSamplePlugin/BorderCommand.h"

#include <string>

#include "QuarnCore/Project/Project.h"

namespace quarn {

VectorCommandResult BorderCommand::run(const std::vector<VectorPath>& selected, const Project& project) const {
    Rect2 box = Rect2::empty;
    for (const VectorPath& p : selected) box = box.unionWith(p.bounds());
    // This covers both no paths at all and paths without points, since neither enlarges the empty
    // box.
    if (box.isEmpty()) throw VectorCommandError("Select the vectors to put a border around.");
    const Rect2 r = box.expanded(margin);
    VectorCommandResult result;
    // Corners run counter-clockwise from the lower left. Bounds of 0 to 10 become -10 to 20 on
    // both axes.
    result.added.push_back(
        VectorPath(Uuid::random(), {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}}, true));
    const Units units = project.job.units;
    result.message = "Added a border " + units.trimmed(margin) + " " + std::string(units.abbreviation()) +
                     " around the selection.";
    return result;
}

} // namespace quarn
