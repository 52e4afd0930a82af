#pragma once

#include <memory>
#include <vector>

namespace quarn {

class QuarnPlugin;

// The plug-ins built into the application, in activation order: later ones
// replace earlier registrations with the same id. The list holds the plug-ins
// that exist so far (sample, textures); CRV, STEP, AI providers and the vector
// tools take their places as they are built.
struct CompiledPlugins {
    // Fresh plug-in values on every call.
    static std::vector<std::shared_ptr<QuarnPlugin>> all();
};

} // namespace quarn
