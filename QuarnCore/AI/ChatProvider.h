#pragma once

#include <string>

namespace quarn {

// One chat service the assistant can talk to. The assistant adds the
// streaming operation; the plug-in host only carries providers in lists.
class ChatProvider {
public:
    virtual ~ChatProvider() = default;
    // Stable: the key in the registry and in the per-provider settings.
    virtual std::string id() const = 0;
};

} // namespace quarn
