/*
 * Supplies the defaults for commands that need neither the project to decide whether they are
 * enabled, nor a context menu entry, nor parameters.
 */
#include "QuarnKit/Design/VectorCommand.h"

namespace quarn {

bool VectorCommand::isEnabledInProject(const std::vector<VectorPath>& selected, const Project&) const {
    return isEnabled(selected);
}

bool VectorCommand::showsInContextMenu(const std::vector<VectorPath>&, const Project&) const { return false; }

// Forwards with empty values; runWithParameters forwards back, so a command overriding neither
// would recurse without end.
VectorCommandResult VectorCommand::run(const std::vector<VectorPath>& selected, const Project& project) const {
    return runWithParameters(selected, project, ParameterValues{});
}

VectorCommandResult VectorCommand::runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                                     const ParameterValues&) const {
    // The given parameters are dropped here.
    return run(selected, project);
}

} // namespace quarn
