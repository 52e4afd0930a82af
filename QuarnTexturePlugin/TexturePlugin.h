/*
 * Gives the host the plugin's id and display name, and the activation hook that registers its
 * strategy.
 */
#pragma once

#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// Contributes the texture strategy.
class TexturePlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.texture"; }
    std::string name() const override { return "Textures"; }
    void activate(PluginHost& host) override;
};

} // namespace quarn
