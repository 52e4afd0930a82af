#include "QuarnSamplePlugin/BorderCommand.h"

namespace quarn {

VectorCommandResult BorderCommand::run(const std::vector<VectorPath>& selected, const Project&) const {
    Rect2 box = Rect2::empty;
    for (const VectorPath& p : selected) box = box.unionWith(p.bounds());
    if (box.isEmpty()) throw VectorCommandError("Select the vectors to put a border around.");
    const Rect2 r = box.expanded(margin);
    VectorCommandResult result;
    result.added.push_back(
        VectorPath(Uuid::random(), {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}}, true));
    result.message = "Added a border 10 mm around the selection.";
    return result;
}

} // namespace quarn
