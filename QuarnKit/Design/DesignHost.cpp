/*
 * Unions the bounds of the project's paths whose ids are in a set; Rect2::empty comes back when
 * none matches.
 */
#include "QuarnKit/Design/DesignHost.h"

#include "QuarnCore/Project/Project.h"

namespace quarn {

Rect2 boundsOfPaths(const Project& project, const std::set<Uuid>& ids) {
    Rect2 box = Rect2::empty;
    if (ids.empty()) return box;
    for (const VectorPath& p : project.paths)
        if (ids.contains(p.id)) box = box.unionWith(p.bounds());
    return box;
}

} // namespace quarn
