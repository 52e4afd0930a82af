#pragma once

#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// Opens the project files of another CAM program as imports.
class CRVPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.crv"; }
    std::string name() const override { return "CRV Import"; }
    // The project importer; the tool-database importer follows it when it exists.
    void activate(PluginHost& host) override;
};

} // namespace quarn
