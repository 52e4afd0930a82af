#pragma once

#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// Opens the project files of another CAM program as imports.
class CRVPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.crv"; }
    std::string name() const override { return "CRV Import"; }
    // The project importer, then the tool-database importer.
    void activate(PluginHost& host) override;
};

} // namespace quarn
