#pragma once

#include "QuarnCore/Project/Project.h"

namespace quarn {

// The first toolpath of the project with the id; none when there is none.
inline const ToolpathSpec* toolpathWithID(const Project& p, const Uuid& id) {
    for (const ToolpathSpec& s : *p.toolpaths)
        if (s.id == id) return &s;
    return nullptr;
}

} // namespace quarn
