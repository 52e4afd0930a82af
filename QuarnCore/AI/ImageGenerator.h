#pragma once

#include <string>

namespace quarn {

// One picture-generating service. The assistant adds the generating
// operation; the plug-in host only carries generators in lists.
class ImageGenerator {
public:
    virtual ~ImageGenerator() = default;
    // Stable: the key in the registry and in the per-generator settings.
    virtual std::string id() const = 0;
};

} // namespace quarn
