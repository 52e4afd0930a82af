#pragma once

#include <memory>

#include "QuarnCore/Plugins/CorePlugin.h"
#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// Loads a core-only plug-in: its registrations go to the host's core
// registries, so it can contribute nothing to the kit's.
class CorePluginAdapter : public QuarnPlugin {
public:
    explicit CorePluginAdapter(std::shared_ptr<CorePlugin> plugin) : plugin_(std::move(plugin)) {}

    const std::shared_ptr<CorePlugin>& plugin() const { return plugin_; }

    std::string id() const override { return plugin_->id(); }
    std::string name() const override { return plugin_->name(); }
    std::string version() const override { return plugin_->version(); }
    void activate(PluginHost& host) override;

private:
    std::shared_ptr<CorePlugin> plugin_;
};

} // namespace quarn
