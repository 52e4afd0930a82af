#pragma once

#include <string>

namespace quarn {

class PluginHost;

// A compiled-in extension. Activation is the only moment it acts: it registers
// its contributions into the host's registries. It cannot fail.
class QuarnPlugin {
public:
    virtual ~QuarnPlugin() = default;

    // Reverse-domain, such as "com.quarn.sample".
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    virtual std::string version() const { return "1.0"; }
    virtual void activate(PluginHost& host) = 0;
};

} // namespace quarn
