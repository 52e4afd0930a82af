#pragma once

#include <map>
#include <string>

namespace quarn {

class AppModel;
struct DocumentActions;

using Environment = std::map<std::string, std::string>;

// The QUARN_ launch automation: runs the hooks in their fixed order against
// one snapshot of the environment and answers whether any hook took over the
// launch. Hooks whose operations do not exist yet are left out.
bool runLaunchHooks(AppModel& model, const Environment& environment, const DocumentActions& documents);

} // namespace quarn
