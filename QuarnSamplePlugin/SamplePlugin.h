#pragma once

#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// Shows each extension point once: a strategy, a drawing tool and a command.
class SamplePlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.sample"; }
    std::string name() const override { return "Quarn Sample Plugin"; }
    // Registers the helical bore, the star tool and the border command, in that order.
    void activate(PluginHost& host) override;
};

} // namespace quarn
