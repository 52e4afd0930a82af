#pragma once

#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// Registers the STEP importer, seen from the top with toolpaths suggested.
class STEPPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.step"; }
    std::string name() const override { return "STEP Import"; }
    void activate(PluginHost& host) override;
};

} // namespace quarn
