#pragma once

#include <memory>
#include <vector>

namespace quarn {

class QuarnPlugin;

// The plug-ins built into the application, in activation order: later ones
// replace earlier registrations with the same id.
struct CompiledPlugins {
    // Fresh plug-in values on every call.
    static std::vector<std::shared_ptr<QuarnPlugin>> all();
};

} // namespace quarn
