#pragma once

#include <optional>
#include <string>

namespace quarn {

class Project;

// The project reader refuses a file with a coordinate past
// PathCurve::maxCoordinate; these keep such a project from being made or saved.

// What first lies past the limit ("a vector", "a text", "a toolpath's moves");
// none when all is within it. Paths in chunks shared with `checked`, and its
// texts and imported moves while they share storage, count as checked.
std::optional<std::string> pastCoordinateLimit(const Project& project, const Project* checked = nullptr);

struct ReachRefusal {
    std::string title;
    std::string message;
};
// The alert of an edit refused because it would put `what` past the limit.
ReachRefusal reachRefusal(const std::string& what);
// Why a save that meets `what` past the limit writes nothing.
std::string reachSaveError(const std::string& what);

} // namespace quarn
